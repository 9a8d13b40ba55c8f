/*
 * Settles the account service's configuration and derives the web portal's page addresses from it.
 * Each of the three settings starts as a build-time value that the environment may replace, and
 * address overrides first pass the scheme and host test at the end. Page addresses are made from
 * the portal address by joining paths, and the login pages then get an encoded query. Nothing
 * changes a configuration after construction, so the address methods need no order of calls.
 */
#include "Account/SupabaseConfig.h"

#include "BuildConfiguration.h"

#include <QHostAddress>

namespace {

// An override that is not an acceptable address leaves the built-in one.
QUrl addressOverride(const QProcessEnvironment &environment, const QString &name, const QUrl &builtIn)
{
    if (!environment.contains(name))
        return builtIn;
    // Strict parsing leaves a malformed address invalid instead of repairing it, so the check
    // below refuses it. A variable that is set but empty also ends at the built-in address.
    const QUrl url(environment.value(name), QUrl::StrictMode);
    return SupabaseConfig::isAcceptableAddress(url) ? url : builtIn;
}

// A "%" is escaped too, so text that already holds escapes survives one decoding unchanged. For
// example, "a&b=c+d" becomes "a%26b%3Dc%2Bd".
QString encodedQueryPart(const QString &text)
{
    // Everything a query may carry as it is, except the item separators "&"
    // and "=" and the "+" that servers read as a space.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!$'()*,;:@/?")));
}

} // namespace

SupabaseConfig::SupabaseConfig(QUrl projectURL, QString anonKey, QUrl webPortalURL)
    : m_projectURL(std::move(projectURL)), m_anonKey(std::move(anonKey)), m_webPortalURL(std::move(webPortalURL))
{
}

const SupabaseConfig &SupabaseConfig::standard()
{
    static const SupabaseConfig config = fromEnvironment(QProcessEnvironment::systemEnvironment());
    return config;
}

SupabaseConfig SupabaseConfig::builtIn()
{
    return SupabaseConfig(QUrl(QStringLiteral(QUILVO_BUILT_IN_SUPABASE_URL)),
                          QStringLiteral(QUILVO_BUILT_IN_SUPABASE_ANON_KEY),
                          QUrl(QStringLiteral(QUILVO_BUILT_IN_WEB_AUTH_URL)));
}

SupabaseConfig SupabaseConfig::fromEnvironment(const QProcessEnvironment &environment)
{
    const SupabaseConfig defaults = builtIn();
    const QString keyName = QStringLiteral("SUPABASE_ANON_KEY");
    // The settings are resolved independently: overriding only the project address still pairs it
    // with the built-in key.
    return SupabaseConfig(
        addressOverride(environment, QStringLiteral("SUPABASE_URL"), defaults.projectURL()),
        environment.contains(keyName) ? environment.value(keyName) : defaults.anonKey(),
        addressOverride(environment, QStringLiteral("QUILVO_WEB_AUTH_URL"), defaults.webPortalURL()));
}

QUrl SupabaseConfig::loginURL(const QString &redirectTo) const
{
    const QUrl url = withQuery(appendingPath(m_webPortalURL, QStringLiteral("login")),
                               {{QStringLiteral("redirect_to"), redirectTo},
                                {QStringLiteral("source"), QStringLiteral("desktop_mac")}});
    // The fallback is the bare portal address, without the login path or the return address.
    return url.isValid() ? url : m_webPortalURL;
}

QUrl SupabaseConfig::loginURL(const QString &redirectTo, const QString &state) const
{
    const QUrl url = withQuery(appendingPath(m_webPortalURL, QStringLiteral("login")),
                               {{QStringLiteral("redirect_to"), redirectTo},
                                {QStringLiteral("source"), QStringLiteral("desktop_mac")},
                                {QStringLiteral("state"), state}});
    return url.isValid() ? url : m_webPortalURL;
}

QUrl SupabaseConfig::emailChangeRedirectURL() const
{
    // No query is set here, so one in the portal address is carried over, unlike in loginURL.
    return appendingPath(m_webPortalURL, QStringLiteral("auth/callback"));
}

QUrl SupabaseConfig::resetPasswordURL() const
{
    return appendingPath(m_webPortalURL, QStringLiteral("auth/reset-password"));
}

QUrl SupabaseConfig::appendingPath(const QUrl &base, const QString &path)
{
    // The encoded form keeps an escaped "%2F" inside a segment apart from a real separator. With a
    // base path of "/app//" and a path of "/login", the loops leave "/app" and "login", which join
    // as "/app/login"; an empty base path gives "/login".
    QString basePath = base.path(QUrl::FullyEncoded);
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    QString tail = path;
    while (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    QUrl url = base;
    // Tolerant mode reads the escapes in the joined text as escapes; decoded mode would encode
    // their "%" again.
    url.setPath(basePath + QLatin1Char('/') + tail, QUrl::TolerantMode);
    return url;
}

QUrl SupabaseConfig::withQuery(const QUrl &url, const QList<QPair<QString, QString>> &items)
{
    QStringList parts;
    for (const auto &[name, value] : items)
        parts.append(encodedQueryPart(name) + QLatin1Char('=') + encodedQueryPart(value));
    QUrl result = url;
    // The parts are already encoded, so the "&" and "=" still bare here are the separators added
    // above.
    result.setQuery(parts.join(QLatin1Char('&')), QUrl::StrictMode);
    return result;
}

bool SupabaseConfig::isAcceptableAddress(const QUrl &url)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    // QUrl gives the scheme in lower case, so plain comparisons are enough.
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only a literal IP address parses here. Any other host name gives a null address and is
    // refused without a lookup, even if it would resolve to this machine.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
