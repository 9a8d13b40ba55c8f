#include "TextProcessingTestSupport.h"

#include "TextProcessing/TextPattern.h"

namespace {

struct TemplateCase {
    const char *pattern;
    const char *input;
    const char *replacement;
    const char *expected;
};

TEST(TextPattern, TemplatesExpandGroupsAndEscapes)
{
    const TemplateCase cases[] = {
        {R"(\b(\d+)\s+a\s+month\b)", "we pay 20 a month", R"(\$$1/month)", "we pay $20/month"},
        {R"((\w+) (\w+))", "hello world", "$2 $1", "world hello"},
        // The longest run of digits that names a group; more digits are text.
        {R"((a))", "a", "$12", "a2"},
        {R"((a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k))", "abcdefghijk", "$11$10", "kj"},
        // A group that took no part, or does not exist, gives nothing.
        {R"((x)?y)", "y", "[$1]", "[]"},
        {R"(y)", "y", "[$7]", "[]"},
        // A dollar without a digit, and a trailing backslash, stay as they are.
        {R"(y)", "y", "$ $x \\", "$ $x \\"},
        {R"(y)", "y", R"(\\\a)", R"(\a)"},
        {R"(y)", "y", "$0$0", "yy"},
    };
    for (const TemplateCase &c : cases) {
        const TextPattern pattern(QString::fromUtf8(c.pattern));
        EXPECT_EQ(pattern.replaceAll(QString::fromUtf8(c.input), QString::fromUtf8(c.replacement)),
                  QString::fromUtf8(c.expected))
            << c.pattern << " / " << c.replacement;
    }
}

TEST(TextPattern, LiteralModeInsertsTheTextAsItIs)
{
    const TextPattern pattern(R"(\bfive\s+hundred\s+a\s+month\b)", TextPattern::CaseInsensitive);
    EXPECT_EQ(pattern.replaceAllLiteral("Five hundred a month", u"$500/month"), "$500/month");
    EXPECT_EQ(pattern.replaceAllLiteral("no match", u"$1"), "no match");
}

TEST(TextPattern, WordClassesAndCaseKnowEveryScript)
{
    // \b and \w see letters of every script; case folding covers non-ASCII.
    EXPECT_EQ(TextPattern(R"(\bäh\b)", TextPattern::CaseInsensitive).replaceAll("das ÄH ist", u"-"), "das - ist");
    EXPECT_FALSE(TextPattern(R"(\bh\b)").matches("äh"));
    EXPECT_EQ(TextPattern(R"(\w+)").replaceAll("привет κόσμε कमल", u"x"), "x x x");
    EXPECT_EQ(TextPattern(R"(\s+)").replaceAll("a\u00A0\u2003b", u" "), "a b");
}

TEST(TextPattern, APatternThatDoesNotCompileChangesNothing)
{
    const TextPattern broken(R"((unclosed)");
    EXPECT_FALSE(broken.isValid());
    EXPECT_FALSE(broken.errorString().isEmpty());
    EXPECT_EQ(broken.replaceAll("(unclosed", u"x"), "(unclosed");
    EXPECT_FALSE(broken.matches("(unclosed"));
    EXPECT_TRUE(broken.allMatches("(unclosed").isEmpty());
}

TEST(TextPattern, UnpairedSurrogatesReadAsReplacementCharacters)
{
    const QString text = QStringLiteral("a ") + QChar(0xD800) + QStringLiteral(" b ") + QChar(0xDC00);
    const QString replaced = TextPattern(R"(\bb\b)").replaceAll(text, u"c");
    EXPECT_EQ(replaced, QStringLiteral("a \uFFFD c \uFFFD"));
    // A proper pair is kept.
    EXPECT_EQ(TextPattern::withValidUtf16(QStringLiteral("\U0001F600")), QStringLiteral("\U0001F600"));
}

TEST(TextPattern, MatchesComeLeftToRightWithoutOverlap)
{
    const auto found = TextPattern(R"(aa)").allMatches("aaaaa");
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].capturedStart(), 0);
    EXPECT_EQ(found[1].capturedStart(), 2);
    // A callback sees each match; returning its text keeps it.
    EXPECT_EQ(TextPattern(R"(\d+)").replaceAllWith("1 22 333",
                                                   [](const QRegularExpressionMatch &m) {
                                                       return m.capturedLength() == 2 ? m.captured() : QStringLiteral("#");
                                                   }),
              "# 22 #");
}

// Every rule of the program compiles: a rule that does not would silently
// stop working.
TEST(TextPattern, EveryRegisteredPatternCompiles)
{
    const QList<const TextPattern *> patterns = TextPattern::registered();
    ASSERT_FALSE(patterns.isEmpty());
    for (const TextPattern *pattern : patterns)
        EXPECT_TRUE(pattern->isValid()) << pattern->pattern().toStdString() << ": "
                                        << pattern->errorString().toStdString();
}

} // namespace
