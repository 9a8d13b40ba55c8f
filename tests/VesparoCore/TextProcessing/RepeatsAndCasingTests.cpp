#include "TextProcessingTestSupport.h"

#include "TextProcessing/TranscriptFormatter.h"

namespace {

struct RepeatCase {
    const char *input;
    const char *expected;
};

void expectEach(QString (*function)(const QString &), std::initializer_list<RepeatCase> cases)
{
    for (const RepeatCase &c : cases)
        EXPECT_EQ(function(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

TEST(RepeatedPhrases, RecogniserLoopsCollapse)
{
    expectEach(TranscriptFormatter::collapseRepeatedPhrases, {
        {"I went to the store I went to the store I went to the store and bought milk",
         "I went to the store and bought milk"},
        {"we need to, we need to, we need to finish", "we need to finish"},
        {"no no no no", "no"},
        {"no no", "no no"},
        {"a a a", "a a a"},
        // Case and punctuation do not hide a repeat; the first copy is kept as written.
        {"Thank you for watching. thank you for watching! THANK YOU FOR WATCHING", "Thank you for watching."},
        // Under six words no phrase is looked for; the single-word rule still holds.
        {"go go go home", "go home"},
        {"ab bc cd ab bc cd", "ab bc cd"},
        // Spaces only separate words: tabs and line breaks stay inside them.
        {"  one\ttwo   three ", "one\ttwo three"},
        {"x  y", "x y"},
        {"", ""},
    });
}

TEST(RepeatedPhrases, PhrasesOfOneLetterWordsOrEmptyWordsAreNotLoops)
{
    expectEach(TranscriptFormatter::collapseRepeatedPhrases, {
        {"a b c a b c a b c", "a b c a b c a b c"},
        {"-- -- -- -- -- --", "-- -- -- -- -- --"},
    });
}

TEST(RepeatedPhrases, LongLoopsUseWindowsOfAtMostFortyWords)
{
    QStringList phrase;
    for (int i = 0; i < 40; ++i)
        phrase << QStringLiteral("w%1").arg(i);
    const QString once = phrase.join(' ');
    EXPECT_EQ(TranscriptFormatter::collapseRepeatedPhrases(once + ' ' + once + ' ' + once + " end"), once + " end");
    // A 41-word phrase is beyond the window once more than 79 words remain.
    const QString longer = once + " w40";
    EXPECT_EQ(TranscriptFormatter::collapseRepeatedPhrases(longer + ' ' + longer), longer + ' ' + longer);
}

TEST(RepeatedPhrases, RepeatedSentences)
{
    expectEach(TranscriptFormatter::collapseRepeatedSentences, {
        {"It's done, really. Its done really.", "It's done, really."},
        {"Yes. Yes. Yes.", "Yes. Yes. Yes."},
        {"First line here\nsecond line here", "First line here\nsecond line here"},
        {"We can go now.\nWe can go now!\nAnd then more", "We can go now. And then more"},
        // Only neighbours count; a short sentence in between breaks the run.
        {"We can go now. Yes. We can go now.", "We can go now. Yes. We can go now."},
        {"only one sentence", "only one sentence"},
    });
}

TEST(Casing, SentenceStartsAndFirstLetters)
{
    expectEach(TranscriptFormatter::sentenceCased, {
        {"fine. thanks", "Fine. Thanks"},
        {"what? \"really\" (yes)! ok", "What? \"Really\" (yes)! Ok"},
        {"line one\nline two", "Line one\nLine two"},
        {"पहला। दूसरा. next", "पहला। दूसरा. Next"},
        {"ok। next", "Ok। Next"},
        {"3 apples. 4 pears", "3 Apples. 4 Pears"},
        {"ß ist", "SS ist"},
        // A cased letter outside the basic plane.
        {"\U00010428x. \U00010429", "\U00010400x. \U00010401"},
        {"éa. ób", "Éa. Ób"},
    });
    expectEach(TranscriptFormatter::uppercaseFirstLetter, {
        {"  - milk", "  - Milk"},
        {"ßtraße", "SStraße"},
        {"123", "123"},
        {"", ""},
        {"\U00010428", "\U00010400"},
    });
}

TEST(Casing, StrayLeadingPunctuation)
{
    expectEach(TranscriptFormatter::stripLeadingSpuriousPunctuation, {
        {", . so we start", "so we start"},
        {"…and then", "and then"},
        {" \n;: ok ", "ok"},
        {"!wow", "!wow"},
        {",,,", ""},
    });
}

} // namespace
