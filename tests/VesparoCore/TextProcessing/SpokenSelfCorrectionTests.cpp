#include "TextProcessing/SpokenSelfCorrection.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char *name;
    QString input;
    SpeechLanguage language;
    QString text;
    QList<SpokenCorrection> learned;
};

} // namespace

TEST(SpokenSelfCorrection, RewritesTheWordsBeforeEachCue)
{
    using L = SpeechLanguage;
    const Case cases[] = {
        {"no wait", "the meeting is at 3 no wait 4", L::english, "the meeting is at 4", {{"3", "4"}}},
        {"only as many words as follow", "at 3 no wait 4 pm", L::english, "4 pm", {{"at 3", "4 pm"}}},
        {"no before sorry is no apology", "call Sam no sorry Nora", L::english, "call Nora", {{"Sam", "Nora"}}},
        {"Hinglish cue", "2 baje nahi matlab 3 baje", L::hinglish, "3 baje", {{"2 baje", "3 baje"}}},
        {"sorry matlab wins over sorry", "5 baje sorry matlab 6 baje", L::automatic, "6 baje",
         {{"5 baje", "6 baje"}}},
        {"comma after the cue", "send it to Sam, sorry, Nora", L::english, "send it to Nora", {{"Sam,", "Nora"}}},
        {"I'm sorry is an apology", "I'm sorry about that", L::english, "I'm sorry about that", {}},
        {"I am sorry is an apology", "well I am sorry you missed it", L::english, "well I am sorry you missed it",
         {}},
        {"sorry about is an apology", "sorry about the delay", L::english, "sorry about the delay", {}},
        {"scratch that drops the last clause", "buy milk, eggs scratch that", L::english, "buy milk,", {}},
        {"scratch that drops a lone clause", "buy milk scratch that", L::english, "", {}},
        {"no words before the cue", "I meant Tuesday", L::english, "I meant Tuesday", {}},
        {"four words on each side", "pick the red one sorry the blue one please", L::english,
         "the blue one please", {{"pick the red one", "the blue one please"}}},
        {"more than four words is not learned", "one two three four five no wait six seven eight nine ten",
         L::english, "six seven eight nine ten", {}},
        {"at most eight words go", "a b c d e f g h i j no wait k l m n o p q r s t", L::english,
         "a b k l m n o p q r s t", {}},
        {"same words in another case are not learned", "call Sam no wait sam", L::english, "call sam", {}},
        {"a cue at the very end without scratch that", "tomorrow no wait", L::english, "tomorrow no wait", {}},
        {"runs of spaces collapse after a rewrite", "the  meeting is at 3 no wait 4  pm", L::english,
         "the meeting is 4 pm", {{"at 3", "4 pm"}}},
        {"spacing stays when nothing is rewritten", "the  meeting   sorry about that", L::english,
         "the  meeting   sorry about that", {}},
        {"line breaks after the cue stay", "we meet at 3 no wait 4\nok", L::english, "we meet 4\nok",
         {{"at 3", "4 ok"}}},
        {"other languages pass through", "the meeting is at 3 no wait 4", L::french,
         "the meeting is at 3 no wait 4", {}},
        {"Hindi passes through", "2 baje nahi matlab 3 baje", L::hindi, "2 baje nahi matlab 3 baje", {}},
    };
    for (const Case &c : cases) {
        const SpokenSelfCorrection::Result r = SpokenSelfCorrection::apply(c.input, c.language);
        EXPECT_EQ(r.text, c.text) << c.name;
        EXPECT_EQ(r.learned, c.learned) << c.name;
    }
}

TEST(SpokenSelfCorrection, SeveralCuesAreFoundAgainAfterEachRewrite)
{
    using L = SpeechLanguage;
    const Case cases[] = {
        // Two cues in a row act as one.
        {"sorry I meant", "call Sam sorry I meant Nora", L::english, "call Nora", {{"Sam", "Nora"}}},
        {"no wait, sorry", "at 3 no wait, sorry, 4", L::english, "at 4", {{"3", "4"}}},
        {"I'm sorry, I meant", "I'm sorry, I meant to call", L::english, "I'm sorry, I meant to call", {}},
        // Independent cues, last first.
        {"two corrections", "we meet at 3 no wait 4 in room 5 sorry 6", L::english, "4 in room 6",
         {{"5", "6"}, {"we meet at 3", "4 in room 6"}}},
        // The later rewrite takes the words that held the earlier cue: that
        // cue is gone and nothing points into the shortened text.
        {"a rewrite reaching back past an earlier cue", "x no wait y z sorry a b c d", L::english, "x a b c d",
         {{"no wait y z", "a b c d"}}},
        {"an earlier cue far back survives a later rewrite",
         "tea no wait coffee then we talk about the plan sorry the budget", L::english,
         "coffee then we talk about the budget", {{"the plan", "the budget"}, {"tea", "coffee"}}},
    };
    for (const Case &c : cases) {
        const SpokenSelfCorrection::Result r = SpokenSelfCorrection::apply(c.input, c.language);
        EXPECT_EQ(r.text, c.text) << c.name;
        EXPECT_EQ(r.learned, c.learned) << c.name;
    }
}

TEST(SpokenSelfCorrection, ManyCuesStayBoundedAndNeverCrash)
{
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("word%1 no wait sorry scratch that I meant ").arg(i);
    const SpokenSelfCorrection::Result r = SpokenSelfCorrection::apply(text, SpeechLanguage::english);
    EXPECT_LE(r.text.size(), text.size());
}
