// The whole cleanup of a take: order of the stages, protection layers and
// inputs that try to break them.

#include "IsolatedFolders.h"
#include "TextProcessingTestSupport.h"

#include "Platform/InMemorySpellChecker.h"
#include "TextProcessing/PersonalDictionaryStore.h"
#include "TextProcessing/SpokenSelfCorrection.h"
#include "TextProcessing/TranscriptFormatter.h"

#include <QElapsedTimer>

#include <iostream>
#include <random>

namespace {

using L = SpeechLanguage;
using Level = TranscriptCleanupLevel;

// Gives each test its own dictionary file and a formatter with a small fixed spell checker, so
// results do not depend on the user's entries or on installed dictionaries. Most tests go through
// clean(), which fills in the usual settings.
class TranscriptFormatterTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        store = std::make_unique<PersonalDictionaryStore>(folders.path("dictionary.json"));
        // The only entry stored with the extra flag. Its line breaks, the one at the end included,
        // must come back untouched, and a full stop said after it must not appear.
        ASSERT_TRUE(store->upsert("my address", "221B Baker Street\nLondon\n", DictionaryOrigin::manual, true));
        ASSERT_TRUE(store->upsert("git hub", "github", DictionaryOrigin::manual));
        // The full stop belongs to the replacement. It must survive, and it must not make the next
        // word start a sentence.
        ASSERT_TRUE(store->upsert("acme corp", "ACME Corp.", DictionaryOrigin::manual));
        ASSERT_TRUE(store->upsert("kay eight ess", "k8s", DictionaryOrigin::manual));
        // This checker holds one misspelling with its correction, so «definately» is the word on
        // which the tests can see autocorrection at work.
        formatter = std::make_unique<TranscriptFormatter>(
            *store, std::make_shared<InMemorySpellChecker>(QHash<QString, QStringList>{{"definately", {"definitely"}}}));
    }

    // Puts the settings that rows change most often first. The formatter takes `capitalize` before
    // the level and `smart` after it, and both are plain booleans, so swapping them would still
    // compile. The spelling is fixed to US English.
    QString clean(const QString &text, Level level = Level::balanced, bool smart = true, bool capitalize = true,
                  SpeechLanguage language = L::english)
    {
        return formatter->clean(text, capitalize, level, smart, language, EnglishSpellingVariant::us);
    }

    // Declared before the formatter and therefore destroyed after it. A formatter sees entries
    // added after it was built, so the store has to live at least as long.
    std::unique_ptr<PersonalDictionaryStore> store;
    std::unique_ptr<TranscriptFormatter> formatter;
};

// The two switches are separate from the level: a literal take can still get numbers and capitals,
// and a balanced one can go without them.
struct CleanCase {
    const char *name;
    SpeechLanguage language;
    TranscriptCleanupLevel level;
    bool smart;
    bool capitalize;
    const char *input;
    const char *expected;
};

