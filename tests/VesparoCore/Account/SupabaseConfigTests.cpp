/*
 * Checks how a SupabaseConfig is resolved from environment variables and how it builds the portal
 * addresses from its parts. The resolving tests pass a hand-built environment to fromEnvironment
 * and use builtIn() as the expected fallback, so they do not depend on the machine they run on.
 * The address tests construct a config directly and compare fully encoded strings, where each
 * escaped character counts. The last test works on the real process environment, because
 * standard() holds on to the value of its first read.
 */
#include "Account/SupabaseConfig.h"

#include <gtest/gtest.h>

namespace {

// A name listed twice ends up with its last value, since insert replaces an earlier entry.
QProcessEnvironment environmentWith(const QList<QPair<QString, QString>> &variables)
{
    QProcessEnvironment environment;
    for (const auto &[name, value] : variables)
        environment.insert(name, value);
    return environment;
}

TEST(SupabaseConfig, WithoutVariablesTheBuiltInHttpsValuesHold)
{
    const SupabaseConfig builtIn = SupabaseConfig::builtIn();
    EXPECT_EQ(SupabaseConfig::fromEnvironment(QProcessEnvironment()), builtIn);
    // A QUrl can be valid and still lack a host or have another scheme, so the three properties
    // are checked one by one.
    for (const QUrl &url : {builtIn.projectURL(), builtIn.webPortalURL()}) {
        EXPECT_TRUE(url.isValid());
        EXPECT_EQ(url.scheme(), "https");
        EXPECT_FALSE(url.host().isEmpty());
    }
}

TEST(SupabaseConfig, AddressOverridesMustBeHttpsOrLoopbackHttp)
{
    struct Case {
        const char *value;
        bool used;
    };
    const Case cases[] = {
        {"https://abcd.example.co", true},
        {"https://abcd.example.co:8443/base/", true},
        {"http://127.0.0.1:54321", true},
        {"http://127.0.0.2", true},
        {"http://localhost:3000", true},
        {"http://[::1]:8080", true},
        {"", false},
        {"http://example.com", false},
        {"http://10.0.0.1", false},
        {"http://127.0.0.1.example.com", false},
        {"http://localhost.example.com", false},
        {"ftp://example.com", false},
        {"file:///etc/passwd", false},
        {"https://", false},
        {"abcd.example.co", false},
        {"not a url at all", false},
    };
    const SupabaseConfig builtIn = SupabaseConfig::builtIn();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const QString value = QString::fromUtf8(c.value);
        // Each value is set for one variable at a time, so the other address must stay built in.
        // This catches an override that leaks from one address into the other.
        const SupabaseConfig project =
            SupabaseConfig::fromEnvironment(environmentWith({{QStringLiteral("SUPABASE_URL"), value}}));
        // A used value is taken whole: port 8443 and the path /base/ with its trailing slash are
        // still there.
        EXPECT_EQ(project.projectURL(), c.used ? QUrl(value) : builtIn.projectURL());
        EXPECT_EQ(project.webPortalURL(), builtIn.webPortalURL());
        const SupabaseConfig portal =
            SupabaseConfig::fromEnvironment(environmentWith({{QStringLiteral("QUILVO_WEB_AUTH_URL"), value}}));
        EXPECT_EQ(portal.webPortalURL(), c.used ? QUrl(value) : builtIn.webPortalURL());
        EXPECT_EQ(portal.projectURL(), builtIn.projectURL());
    }
}

TEST(SupabaseConfig, TheKeyIsTakenAsItIsAlsoWhenEmpty)
{
    // A key that is set but empty replaces the built-in one, while an empty address falls back to
    // it. Spaces around a key are kept too.
    EXPECT_EQ(SupabaseConfig::fromEnvironment(environmentWith({{QStringLiteral("SUPABASE_ANON_KEY"), QString()}}))
                  .anonKey(),
              QString());
    EXPECT_EQ(SupabaseConfig::fromEnvironment(environmentWith({{QStringLiteral("SUPABASE_ANON_KEY"), " key "}}))
                  .anonKey(),
              " key ");
}

