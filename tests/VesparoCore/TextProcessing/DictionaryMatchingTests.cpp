/*
 * Tests how a store applies its entries to text: snippets replace a whole utterance, while plain
 * entries replace words inside a sentence. Each test writes its entries to an older JSON file,
 * lets a new store import them, and then asks for an expansion or for a protected text that is
 * restored at once. The last test rebuilds the expected result from a single regular expression
 * over random dictionaries. Entry order matters throughout, because it breaks ties between spoken
 * forms of equal length.
 */
#include "IsolatedFolders.h"
#include "TextProcessingTestSupport.h"

#include "TextProcessing/PersonalDictionaryStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <random>

namespace {

// Holds what a test cares about; the id is made up by storeWith from the position in the list.
struct Entry {
    QString spoken;
    QString replacement;
    bool isSnippet = false;
};

// A store whose entries come from an older file, as read: neither trimmed
// nor checked for repeats, as only such a file can hold them. Ids ascend, so
// the store lists the entries in the order given.
class DictionaryMatchingTest : public IsolatedTest {
protected:
    // Each call gets a folder of its own, so several stores in one test never share a file or a
    // database.
    std::unique_ptr<PersonalDictionaryStore> storeWith(const QList<Entry> &entries)
    {
        const QString folder = folders.path(QStringLiteral("dict%1").arg(++m_stores));
        EXPECT_TRUE(QDir().mkpath(folder));
        QJsonArray array;
        for (const Entry &e : entries) {
            // The number is the array size before the append, so ids run from 0 upwards. Padding
            // to twelve digits keeps text order equal to list order, which the import relies on:
            // without it 10 would sort before 2.
            array.append(QJsonObject{{"id", QStringLiteral("00000000-0000-4000-8000-%1").arg(array.size(), 12, 10, QLatin1Char('0'))},
                                     {"spoken", e.spoken},
                                     {"replacement", e.replacement},
                                     {"isSnippet", e.isSnippet}});
        }
        QFile file(folder + QStringLiteral("/personal-dictionary.json"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(array).toJson());
        // Closing writes out buffered data before the store reads the file.
        file.close();
        auto store = std::make_unique<PersonalDictionaryStore>(file.fileName());
        // Catches an import that rejects or drops an entry, which would otherwise show up as a
        // puzzling mismatch later.
        EXPECT_EQ(store->entries().size(), entries.size()) << store->lastError().toStdString();
        return store;
    }

    // The text with every protected span put back as its replacement.
    static QString replaced(const PersonalDictionaryStore &store, const QString &text)
    {
        // Goes through both halves of the mechanism: matches become tokens first, then the tokens
        // are turned into the replacements.
        const ProtectedText p = store.protectReplacements(text);
        return p.restore(p.text);
    }

private:
    int m_stores = 0;
};

} // namespace

TEST_F(DictionaryMatchingTest, SnippetsExpandTheWholeUtterance)
{
    const auto store = storeWith({{"my address", "1 Main St,\n  Springfield", true},
                                  {"insert", "INSERTED", true},
                                  {"york", "YORK", false}});
    // The accepted frame is an optional call by name, an optional «please» and one of the verbs
    // insert, paste, say or use, followed by the spoken form and closing marks. Case and outer
    // spaces do not matter, and the line break and indentation of the replacement come back
    // untouched.
    for (const char *utterance : {"my address", "My address.", "Hey Quilvo, insert my address!", "quilvo paste my address",
                                  "please say my address?", "  use   MY ADDRESS ?!. ", "hey quilvo. use my address"}) {
        EXPECT_EQ(store->wholeUtteranceExpansion(QString::fromUtf8(utterance)), QStringLiteral("1 Main St,\n  Springfield"))
            << utterance;
    }
    // Each one breaks the frame in one way: an unknown verb, a word after the form, a closing
    // comma, nothing to match, a plain entry, or «hey» without the name.
    for (const char *utterance : {"write my address", "my address please", "my address,", "", "  ", "...",
                                  "york", "hey my address"}) {
        EXPECT_EQ(store->wholeUtteranceExpansion(QString::fromUtf8(utterance)), std::nullopt) << utterance;
    }
    // The verb needs white space after it, so «insert» alone names a snippet.
    EXPECT_EQ(store->wholeUtteranceExpansion(QStringLiteral("insert")), QStringLiteral("INSERTED"));
    EXPECT_EQ(store->wholeUtteranceExpansion(QStringLiteral("Insert.")), QStringLiteral("INSERTED"));
    // A snippet never replaces text inside a sentence.
    EXPECT_EQ(replaced(*store, QStringLiteral("this is my address")), QStringLiteral("this is my address"));
}

TEST_F(DictionaryMatchingTest, ReplacementsLongestFirstWholeWordsCaseIgnored)
{
    // «york» is listed before «new york», so «NYC» can come out only if the store sorts by length
    // itself. The snippet entry has to stay out of replacements within a sentence.
    const auto store = storeWith({
        {"york", "YORK"},
        {"new york", "NYC"},
        {"cat", "dog"},
        {"a.m.", "am"},
        {"github", "GitHub"},
        {"c++", "C plus plus"},
        {"(x)", "ex"},
        {"🙂 ok", "fine"},
        {"नमस्ते", "namaste"},
        {"my address", "SNIPPET", true},
    });
    // Hyphens, commas and brackets are word edges, while underscores and digits belong to the
    // word; hence «cat-food» changes but «cat_food» and «cat5» do not.
    const std::pair<const char *, const char *> cases[] = {
        {"I moved to New York", "I moved to NYC"},
        {"York is small", "YORK is small"},
        {"cat-food, the cat.", "dog-food, the dog."},
        {"concatenate cat_food cat5", "concatenate cat_food cat5"},
        {"at 9 A.M. not axmx", "at 9 am not axmx"},
        {"GITHUB and GitHub", "GitHub and GitHub"},
        {"c++ and (X)", "C plus plus and ex"},
        {"🙂 OK, नमस्ते!", "fine, namaste!"},
        {"my address", "my address"},
        {"", ""},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(replaced(*store, QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;

    // The replacement is shielded: the protected text holds only tokens.
    const ProtectedText p = store->protectReplacements(QStringLiteral("see github"));
    // Tokens keep later steps from altering a replacement, so neither the spoken form nor its
    // replacement may be visible here.
    EXPECT_TRUE(p.text.startsWith(QStringLiteral("see QUILVOLITERAL")));
    EXPECT_FALSE(p.text.contains(QStringLiteral("github"), Qt::CaseInsensitive));
    EXPECT_EQ(p.replacements.size(), 1);
}

TEST_F(DictionaryMatchingTest, EqualLengthsKeepTheDictionaryOrder)
{
    // Same user-perceived length: «x e» and «x é» (e + combining accent)
    // both match at the start of «x é»; the earlier entry wins. The same
    // holds for spoken forms repeated in an older file.
    const QString accented = QStringLiteral("x e\u0301");
    // «FIRST» covers just «x e», and the combining accent after it is left over. It is a mark and
    // not a letter, so the word edge still holds and the accent ends up behind the replacement.
    EXPECT_EQ(replaced(*storeWith({{"x e", "FIRST"}, {accented, "SECOND"}}), accented), QStringLiteral("FIRST\u0301"));
    EXPECT_EQ(replaced(*storeWith({{accented, "SECOND"}, {"x e", "FIRST"}}), accented), QStringLiteral("SECOND"));
    EXPECT_EQ(replaced(*storeWith({{"Teh", "one"}, {"teh", "two"}}), QStringLiteral("TEH")), QStringLiteral("one"));
}

TEST_F(DictionaryMatchingTest, BlankSpokenFormsInsertNothing)
{
    const auto store = storeWith({{"", "EMPTY"}, {"   ", "SPACES"}, {"\n", "BREAK", true}, {"ok", "okay"}});
    // Between the comma and the space there is no word character on either side, so an empty form
    // would fit there and insert its text if it were not skipped.
    EXPECT_EQ(replaced(*store, QStringLiteral("so ok, then")), QStringLiteral("so okay, then"));
    EXPECT_EQ(store->protectReplacements(QStringLiteral("a b")).replacements.size(), 0);
    EXPECT_EQ(store->wholeUtteranceExpansion(QStringLiteral("\n")), std::nullopt);
}

TEST_F(DictionaryMatchingTest, AChangedDictionaryAppliesToTheNextCall)
{
    const auto store = storeWith({{"teh", "the"}});
    // This first call lets the store prepare whatever it needs for matching; the calls after each
    // change show that nothing outdated is used.
    EXPECT_EQ(replaced(*store, QStringLiteral("teh recieve")), QStringLiteral("the recieve"));
    ASSERT_TRUE(store->upsert(QStringLiteral("recieve"), QStringLiteral("receive"), DictionaryOrigin::manual));
    EXPECT_EQ(replaced(*store, QStringLiteral("teh recieve")), QStringLiteral("the receive"));
    // Turning «teh» into a snippet takes it out of the replacements within sentences, so the word
    // is left as it stands.
    ASSERT_TRUE(store->upsert(QStringLiteral("teh"), QStringLiteral("THE"), DictionaryOrigin::manual, true));
    EXPECT_EQ(replaced(*store, QStringLiteral("teh recieve")), QStringLiteral("teh receive"));
    // The last entry is «recieve», because the upsert of «teh» updated it in place. Only a snippet
    // remains, and the text comes back unchanged.
    ASSERT_TRUE(store->remove(store->entries().last().id));
    EXPECT_EQ(replaced(*store, QStringLiteral("teh recieve")), QStringLiteral("teh recieve"));
}

// The store's result equals that of the single expression built from its
// entries (sorted longest first, stable), on dictionaries small enough for
// the expression engine.
TEST_F(DictionaryMatchingTest, SameResultAsTheSingleExpression)
{
    // Includes pairs where case folding is delicate, such as ß and SS or k and the Kelvin sign,
    // and é in both composed and decomposed form.
    const QStringList words = {"new", "York", "york", "NEW", "cat", "a.m.", "c++", "ß", "SS", "straße", "é", "e\u0301",
                               "🙂", "नमस्ते", "x_y", "9", "(", "k", "\u212A"};
    std::mt19937 random(8);
    const auto pick = [&](qsizetype n) { return std::uniform_int_distribution<qsizetype>(0, n - 1)(random); };
    // Joins one to maxWords words, with spaces three times out of four and otherwise with hyphens,
    // so that forms also meet at punctuation.
    const auto phrase = [&](int maxWords) {
        QStringList parts;
        for (qsizetype i = 1 + pick(maxWords); i > 0; --i)
            parts << words.at(pick(words.size()));
        return parts.join(pick(4) ? QStringLiteral(" ") : QStringLiteral("-"));
    };
    for (int round = 0; round < 12; ++round) {
        QList<Entry> entries;
        // Two to eleven entries. Replacements are numbered <0>, <1> and so on, so a wrong result
        // shows which entry was chosen; about one in six is a snippet.
        for (qsizetype i = 2 + pick(10); i > 0; --i)
            entries.append({phrase(3), QStringLiteral("<%1>").arg(entries.size()), pick(6) == 0});
        const auto store = storeWith(entries);

        // Keeps the index into the full list, since leaving out the snippets shifts the positions.
        QList<std::pair<QString, qsizetype>> sorted;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (!entries.at(i).isSnippet)
                sorted.append({entries.at(i).spoken, i});
        }
        // Counts user-perceived characters: e with a combining accent is one, although it takes
        // two UTF-16 units. Sorting by string size would give another order.
        const auto graphemes = [](const QString &s) {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
            int n = 0;
            while (finder.toNextBoundary() != -1)
                ++n;
            return n;
        };
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&](const auto &a, const auto &b) { return graphemes(a.first) > graphemes(b.first); });
        QStringList alternatives;
        for (const auto &[spoken, index] : sorted)
            alternatives << QRegularExpression::escape(spoken);
        const QRegularExpression expression(
            QStringLiteral("(?<![\\p{L}\\p{N}_])(?:") + alternatives.join(QLatin1Char('|'))
                + QStringLiteral(")(?![\\p{L}\\p{N}_])"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        ASSERT_TRUE(expression.isValid());

        for (int t = 0; t < 20; ++t) {
            const QString text = phrase(8) + QStringLiteral(", ") + phrase(8);
            QString expected;
            // End of the last match already handled in the source text; what lies between it and
            // the next match is copied as it is.
            qsizetype copied = 0;
            QRegularExpressionMatchIterator it = expression.globalMatch(text);
            // With snippets alone the alternation is empty and matches empty spots, so its matches
            // must be ignored.
            while (it.hasNext() && !sorted.isEmpty()) {
                const QRegularExpressionMatch m = it.next();
                // The first equal form in sorted order wins, which settles spoken forms that occur
                // twice or differ just in case.
                for (const auto &[spoken, index] : sorted) {
                    if (spoken.compare(m.captured(), Qt::CaseInsensitive) == 0) {
                        expected += text.mid(copied, m.capturedStart() - copied) + entries.at(index).replacement;
                        copied = m.capturedEnd();
                        break;
                    }
                }
            }
            expected += text.mid(copied);
            ASSERT_EQ(replaced(*store, text), expected) << text.toStdString();
        }
    }
}
