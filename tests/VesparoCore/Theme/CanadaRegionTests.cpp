/*
 * Checks the decision whether a user counts as Canadian, made from a locale's region, currency and
 * identifier and a list of preferred languages, where one match is enough. Further tests cover
 * where these inputs come from: a QLocale, and the LANGUAGE variable. That variable is shared by
 * the whole process, so a guard object sets it and restores the earlier state when its scope ends.
 */
#include "Theme/CanadaRegion.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct RegionCase {
    const char *name;
    RegionLocale locale;
    QStringList languages;
    bool expected;
};

// Sets an environment variable for the test's lifetime.
class ScopedEnvironment {
public:
    // Keeps the name pointer without copying the text, so the string must outlive the guard; the
    // tests pass literals.
    ScopedEnvironment(const char *name, const QByteArray &value) : m_name(name)
    {
        // The old value has to be read before qputenv overwrites it.
        if (qEnvironmentVariableIsSet(name))
            m_saved = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (m_saved)
            qputenv(m_name, *m_saved);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    // Empty when the variable was not set at all, which differs from being set to an empty string;
    // the destructor then removes the variable.
    std::optional<QByteArray> m_saved;
};

} // namespace

TEST(CanadaRegion, RegionCurrencyIdentifierOrAnyPreferredLanguage)
{
    const RegionLocale us{"US", "USD", "en_US"};
    // None of the fields of us points to Canada, so in the rows that use it the result hangs on
    // the languages alone.
    const RegionCase cases[] = {
        {"region CA", {"CA", "CAD", "fr_CA"}, {"de-DE"}, true},
        {"lower-case region", {"ca", "", "x"}, {}, true},
        {"US with Canadian dollars", {"US", "CAD", "en_US"}, {"en-US"}, true},
        {"second language fr-CA", us, {"en-US", "fr-CA"}, true},
        {"script and region", us, {"zh-Hans-CA"}, true},
        {"private use after the region", us, {"en-CA-x-test"}, true},
        {"identifier with an encoding", {"", "", "fr_CA.UTF-8"}, {}, true},
        {"language with an encoding", us, {"fr_CA.UTF-8"}, true},
        {"language with a modifier", us, {"en_CA@euro"}, true},
        {"bare ca is Catalan", us, {"ca"}, false},
        {"Catalan in Spain", us, {"ca-ES", "es"}, false},
        {"Britain", {"GB", "GBP", "en_GB"}, {"en-GB"}, false},
        {"nothing at all", {}, {}, false},
        {"CA inside a word", us, {"en-CAT"}, false},
    };
    for (const RegionCase &c : cases)
        EXPECT_EQ(isCanadaRegion(c.locale, c.languages), c.expected) << c.name;
}

TEST(CanadaRegion, ReadsTerritoryCurrencyAndNameOfALocale)
{
    const RegionLocale canada = RegionLocale::from(QLocale(QStringLiteral("fr_CA")));
    EXPECT_EQ(canada.regionCode, "CA");
    EXPECT_EQ(canada.currencyCode, "CAD");
    EXPECT_EQ(canada.identifier, "fr_CA");
    const RegionLocale britain = RegionLocale::from(QLocale(QStringLiteral("en_GB")));
    EXPECT_FALSE(isCanadaRegion(britain, {}));
}

TEST(CanadaRegion, PreferredLanguagesComeFromLanguageThenTheLocale)
{
    {
        ScopedEnvironment language("LANGUAGE", "ca:es");
        const QStringList languages = systemPreferredLanguages();
        ASSERT_GE(languages.size(), 2);
        // Just the first two entries are compared, as the list may go on with languages from the
        // locale.
        EXPECT_EQ(languages.mid(0, 2), (QStringList{"ca", "es"}));
        EXPECT_FALSE(isCanadaRegion(RegionLocale{"US", "USD", "en_US"}, languages));
    }
    ScopedEnvironment language("LANGUAGE", "en_US:fr_CA");
    EXPECT_TRUE(isCanadaRegion(RegionLocale{"US", "USD", "en_US"}, systemPreferredLanguages()));
}