TEST_F(TranscriptFormatterTest, CleansATake)
{
    // The first two literal rows show what depends on the switches. With both on, «twenty five»
    // becomes 25 and «comma» a mark, but «um», the doubled «I» and «dont» stay. With both off,
    // even «comma» and «new line» stay words, while sound tags still go and spacing is still
    // tidied. In the row on replacements «the the» shrinks to one word, but the doubled company
    // entry does not, because repeats inside replaced text are not touched.
    const CleanCase cases[] = {
        {"snippet comes back exactly as stored", L::english, Level::balanced, true, true, "Insert my address.",
         "221B Baker Street\nLondon\n"},
        {"blank input", L::english, Level::polished, true, true, "  \n\t ", ""},
        {"literal with smart formatting", L::english, Level::literal, true, true,
         "um [BLANK_AUDIO] I I think dont twenty five apples comma really (inaudible)",
         "Um I I think dont 25 apples, really"},
        {"literal with every switch off", L::english, Level::literal, false, false,
         "  hello   world  comma new line [music] wait ,then dont  ", "hello world comma new line wait, then dont"},
        {"romanisation with every switch off", L::hinglish, Level::literal, false, false, "नमस्ते dost",
         "namaste dost"},
        {"list items upper-cased without capitalisation", L::english, Level::balanced, true, false,
         "bullet point milk bullet point eggs", "- Milk\n- Eggs"},
        {"list command without capitalisation", L::english, Level::balanced, true, false,
         "ok so make me a grocery list of milk, eggs and bread", "Grocery list:\n- Milk\n- Eggs\n- Bread"},
        {"lower-case brand at sentence starts", L::english, Level::balanced, true, true,
         "git hub is down. so is git hub", "github is down. So is github"},
        {"replacements pass no stage", L::english, Level::polished, true, true,
         "acme corp acme corp the the kay eight ess", "ACME Corp. ACME Corp. the k8s"},
        {"path at the start keeps its case", L::english, Level::balanced, true, true,
         "docs/ReadMe is out of date", "docs/ReadMe is out of date"},
        {"Devanagari line breaks before romanisation", L::hinglish, Level::balanced, true, true,
         "pehla point नई लाइन doosra point नई पंक्ति नमस्ते दोस्त", "Pehla point\nDoosra point\nNamaste dost"},
        {"a whole English take", L::english, Level::balanced, true, true,
         "um so yeah I think we should, uh, meet at three thirty pm on monday. dont forget the the slides new "
         "paragraph thanks",
         "So yeah I think we should meet at 3:30 PM on Monday. Don't forget the slides\n\nThanks"},
        {"a heading, a line and a compound", L::automatic, Level::balanced, true, true,
         "title weekly update new line we shipped the real time sync definately",
         "# Weekly update\nWe shipped the real-time sync definitely"},
        {"URL before a full stop", L::english, Level::balanced, true, true, "see https://example.com/docs. it is great",
         "See https://example.com/docs. It is great"},
        {"recogniser loop", L::english, Level::balanced, false, true,
         "I went to the store I went to the store I went to the store and bought milk",
         "I went to the store and bought milk"},
        {"French spacing and line break", L::french, Level::balanced, true, true,
         "euh bonjour!ça va? nouvelle ligne oui,non", "Bonjour !Ça va ?\nOui, non"},
        {"German fillers and bullets", L::german, Level::balanced, true, true,
         "das ist ähm sehr sehr gut neue zeile Stichpunkt Milch Stichpunkt Eier", "Das ist sehr gut:\n- Milch\n- Eier"},
        {"protected spans are not cased", L::english, Level::balanced, true, true,
         "run `npm test` then. e-mail jane@example.org. 3.5 pounds", "Run `npm test` then. e-mail jane@example.org. 3.5 pounds"},
    };
    for (const CleanCase &c : cases)
        EXPECT_EQ(clean(QString::fromUtf8(c.input), c.level, c.smart, c.capitalize, c.language),
                  QString::fromUtf8(c.expected))
            << c.name;
}

// The desktop's own dictionaries, chosen by the English spelling setting.
TEST_F(TranscriptFormatterTest, AutocorrectsInTheChosenSpellingOnly)
{
    // Both spellings are checked before any text is cleaned, so the test never runs on half of
    // what it needs.
    for (const EnglishSpellingVariant spelling : {EnglishSpellingVariant::us, EnglishSpellingVariant::uk}) {
        if (!TranscriptFormatter::desktopSpellChecker(spelling)->hasDictionary()) {
            const std::string why = "No " + spelling.dictionaryLanguages().join(", ").toStdString()
                + " dictionary for Enchant (Scripts/install-deps)";
            // A skipped test is easy to overlook, so on the build server a missing dictionary is a
            // failure. On a developer's machine it only skips. Both macros leave the test here.
            if (qEnvironmentVariable("CI") == QLatin1String("true"))
                FAIL() << why;
            GTEST_SKIP() << why;
        }
    }
    const TranscriptFormatter desktop(*store);
    // Hides the fixture's own clean(), which always asks for US spelling, and runs the formatter
    // that was built without the fixed checker.
    const auto clean = [&](const char *text, EnglishSpellingVariant spelling) {
        return desktop.clean(QString::fromUtf8(text), true, Level::balanced, true, L::english, spelling);
    };
    // Names, jargon and food words must not be corrected into common ones. The two rows about a
    // neighbour hold the same sentence in both spellings, and each must stay under either setting.
    // All rows start with a capital and end with a full stop, so no other stage has a reason to
    // change them.
    const char *const unchanged[] = {
        "Wernher von Braun, de Gaulle and Euell Gibbons.",
        "We used troff on a multiuser system with Intel CPUs, coulda been worse.",
        "Grandma made pierogi and churros after the bloodwork.",
        "A good neighbour shows judgement and takes no offence.",
        "A good neighbor shows judgment and takes no offense.",
    };
    for (const EnglishSpellingVariant spelling : {EnglishSpellingVariant::us, EnglishSpellingVariant::uk}) {
        for (const char *text : unchanged)
            EXPECT_EQ(clean(text, spelling), QString::fromUtf8(text)) << spelling.rawValue().toStdString();
        EXPECT_EQ(clean("we definately agree", spelling), "We definitely agree") << spelling.rawValue().toStdString();
    }
    // Unlike «neighbour» above, these two words do follow the setting: US turns both into its own
    // spelling, and UK only gets the capital at the start.
    EXPECT_EQ(clean("my favourite colour", EnglishSpellingVariant::us), "My favorite color");
    EXPECT_EQ(clean("my favourite colour", EnglishSpellingVariant::uk), "My favourite colour");
}

