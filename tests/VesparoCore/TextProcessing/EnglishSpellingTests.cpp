/*
 * Tests the rewriting of English text to a chosen regional spelling and the choice of that
 * spelling from a locale. The locale is passed in as a string, so in the tests that depend on it
 * the results do not change with the computer they run on. A system variant is resolved to a
 * concrete one first, and that one decides both the rewriting and the spell checker's
 * dictionaries.
 */
#include "TextProcessingTestSupport.h"

#include "TextProcessing/EnglishSpelling.h"

#include <gtest/gtest.h>

namespace {

using V = EnglishSpellingVariant;
using L = SpeechLanguage;

struct SpellingCase {
    V variant;
    const char *input;
    const char *expected;
};

} // namespace

TEST(EnglishSpelling, RewritesWholeWordsToTheChosenSpelling)
{
    // Whole words are looked up, so «colours» and «discoloured» stay. Only the case of the first
    // letter is carried over: «COLOUR» becomes «Color». Canada mixes the two sides, keeping
    // «organize» and «defense» while writing «colour» and «grey».
    const SpellingCase cases[] = {
        {V::us, "My favourite colour is grey", "My favorite color is gray"},
        {V::us, "Cancelled at the Centre", "Canceled at the Center"},
        {V::us, "COLOUR", "Color"},
        {V::us, "colours, discoloured and Greyhound stay", "colours, discoloured and Greyhound stay"},
        {V::us, "labour defence, organise!", "labor defense, organize!"},
        {V::uk, "We canceled the color order", "We cancelled the colour order"},
        {V::uk, "organize", "organise"},
        {V::uk, "Gray labor at the center", "Grey labour at the centre"},
        {V::canada, "organize the color defense", "organize the colour defense"},
        {V::canada, "Favorite gray canceled", "Favourite grey cancelled"},
    };
    for (const SpellingCase &c : cases)
        EXPECT_EQ(EnglishSpelling::apply(QString::fromUtf8(c.input), c.variant, L::english),
                  QString::fromUtf8(c.expected))
            << c.input;
}

TEST(EnglishSpelling, OnlyEnglishAndAutomaticDetection)
{
    const QString text = QStringLiteral("my favourite colour");
    // Automatic detection counts as English here, but Hinglish does not, although it is written in
    // Latin letters too.
    EXPECT_EQ(EnglishSpelling::apply(text, V::us, L::automatic), QStringLiteral("my favorite color"));
    for (const L language : {L::french, L::hindi, L::hinglish, L::german})
        EXPECT_EQ(EnglishSpelling::apply(text, V::us, language), text) << language.rawValue().toStdString();
}

TEST(EnglishSpelling, SystemFollowsTheLocale)
{
    // The region decides and not the language, so fr_CA gives the Canadian spelling. An encoding
    // suffix is ignored, and a locale without a known region, even an empty one, falls back to the
    // United States.
    const std::pair<const char *, V> locales[] = {
        {"en_AU", V::uk}, {"en_GB", V::uk}, {"en_NZ", V::uk}, {"en_IE", V::uk}, {"en_GB.UTF-8", V::uk},
        {"fr_CA", V::canada}, {"en_CA", V::canada},
        {"en_US", V::us}, {"en_US.UTF-8", V::us}, {"de_DE", V::us}, {"C", V::us}, {"POSIX", V::us}, {"", V::us},
    };
    for (const auto &[locale, expected] : locales) {
        EXPECT_EQ(V(V::system).resolved(QString::fromLatin1(locale)), expected) << locale;
    }
    // Chosen variants ignore the locale.
    EXPECT_EQ(V(V::canada).resolved(QStringLiteral("en_GB")), V::canada);

    EXPECT_EQ(EnglishSpelling::apply(QStringLiteral("the color gray"), V::system, L::english, QStringLiteral("en_AU")),
              QStringLiteral("the colour grey"));
    EXPECT_EQ(EnglishSpelling::apply(QStringLiteral("the colour grey"), V::system, L::english, QStringLiteral("de_DE")),
              QStringLiteral("the color gray"));
}

TEST(EnglishSpelling, SpellCheckerDictionariesOfEachSpelling)
{
    // For a system variant with an English locale, that locale comes first and the dictionary of
    // the resolved spelling follows. Equal names are merged, so en_GB is listed once, and a locale
    // in another language is left out.
    const struct {
        V variant;
        const char *locale;
        QStringList expected;
    } cases[] = {
        {V::system, "en_AU", {"en_AU", "en_GB"}},
        {V::system, "en_GB.UTF-8", {"en_GB"}},
        {V::system, "en_IN", {"en_IN", "en_US"}},
        {V::system, "fr_CA", {"en_CA"}},
        {V::system, "de_DE", {"en_US"}},
        {V::system, "C", {"en_US"}},
        // A chosen spelling is the user's word over the locale's.
        {V::uk, "en_US", {"en_GB"}},
        {V::us, "en_GB", {"en_US"}},
        {V::canada, "en_AU", {"en_CA"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.variant.dictionaryLanguages(QString::fromLatin1(c.locale)), c.expected)
            << c.variant.rawValue().toStdString() << " " << c.locale;
}

TEST(EnglishSpelling, VariantNamesAndStoredValues)
{
    // Collected in the order of allCases, so the comparison fixes the order as well as the
    // wording.
    QStringList names;
    for (const V v : V::allCases())
        names << v.displayName();
    EXPECT_EQ(names, (QStringList{"Match this computer", "United States", "United Kingdom", "Canada"}));
    // An unknown stored value gives no variant at all instead of a default, which leaves the
    // choice to the caller.
    EXPECT_EQ(V::fromRawValue(u"british"), std::nullopt);
    EXPECT_EQ(V::fromRawValue(u"canada"), V::canada);
}
