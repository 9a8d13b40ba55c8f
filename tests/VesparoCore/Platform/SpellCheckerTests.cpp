#include "IsolatedFolders.h"

#include "Platform/EnchantSpellChecker.h"
#include "Platform/InMemorySpellChecker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <ostream>

// Local to this file: other test files of this program print texts their own way.
static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using Range = SpellChecker::WordRange;

TEST(SpellChecker, OnlyWordsOfLettersAreLookedUp)
{
    InMemorySpellChecker checker({{"helo", {"hello"}}, {"wrld", {"world"}}});
    const QString text = "helo QUILVOLITERAL0X1END don't wrld2 __init naïve wrld";
    EXPECT_EQ(checker.nextMisspelledWord(text, 0), (Range{0, 4}));
    EXPECT_EQ(checker.lookedUp(), QStringList{"helo"});
    // From inside a word, that word is passed over.
    EXPECT_EQ(checker.nextMisspelledWord(text, 2), (Range{text.size() - 4, 4}));
    EXPECT_EQ(checker.lookedUp(), (QStringList{"helo", "naïve", "wrld"}));
    EXPECT_EQ(checker.nextMisspelledWord(text, text.size()), std::nullopt);
    EXPECT_EQ(checker.nextMisspelledWord(text, -1), std::nullopt);
}

TEST(SpellChecker, ACorrectionIsTheOnlySuggestionOneEditAway)
{
    struct Case {
        const char *word;
        QStringList suggestions;
        std::optional<QString> expected;
    } cases[] = {
        {"definately", {"definitely", "definably", "definitively"}, "definitely"},
        {"becuase", {"because", "barbecue"}, "because"},            // a swap is one edit
        {"recieve", {"receive", "relieve", "reverie"}, std::nullopt}, // two at one edit
        {"seperate", {"separate", "separate", "desperate"}, "separate"}, // the same suggestion twice
        {"occured", {"occurred", "occurred"}, "occurred"},
        {"wroldly", {"would have"}, std::nullopt},
        {"teh", {}, std::nullopt},
        {"goverment", {"goverment", "government"}, "government"},     // the word itself is no correction
        // Not misspellings: names and acronyms, short words, a plural of a
        // known word, a letter more than a known word, another consonant.
        {"Wernher", {"Werner"}, std::nullopt},
        {"Teh", {"The"}, std::nullopt},
        {"troff", {"toff"}, std::nullopt},
        {"zeroes", {"zeros"}, std::nullopt},
        {"multiuser", {"multiuse"}, std::nullopt},
        {"coulda", {"could"}, std::nullopt},
        {"pierogi", {"pirogi"}, std::nullopt},
        {"bloodwork", {"bloodworm"}, std::nullopt},
    };
    for (const Case &c : cases) {
        InMemorySpellChecker checker({{c.word, c.suggestions}});
        EXPECT_EQ(checker.correction(c.word), c.expected) << c.word;
    }
}

TEST(SpellChecker, WithoutADictionaryNothingIsMisspelled)
{
    InMemorySpellChecker checker({{"helo", {"hello"}}}, false);
    EXPECT_EQ(checker.nextMisspelledWord("helo", 0), std::nullopt);
    EXPECT_EQ(checker.correction("helo"), std::nullopt);
    EXPECT_TRUE(checker.lookedUp().isEmpty());
}

TEST(SpellChecker, EditDistance)
{
    EXPECT_EQ(SpellChecker::editDistance("", ""), 0);
    EXPECT_EQ(SpellChecker::editDistance("abc", ""), 3);
    EXPECT_EQ(SpellChecker::editDistance("kitten", "sitting"), 3);
    EXPECT_EQ(SpellChecker::editDistance("becuase", "because"), 1);
    EXPECT_EQ(SpellChecker::editDistance("ab", "ba"), 1);
    EXPECT_EQ(SpellChecker::editDistance("ca", "abc"), 3);
    // Code points, not UTF-16 units.
    EXPECT_EQ(SpellChecker::editDistance(QStringLiteral("a\U0001F600"), QStringLiteral("a\U0001F601")), 1);
}