TEST_F(TranscriptFormatterTest, RemembersOnlyRecognitionSlipsSaidAgain)
{
    // Asks for the pairs directly from the spoken text, without cleaning it, and writes each one
    // as «wrong -> right» so that a failure is easy to read.
    const auto remembered = [](const TranscriptFormatter &formatter, const char *said) {
        QStringList pairs;
        for (const SpokenCorrection &c : formatter.correctionsToRemember(QString::fromUtf8(said), L::english))
            pairs << c.discarded + QStringLiteral(" -> ") + c.replacement;
        return pairs;
    };
    // The words listed here count as misspelled, with no suggestion to offer. Words that are not
    // listed, like «postgres» or «red», count as known.
    const TranscriptFormatter checked(
        *store, std::make_shared<InMemorySpellChecker>(QHash<QString, QStringList>{
                    {"postgress", {}}, {"kubernetis", {}}, {"frobnicator", {}}, {"Zoltan", {}}, {"Zoltar", {}}}));
    // A pair is kept when the discarded word is unknown, the new one is known and the two look
    // alike. «postgress» and «postgres» pass all three. «Zoltan» and «Zoltar» look alike, but both
    // are listed as unknown; «frobnicator» is unknown, but nothing like «server».
    const std::pair<const char *, QStringList> cases[] = {
        {"install postgress no wait postgres", {"postgress -> postgres"}},
        {"deploy to kubernetis, sorry, to kubernetes", {"kubernetis -> kubernetes"}},
        // Numbers, known words and names would rewrite what later takes say.
        {"the meeting is at 3 no wait 4", {}},
        {"pick the red one, sorry, the blue one", {}},
        {"call Zoltan no wait Zoltar", {}},
        // A change of mind, not a slip: nothing alike.
        {"send the frobnicator no wait the server", {}},
    };
    for (const auto &[said, expected] : cases)
        EXPECT_EQ(remembered(checked, said), expected) << said;

    // A word the user's own dictionary writes is known.
    ASSERT_TRUE(store->upsert("post gress", "postgress", DictionaryOrigin::manual));
    // `checked` was built before this entry was added, so the check also shows that a formatter
    // reads the store as it is now. It has to come after the table, whose first row expects the
    // same pair to be remembered.
    EXPECT_EQ(remembered(checked, "install postgress no wait postgres"), QStringList());
    // Without a dictionary nothing can be told apart: nothing is remembered.
    const TranscriptFormatter unchecked(*store,
                                        std::make_shared<InMemorySpellChecker>(QHash<QString, QStringList>{}, false));
    EXPECT_EQ(remembered(unchecked, "deploy to kubernetis, sorry, to kubernetes"), QStringList());
}

