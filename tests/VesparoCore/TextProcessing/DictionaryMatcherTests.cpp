/*
 * Compares the dictionary matcher with a regular expression that defines the right answer. A table
 * of hand-written cases is run through both, which also proves the expression itself. Random
 * dictionaries and texts are then run through both, with the expression's matches as the expected
 * result. Offsets and lengths count UTF-16 units throughout, and a form is named by its index in
 * the list.
 */
#include "TextProcessing/DictionaryMatcher.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>

namespace {

using Match = DictionaryMatcher::Match;

} // namespace

// Found by the test library through argument-dependent lookup, so it has to stay outside the
// unnamed namespace, next to the matcher's own scope. Without it a failed comparison would print
// raw bytes.
void PrintTo(const DictionaryMatcher::Match &m, std::ostream *out)
{
    *out << "{" << m.offset << ", " << m.length << ", form " << m.form << "}";
}

namespace {

// The single expression the matcher stands in for: every form escaped,
// joined in list order, with the look-around at both ends; case ignored.
// Each match names the first form equal to its text ignoring case.
QList<Match> expressionMatches(const QStringList &forms, const QString &text)
{
    QStringList escaped;
    for (const QString &form : forms)
        escaped << QRegularExpression::escape(form);
    // Alternation tries the forms from left to right at each position, so list order decides and
    // not length: «new» before «new york» takes three characters of «New York». The look-around
    // rejects a letter, a digit or an underscore on either side, and the Unicode option extends
    // case folding beyond ASCII.
    const QRegularExpression expression(QStringLiteral("(?<![\\p{L}\\p{N}_])(?:") + escaped.join(QLatin1Char('|'))
                                            + QStringLiteral(")(?![\\p{L}\\p{N}_])"),
                                        QRegularExpression::CaseInsensitiveOption
                                            | QRegularExpression::UseUnicodePropertiesOption);
    EXPECT_TRUE(expression.isValid()) << expression.errorString().toStdString();
    QList<Match> matches;
    QRegularExpressionMatchIterator it = expression.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // The expression does not say which alternative matched, so the form is looked up by its
        // text. For «Teh» and «teh» against «TEH» the loop stops at index 0; -1 would mean that no
        // form equals the match.
        int form = -1;
        for (int i = 0; i < forms.size() && form < 0; ++i) {
            if (forms.at(i).compare(m.captured(), Qt::CaseInsensitive) == 0)
                form = i;
        }
        matches.append({m.capturedStart(), m.capturedLength(), form});
    }
    return matches;
}

QString describe(const QStringList &forms, const QString &text)
{
    return QStringLiteral("text «%1» forms «%2»").arg(text, forms.join(QStringLiteral("» «")));
}

} // namespace

