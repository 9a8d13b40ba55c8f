/*
 * Checks that pieces of a text can be swapped for unique tokens and put back after the text has
 * been worked on. Spans reach the tokens in two ways: a test passes offset, length and replacement
 * itself, or LiteralProtection::protect picks out URLs, code, numbers and the like. Either way the
 * result holds the tokenised text and a list of token and replacement pairs, which restore uses to
 * rebuild the text. Offsets and lengths count UTF-16 units.
 */
#include "TextProcessingTestSupport.h"

#include "TextProcessing/ProtectedText.h"

#include <QRegularExpression>

#include <limits>

namespace {

// Prepending turns the pairs back into reading order, so expected lists can be written as the text
// reads.
QStringList restoreTexts(const ProtectedText &p)
{
    QStringList texts;
    for (const auto &pair : p.replacements)
        texts.prepend(pair.second); // made last span first
    return texts;
}

TEST(ProtectedText, TokensHaveTheFixedFormAndOneUuidPerCall)
{
    const ProtectedText a = ProtectedText::replacing("one two", {{0, 3, "1"}, {4, 3, "2"}});
    const ProtectedText b = ProtectedText::replacing("one", {{0, 3, "1"}});
    ASSERT_EQ(a.replacements.size(), 2);
    // The 32 hex digits are shared by the tokens of one call, and the number after X is the span's
    // index in the text. Pairs run the other way: index 1 is in replacements[0].
    const QRegularExpression form(QStringLiteral("^QUILVOLITERAL([0-9A-F]{32})X(\\d+)END$"));
    const auto last = form.match(a.replacements[0].first);
    const auto first = form.match(a.replacements[1].first);
    ASSERT_TRUE(last.hasMatch() && first.hasMatch());
    EXPECT_EQ(last.captured(2), "1");
    EXPECT_EQ(first.captured(2), "0");
    EXPECT_EQ(last.captured(1), first.captured(1));
    EXPECT_NE(form.match(b.replacements[0].first).captured(1), first.captured(1));
    EXPECT_EQ(a.text, a.replacements[1].first + " " + a.replacements[0].first);
    EXPECT_EQ(a.restore(a.text), "1 2");
}

TEST(ProtectedText, TextWithoutSpansComesBackUnchanged)
{
    const ProtectedText p = LiteralProtection::protect("just some words here");
    EXPECT_EQ(p.text, "just some words here");
    EXPECT_TRUE(p.replacements.isEmpty());
    // With no pairs, restore hands back the text it is given, not the one that was protected.
    EXPECT_EQ(p.restore("Changed words"), "Changed words");
}

TEST(ProtectedText, IdenticalUrlsGetTheirOwnTokensAndBothComeBack)
{
    const QString text = "see https://a.io/x and https://a.io/x";
    const ProtectedText p = LiteralProtection::protect(text);
    ASSERT_EQ(p.replacements.size(), 2);
    EXPECT_NE(p.replacements[0].first, p.replacements[1].first);
    EXPECT_FALSE(p.text.contains("https"));
    EXPECT_EQ(p.restore(p.text), text);
}

TEST(ProtectedText, SentencePunctuationAfterASpanStaysInTheText)
{
    const ProtectedText p = LiteralProtection::protect("Read https://a.io/docs. Then e-mail a@b.io!?");
    EXPECT_EQ(restoreTexts(p), (QStringList{"https://a.io/docs", "e-mail", "a@b.io"}));
    EXPECT_TRUE(p.text.endsWith("END!?"));
    EXPECT_TRUE(p.text.contains("END. Then"));
}

TEST(ProtectedText, RestoreFindsTokensWhoseCaseAStageChanged)
{
    const ProtectedText p = LiteralProtection::protect("run `make all` now");
    // toLower also lowers the token, so an exact match would miss it. The rest of the text has no
    // capitals to lose.
    EXPECT_EQ(p.restore(p.text.toLower()), "run `make all` now");
}

TEST(ProtectedText, AnEarlierTokenInsideALaterSpanComesBackInFull)
{
    // A dictionary replacement followed by a domain ending.
    const ProtectedText dictionary = ProtectedText::replacing("visit gh.com today", {{6, 2, "GitHub"}});
    // The first pass leaves a token followed by ".com", and the second takes both as one span, so
    // its replacement contains the first token.
    const ProtectedText literal = LiteralProtection::protect(dictionary.text);
    ASSERT_EQ(literal.replacements.size(), 1);
    EXPECT_EQ(literal.text, "visit " + literal.replacements[0].first + " today");
    // Undo the passes in reverse order: the dictionary token is only back in the text once the
    // literal one has been restored.
    EXPECT_EQ(dictionary.restore(literal.restore(literal.text)), "visit GitHub.com today");
}

TEST(ProtectedText, IndexOneNeverMatchesInsideIndexTen)
{
    QString text;
    QList<ProtectedText::Span> spans;
    QStringList expected;
    for (int i = 0; i <= 10; ++i) {
        spans.append({text.size(), 2, QStringLiteral("r%1").arg(i)});
        // The modulo keeps each word two characters long, so spans start at 0, 3, 6 and so on up
        // to 30.
        text += QStringLiteral("w%1 ").arg(i % 10);
        expected << QStringLiteral("r%1").arg(i);
    }
    const ProtectedText p = ProtectedText::replacing(text.trimmed(), spans);
    ASSERT_EQ(p.replacements.size(), 11);
    EXPECT_EQ(p.restore(p.text), expected.join(' '));
}

TEST(ProtectedText, UnusableRangesAreLeftUnprotected)
{
    // The emoji is a surrogate pair at units 1 and 2, so "b" is at 3 and the size is 4.
    const QString text = QStringLiteral("a\U0001F600b");
    struct Case {
        const char *name;
        ProtectedText::Span span;
        bool kept;
    } cases[] = {
        {"splits the pair at its start", {1, 1, "x"}, false},
        {"splits the pair at its end", {2, 2, "x"}, false},
        {"whole pair", {1, 2, "x"}, true},
        {"past the end", {3, 2, "x"}, false},
        {"negative offset", {-1, 2, "x"}, false},
        {"empty", {0, 0, "x"}, false},
        {"huge length", {1, std::numeric_limits<qsizetype>::max(), "x"}, false},
    };
    for (const Case &c : cases) {
        const ProtectedText p = ProtectedText::replacing(text, {c.span});
        EXPECT_EQ(p.replacements.size(), c.kept ? 1 : 0) << c.name;
        // Restoring could hide a needless token, so a rejected span must also leave the text
        // itself untouched.
        if (!c.kept) {
            EXPECT_EQ(p.text, text) << c.name;
        }
        EXPECT_EQ(p.restore(p.text), c.kept ? QStringLiteral("axb") : text) << c.name;
    }
}

TEST(ProtectedText, OverlappingOrUnorderedSpansNeverCorruptTheText)
{
    const ProtectedText p = ProtectedText::replacing("abcdef", {{3, 2, "X"}, {0, 2, "Y"}, {1, 3, "Z"}});
    // "de" and "ab" are kept; "bcd" overlaps "de" and is dropped.
    EXPECT_EQ(p.replacements.size(), 2);
    EXPECT_EQ(p.restore(p.text), "YcXf");
}

TEST(ProtectedText, LiteralSpansOfEveryKind)
{
    // Near misses matter here: "12.5%" protects just the number, while "+12.5%" includes the
    // percent sign, and "iPhone" is a span but "GitHub" is not.
    struct Case {
        const char *text;
        QStringList spans;
    } cases[] = {
        {"type `git push --force` now", {"`git push --force`"}},
        {"open ftp://host/a?b=c<tag>", {"ftp://host/a?b=c"}},
        {"write to jürgen.k@post.de, please", {"jürgen.k@post.de"}},
        {"edit docs/ReadMe and src\\main.cpp", {"docs/ReadMe", "src\\main.cpp"}},
        {"a real-time end-to-end demo", {"real-time", "end-to-end"}},
        {"at 3:30 we sold 12.5% and 1,200", {"3:30", "12.5", "1,200"}},
        {"costs $1,200.50 or +12.5% or -3.2kg", {"$1,200.50", "+12.5%", "-3.2kg"}},
        {"echo $HOME in C++ or C#", {"$HOME", "C++", "C#"}},
        {"call getUserName twice", {"getUserName"}},
        {"Plain words, GitHub and iPhone.", {"iPhone"}},
        {"Only plain words, nothing else.", {}},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const ProtectedText p = LiteralProtection::protect(text);
        EXPECT_EQ(restoreTexts(p), c.spans) << c.text;
        EXPECT_EQ(p.restore(p.text), text) << c.text;
    }
}

} // namespace