TEST(SupabaseConfig, PortalAddressesWithAndWithoutTrailingSlash)
{
    struct Case {
        const char *portal;
        const char *login;
        const char *emailChange;
        const char *reset;
    };
    // A trailing slash on the portal must not lead to a double slash. With /app?ref=mail the path
    // is extended to /app/login and the login query replaces ref=mail, whereas the callback and
    // reset addresses keep it.
    const Case cases[] = {
        {"https://portal.example", "https://portal.example/login?redirect_to=quilvo://auth/callback&source=desktop_mac",
         "https://portal.example/auth/callback", "https://portal.example/auth/reset-password"},
        {"https://portal.example/", "https://portal.example/login?redirect_to=quilvo://auth/callback&source=desktop_mac",
         "https://portal.example/auth/callback", "https://portal.example/auth/reset-password"},
        {"https://portal.example/app?ref=mail",
         "https://portal.example/app/login?redirect_to=quilvo://auth/callback&source=desktop_mac",
         "https://portal.example/app/auth/callback?ref=mail", "https://portal.example/app/auth/reset-password?ref=mail"},
        {"http://127.0.0.1:8000/app/",
         "http://127.0.0.1:8000/app/login?redirect_to=quilvo://auth/callback&source=desktop_mac",
         "http://127.0.0.1:8000/app/auth/callback", "http://127.0.0.1:8000/app/auth/reset-password"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.portal);
        const SupabaseConfig config(QUrl(QStringLiteral("https://project.example")), QStringLiteral("key"),
                                    QUrl(QString::fromUtf8(c.portal)));
        EXPECT_EQ(config.loginURL(QStringLiteral("quilvo://auth/callback")).toString(QUrl::FullyEncoded), c.login);
        EXPECT_EQ(config.emailChangeRedirectURL().toString(QUrl::FullyEncoded), c.emailChange);
        EXPECT_EQ(config.resetPasswordURL().toString(QUrl::FullyEncoded), c.reset);
    }
}

TEST(SupabaseConfig, QueryValuesAreEncodedExceptColonAndSlash)
{
    const SupabaseConfig config(QUrl(QStringLiteral("https://project.example")), QStringLiteral("key"),
                                QUrl(QStringLiteral("https://portal.example")));
    // The state must survive a round trip through the query: + becomes %2B, & becomes %26, =
    // becomes %3D, the space %20 and # becomes %23. Left raw, & would start a new entry and #
    // would start the fragment.
    EXPECT_EQ(config.loginURL(QStringLiteral("quilvo://auth/callback"), QStringLiteral("a+b&c=d e#f"))
                  .toString(QUrl::FullyEncoded),
              "https://portal.example/login?redirect_to=quilvo://auth/callback&source=desktop_mac"
              "&state=a%2Bb%26c%3Dd%20e%23f");
    // The new query replaces old=1 instead of being added to it. The question mark inside the
    // value stays as it is, and ü is written as its two UTF-8 bytes, %C3%BC.
    const QUrl url = SupabaseConfig::withQuery(QUrl(QStringLiteral("https://x.example/p?old=1")),
                                               {{QStringLiteral("redirect_to"), QStringLiteral("https://y.example/a/b?c")},
                                                {QStringLiteral("n"), QString::fromUtf8("ü")}});
    EXPECT_EQ(url.toString(QUrl::FullyEncoded), "https://x.example/p?redirect_to=https://y.example/a/b?c&n=%C3%BC");
}

TEST(SupabaseConfig, StandardIsFixedAtItsFirstRead)
{
    const SupabaseConfig first = SupabaseConfig::standard();
    EXPECT_EQ(first, SupabaseConfig::fromEnvironment(QProcessEnvironment::systemEnvironment()));
    // The variable changes after the first read, so a standard() that read the environment again
    // would return another key here.
    qputenv("SUPABASE_ANON_KEY", "changed-later");
    EXPECT_EQ(SupabaseConfig::standard(), first);
    // Takes the variable out again, so that later tests in the same process do not see it.
    qunsetenv("SUPABASE_ANON_KEY");
}

} // namespace