TEST(DictionaryMatcher, MatchesLikeTheAlternation)
{
    struct Case {
        const char *name;
        QStringList forms;
        QString text;
        QList<Match> expected;
    };
    const Case cases[] = {
        {"the longer form listed first wins", {"new york", "york"}, "I moved to New York. York is small",
         {{11, 8, 0}, {21, 4, 1}}},
        {"list order decides, not length", {"new", "new york"}, "New York", {{0, 3, 0}}},
        {"word edges", {"cat"}, "cat-food the cat. concatenate cat_food cat5 (cat)",
         {{0, 3, 0}, {13, 3, 0}, {45, 3, 0}}},
        {"a form that fails its edge lets a shorter one match", {"cat food", "cat"}, "cat foods", {{0, 3, 1}}},
        {"metacharacters are literal", {"a.m.", "c++", "(x)"}, "at 9 A.M. axmx c++ (X)",
         {{5, 4, 0}, {15, 3, 1}, {19, 3, 2}}},
        {"case ignored", {"github"}, "GITHUB GitHub", {{0, 6, 0}, {7, 6, 0}}},
        {"equal forms: the first one", {"Teh", "teh"}, "TEH", {{0, 3, 0}}},
        {"empty forms never match", {"", "x"}, "a x", {{2, 1, 1}}},
        {"emoji and Devanagari", {"🙂 ok", "नमस्ते"}, "🙂 OK नमस्ते", {{0, 5, 0}, {6, 6, 1}}},
        {"letters outside the first plane count as letters", {"a"}, "𐐀a a𐐀 a", {{8, 1, 0}}},
        {"case pairs outside the first plane", {"𐐨x"}, "𐐀X", {{0, 3, 0}}},
        {"no forms", {}, "anything", {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DictionaryMatcher(c.forms).findAll(c.text), c.expected) << c.name;
        EXPECT_EQ(expressionMatches(c.forms, c.text), c.expected) << c.name;
    }
}

TEST(DictionaryMatcher, SameMatchesAsTheExpressionOnRandomDictionaries)
{
    // Letters with unusual case pairs (Kelvin sign, long s, final sigma,
    // dotted I, title case, Deseret), marks, digits of other scripts,
    // non-BMP symbols and the characters the expression syntax treats
    // specially.
    const QList<uint> alphabet = {
        'a', 'b', 'k', 'K', 's', 'S', 'i', 'I', '1', '_', ' ', ' ', ' ', '-', '.', '+', '(', '*', '?', '[', '\\',
        '|', '$', 0x00E9, 0x00C9, 0x00DF, 0x1E9E, 0x017F, 0x212A, 0x03C3, 0x03C2, 0x03A3, 0x0130, 0x0131, 0x01C5,
        0x01C6, 0x01C4, 0x0928, 0x092E, 0x0301, 0x0663, 0x216B, 0x00BD, 0x4E2D, 0x1F600, 0x10400, 0x10428,
    };
    // A fixed seed repeats the same inputs on the same standard library, so a failure can be
    // reproduced.
    std::mt19937 random(20250305);
    // Gives 0 to n - 1. n must be at least 1, or the range handed to the distribution is invalid.
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const auto randomText = [&](int length) {
        QString s;
        for (int i = 0; i < length; ++i) {
            const char32_t c = alphabet.at(pick(int(alphabet.size())));
            s += QString::fromUcs4(&c, 1);
        }
        return s;
    };
    // Changes case one code point at a time, upper or lower by chance, so the number of code
    // points stays the same even for letters whose full upper case is longer.
    const auto caseVariant = [&](const QString &form) {
        QString out;
        for (const uint c : form.toUcs4()) {
            const char32_t v = pick(2) ? QChar::toUpper(c) : QChar::toLower(c);
            out += QString::fromUcs4(&v, 1);
        }
        return out;
    };

    QElapsedTimer timer;
    timer.start();
    int rounds = 0;
    // Bounded by time as well as by count, since building an expression for each round can be slow
    // on some machines.
    for (; rounds < 3000 && timer.elapsed() < 3000; ++rounds) {
        const QString text = randomText(20 + pick(80));
        QStringList forms;
        const int count = 1 + pick(12);
        for (int i = 0; i < count; ++i) {
            QString form;
            switch (pick(3)) {
            case 0:
                form = randomText(1 + pick(4));
                break;
            default: {
                // Pieces of the text, so that forms overlap and do match.
                const auto ucs4 = text.toUcs4();
                // Cutting by code point never splits a surrogate pair. The length is capped by
                // what remains: with 30 code points and a start at 28, it is 1 or 2.
                const int start = pick(int(ucs4.size()));
                const int length = 1 + pick(std::min<int>(6, int(ucs4.size()) - start));
                form = QString::fromUcs4(reinterpret_cast<const char32_t *>(ucs4.constData()) + start, length);
                break;
            }
            }
            forms << (pick(2) ? caseVariant(form) : form);
        }
        const QList<Match> expected = expressionMatches(forms, text);
        const QList<Match> found = DictionaryMatcher(forms).findAll(text);
        // Must stop here on a difference in size, because the loop below indexes both lists with
        // the same counter.
        ASSERT_EQ(found.size(), expected.size()) << describe(forms, text).toStdString();
        for (qsizetype i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found.at(i).offset, expected.at(i).offset) << describe(forms, text).toStdString();
            EXPECT_EQ(found.at(i).length, expected.at(i).length) << describe(forms, text).toStdString();
            EXPECT_EQ(found.at(i).form, expected.at(i).form) << describe(forms, text).toStdString();
        }
        // One failing dictionary is enough to study; going on would bury it under further output.
        if (HasFailure())
            break;
    }
    // Guards against a run so slow that the time limit leaves hardly anything compared.
    EXPECT_GT(rounds, 200);
}