// The checkers share one Enchant library for the whole program, which reads
// its configuration when first used: the suite gives it one of its own first.
// Its ordering takes the English dictionaries from Hunspell (those
// Scripts/install-deps installs), also where Aspell's, which Debian's own
// ordering puts first, are installed. No English tag can stand for one
// without a dictionary: Aspell answers every "en_*" with its generic English
// one. A private Hunspell dictionary "qz_QZ" is a language with one region's
// dictionary only, on any machine; asked for "qz_ZZ", Enchant itself would
// serve that one.
class EnchantSpellCheckerTest : public IsolatedTest {
public:
    static void SetUpTestSuite()
    {
        static QTemporaryDir config;
        ASSERT_TRUE(config.isValid());
        QStringList ordering;
        for (const QString &tag : EnchantSpellChecker::englishDictionaries())
            ordering << tag + QStringLiteral(":hunspell\n");
        const std::pair<QString, QByteArray> files[] = {
            {QStringLiteral("enchant.ordering"), ordering.join(QString()).toUtf8()},
            {QStringLiteral("hunspell/qz_QZ.aff"), "SET UTF-8\n"},
            {QStringLiteral("hunspell/qz_QZ.dic"), "2\nzorblat\nquindle\n"},
        };
        ASSERT_TRUE(QDir(config.path()).mkpath(QStringLiteral("hunspell")));
        for (const auto &[name, text] : files) {
            QFile file(config.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(text) == text.size()) << name.toStdString();
        }
        qputenv("ENCHANT_CONFIG_DIR", QFile::encodeName(config.path()));
    }
    static void TearDownTestSuite() { qunsetenv("ENCHANT_CONFIG_DIR"); }

protected:
    // Every English dictionary the checkers use is installed, or the test
    // cannot run (and fails under CI).
    bool dictionariesInstalled()
    {
        for (const QString &tag : EnchantSpellChecker::englishDictionaries()) {
            if (!EnchantSpellChecker(QStringList{tag}).hasDictionary()) {
                missing = tag;
                return false;
            }
        }
        return true;
    }
    QString missing;
};

#define QUILVO_REQUIRE_DICTIONARIES()                                                                             \
    if (!dictionariesInstalled()) {                                                                               \
        const std::string why = "No " + missing.toStdString() + " dictionary for Enchant (Scripts/install-deps)"; \
        if (qEnvironmentVariable("CI") == QLatin1String("true"))                                                  \
            FAIL() << why;                                                                                        \
        GTEST_SKIP() << why;                                                                                      \
    }

TEST_F(EnchantSpellCheckerTest, CorrectsWithTheInstalledEnglishDictionary)
{
    QUILVO_REQUIRE_DICTIONARIES();
    EnchantSpellChecker checker;
    EXPECT_EQ(checker.dictionaryTag(), "en_US");

    const QString text = "The world is definately round, becuase I said so.";
    const auto first = checker.nextMisspelledWord(text, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(text.mid(first->offset, first->length), "definately");
    EXPECT_EQ(checker.correction("definately"), "definitely");
    const auto second = checker.nextMisspelledWord(text, first->offset + first->length);
    ASSERT_TRUE(second);
    EXPECT_EQ(text.mid(second->offset, second->length), "becuase");
    EXPECT_EQ(checker.correction("becuase"), "because");
    EXPECT_EQ(checker.nextMisspelledWord(text, second->offset + second->length), std::nullopt);

    // Ambiguous or far-off words are left as they are, and so are two
    // known words written as one.
    EXPECT_EQ(checker.correction("recieve"), std::nullopt);
    EXPECT_EQ(checker.correction("greenlit"), std::nullopt);
    EXPECT_EQ(checker.correction("teh"), std::nullopt);
    EXPECT_EQ(checker.correction("Quilvo"), std::nullopt);
}

TEST_F(EnchantSpellCheckerTest, EveryEnglishSpellingIsKnown)
{
    QUILVO_REQUIRE_DICTIONARIES();
    // The US dictionary alone does not know British spellings.
    EnchantSpellChecker usOnly(QStringList{"en_US"});
    EXPECT_EQ(usOnly.nextMisspelledWord("neighbour", 0), (Range{0, 9}));

    const QString british = "neighbour, judgement, offence, organise";
    const QString american = "neighbor, judgment, offense, organize";
    for (const QString &language : EnchantSpellChecker::englishDictionaries()) {
        EnchantSpellChecker checker(QStringList{language}, EnchantSpellChecker::englishDictionaries());
        EXPECT_EQ(checker.dictionaryTag(), language);
        EXPECT_EQ(checker.nextMisspelledWord(british, 0), std::nullopt) << language.toStdString();
        EXPECT_EQ(checker.nextMisspelledWord(american, 0), std::nullopt) << language.toStdString();
        EXPECT_EQ(checker.correction("definately"), "definitely") << language.toStdString();
    }

    // The first installed language gives the corrections; no fallback to
    // another region's dictionary of the same language.
    EnchantSpellChecker fallback(QStringList{"qz_ZZ", "qz_QZ"});
    EXPECT_EQ(fallback.dictionaryTag(), "qz_QZ");
    EXPECT_FALSE(EnchantSpellChecker(QStringList{"qz_ZZ"}).hasDictionary());
}

TEST_F(EnchantSpellCheckerTest, AMissingDictionaryMeansNoChecking)
{
    EnchantSpellChecker checker(QStringList{"zz_XX"});
    EXPECT_FALSE(checker.hasDictionary());
    EXPECT_TRUE(checker.dictionaryTag().isEmpty());
    EXPECT_EQ(checker.nextMisspelledWord("definately", 0), std::nullopt);
}

} // namespace