TEST_F(TranscriptFormatterTest, SurvivesHostileInput)
{
    const QString lone = QString(QChar(0xD800));
    // Built from a character because a zero inside a plain string literal would end the text there
    // when it is converted.
    const QString nul = QString(QChar(0));
    // Looks like a placeholder, with the prefix, 32 hexadecimal digits and an ending, but it was
    // part of the input. It must come out as it went in and not be swapped for some protected
    // text.
    const QString fakeToken = QStringLiteral("QUILVOLITERAL0123456789ABCDEF0123456789ABCDEFX0END");
    struct Case {
        const char *name;
        QString input;
        QString expected;
    } cases[] = {
        {"emoji and combining marks", QStringLiteral("cafe\u0301 \U0001F44D\U0001F3FD nai\u0308ve. e\u0301te\u0301 ok"),
         QStringLiteral("Cafe\u0301 \U0001F44D\U0001F3FD nai\u0308ve. E\u0301te\u0301 ok")},
        {"a cased letter outside the basic plane starts a sentence",
         QStringLiteral("\U00010428\U0001042F is here. \U00010428 again"),
         QStringLiteral("\U00010400\U0001042F is here. \U00010400 again")},
        {"right-to-left scripts among Latin", QStringLiteral("مرحبا hello שלום world. שלום again"),
         QStringLiteral("مرحبا hello שלום world. שלום again")},
        {"lone surrogate, NUL and the token prefix",
         "a" + lone + "b x" + nul + "y QUILVOLITERAL test " + fakeToken,
         "A\uFFFDb x" + nul + "y QUILVOLITERAL test " + fakeToken},
        {"emoji repeated", QStringLiteral("\U0001F600 \U0001F600 \U0001F600 the the"),
         QStringLiteral("\U0001F600 \U0001F600 \U0001F600 The")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(clean(c.input), c.expected) << c.name;
}

TEST_F(TranscriptFormatterTest, TenThousandWords)
{
    // Fillers, spoken marks, number words and pieces of dictionary entries are mixed, so many
    // stages have work to do at once. «the» is listed twice to make doubled words more frequent.
    const QStringList vocabulary{"um",   "we",      "should", "the",  "the",   "really", "uh,",  "comma",
                                 "plan", "monday.", "new",    "line", "dont",  "a",      "apple", "twenty",
                                 "five", "you",     "know",   "git",  "hub",   "bullet", "point", "I"};
    // The seed is fixed and the raw numbers are reduced with a remainder, so each run and each
    // platform gets the same text.
    std::mt19937 random(12);
    QStringList words;
    for (int i = 0; i < 10000; ++i)
        words << vocabulary[int(random() % vocabulary.size())];
    // Replaces one word in the middle, so that a span far from both ends has to be protected and
    // put back. The count stays at 10000.
    words[5000] = "https://example.com/middle";
    const QString cleaned = clean(words.join(' '), Level::polished);
    EXPECT_TRUE(cleaned.contains("https://example.com/middle"));
    // Case is ignored because a stage that changes capitals could also have changed a placeholder
    // that was left behind.
    EXPECT_FALSE(cleaned.contains("QUILVOLITERAL", Qt::CaseInsensitive));
    // Counts characters, not words. It is a rough lower limit that catches a cleanup which throws
    // away most of the take.
    EXPECT_GT(cleaned.size(), 10000);
}

// Random takes mixing every kind of content, cleaned at every level, in every
// language group and with every switch: the cleanup never loses a protected
// span or leaves a placeholder behind. Cues, list commands and "at" before a
// dotted name are left out: they remove words by design.
class CleanupProperty : public TranscriptFormatterTest {
protected:
    // `verbatim` holds what must appear in the result, not always what was said: for a dictionary
    // entry it is the replacement. A span drawn twice is listed twice, but each check only asks
    // whether it appears at all.
    struct Take {
        QString text;
        QStringList verbatim;
    };

    // Draws straight from the generator with remainders and not through a distribution, whose
    // results differ between standard libraries. A seed therefore gives the same takes everywhere.
    Take generate(std::mt19937 &random)
    {
        static const QStringList words{
            "the", "plan", "works", "we", "ship", "today", "really", "good", "team", "budget", "and", "but", "I",
            "i", "think", "so", "okay,", "well,", "yeah", "like", "honestly", "hey", "Anna", "it's", "dont", "a",
            "an", "apple", "hour", "user", "cursor", "monday", "real", "time", "open", "source", "that's", "all",
            "comma", "period", "new", "line", "paragraph", "bullet", "point", "number", "one",
            "two", "first", "is", "title", "twenty", "five", "hundred", "thirty", "definately", "colour", "there",
            "three", "options", ".", ",", "?", "!", "...", "…", "—", "\n"};
        static const QStringList fillers{"um", "uh,", "you know", "i mean", "basically", "euh", "ähm", "matlab",
                                         "yaar", "मतलब", "जैसे कि", "[BLANK_AUDIO]", "(inaudible)", "mm-hmm"};
        static const QStringList others{"👍🏽", "🇩🇪", "😀", "مرحبا", "שלום", "नमस्ते", "दोस्त", "नई लाइन",
                                        "बुलेट पॉइंट", "cafe\u0301", "ÄRGER", "ß", "\U00010428"};
        // Each span holds something that a stage might touch: dots and commas between digits, a
        // hyphen, inner capitals or marks in code. Add only text that has to survive under every
        // setting, including the literal level and the French spacing.
        static const QStringList spans{"https://example.com/a_b?x=1&y=2", "http://localhost:8080/path",
                                       "jane.doe@example.org", "ops+alerts@mail.example.co.uk", "`git push -f`",
                                       "`x = y + 1`", "12.5", "3,400", "$1,200.50", "10:30", "docs/ReadMe",
                                       "real-time", "getUserName", "C++"};
        // These pairs must agree with the entries made in SetUp(). A pair that is missing there
        // would never be replaced, and the test would report its replacement as lost.
        static const QList<std::pair<QString, QString>> dictionary{
            {"acme corp", "ACME Corp."}, {"git hub", "github"}, {"kay eight ess", "k8s"}};

        Take take;
        QStringList pieces;
        // Gives 5 to 44 pieces, long enough for neighbours to affect each other and short enough
        // to read in a failure message.
        const int length = 5 + int(random() % 40);
        for (int i = 0; i < length; ++i) {
            // Out of ten draws on average five are plain words, one a filler, one other scripts or
            // emoji, two protected spans and one a dictionary entry.
            const unsigned kind = random() % 10;
            if (kind < 5) {
                pieces << words[int(random() % words.size())];
            } else if (kind < 6) {
                pieces << fillers[int(random() % fillers.size())];
            } else if (kind < 7) {
                pieces << others[int(random() % others.size())];
            } else if (kind < 9) {
                const QString span = spans[int(random() % spans.size())];
                pieces << span;
                take.verbatim << span;
            } else {
                // The spoken form goes into the text and the written form into the list of what
                // must come out.
                const auto &[spoken, replacement] = dictionary[int(random() % dictionary.size())];
                pieces << spoken;
                take.verbatim << replacement;
            }
        }
        take.text = pieces.join(' ');
        return take;
    }
};

TEST_F(CleanupProperty, ProtectedSpansSurviveEveryCombination)
{
    // The seed is new in each run unless the variable sets it. To repeat a failure, use the
    // printed seed; the loop is limited by time, so a slower machine may also need more seconds to
    // get to the same take.
    const unsigned seed = qEnvironmentVariableIsSet("QUILVO_PROPERTY_SEED")
        ? qEnvironmentVariable("QUILVO_PROPERTY_SEED").toUInt()
        : unsigned(std::random_device{}());
    const int seconds = qEnvironmentVariableIsSet("QUILVO_PROPERTY_SECONDS")
        ? qEnvironmentVariable("QUILVO_PROPERTY_SECONDS").toInt()
        : 2;
    std::mt19937 random(seed);
    const SpeechLanguage languages[] = {L::english, L::automatic, L::hinglish, L::french, L::hindi, L::italian};

    QElapsedTimer elapsed;
    elapsed.start();
    int takes = 0;
    // The time is looked at only between takes, so a take that has begun is tried in all its
    // combinations and the test can run a little over.
    while (elapsed.elapsed() < seconds * 1000 && !HasFailure()) {
        const Take take = generate(random);
        ++takes;
        for (const TranscriptCleanupLevel level : Level::allCases()) {
            for (const SpeechLanguage language : languages) {
                // Counts through both switches as bits: 0 is neither, 1 smart only, 2 capitalize
                // only and 3 both. With six languages this makes 24 cleanups per level for one
                // take.
                for (int flags = 0; flags < 4; ++flags) {
                    const bool smart = flags & 1;
                    const bool capitalize = flags & 2;
                    const QString cleaned = clean(take.text, level, smart, capitalize, language);
                    // Called only when a check fails, because GoogleTest does not evaluate the
                    // streamed message otherwise. That keeps the many passing checks cheap.
                    const auto describe = [&] {
                        // The input and the output are filled in by one last call, so a percent
                        // sign with a digit in the first text cannot be mistaken for the place of
                        // the second.
                        return QStringLiteral("seed %1 (QUILVO_PROPERTY_SEED), take %2, %3 %4 smart=%5 capitalize=%6\n"
                                              "input:  %7\noutput: %8")
                            .arg(seed)
                            .arg(takes)
                            .arg(level.rawValue(), language.rawValue())
                            .arg(smart)
                            .arg(capitalize)
                            .arg(take.text, cleaned)
                            .toStdString();
                    };
                    EXPECT_FALSE(cleaned.contains("QUILVOLITERAL", Qt::CaseInsensitive)) << describe();
                    // Looks at each expected piece, so a failure names all that this combination
                    // lost. Neither the position nor the order of the pieces is checked.
                    for (const QString &piece : take.verbatim)
                        EXPECT_TRUE(cleaned.contains(piece)) << piece.toStdString() << " lost; " << describe();
                    // One bad combination is enough to report. Going on would bury it under the
                    // same failure from other levels and languages.
                    if (HasFailure())
                        return;
                }
            }
        }
    }
    // The number of takes depends on the speed of the machine, so it is printed to show how much a
    // passing run really covered.
    std::cout << "Cleaned " << takes << " random takes (seed " << seed << ")." << std::endl;
}

} // namespace
