// One table per cleanup stage, run on the stage alone.

#include "IsolatedFolders.h"
#include "TextProcessingTestSupport.h"

#include "Platform/InMemorySpellChecker.h"
#include "TextProcessing/PersonalDictionaryStore.h"
#include "TextProcessing/TranscriptFormatter.h"

namespace {

using L = SpeechLanguage;
using Level = TranscriptCleanupLevel;

// A row whose input equals its expected text is a negative case: the stage has to return that text
// unchanged. Rows in a language the stage does not handle are written the same way.
struct StageCase {
    SpeechLanguage language;
    // UTF-8 bytes, decoded with QString::fromUtf8 before use, so the Devanagari and accented rows
    // depend on this source being read as UTF-8. The pointers refer to string literals, which live
    // for the whole run, so rows can be copied freely.
    const char *input;
    const char *expected;
};

// Works for a callable that takes a text and a language. A static member function is passed by
// address, so default arguments do not apply and an overloaded name would not deduce. Stages that
// also need a level, take no language or run on a formatter object have their own loops below.
template <typename Stage>
void expectStage(Stage stage, std::initializer_list<StageCase> cases)
{
    // EXPECT_EQ lets the remaining rows run after a failure. A failure is reported at this line
    // whichever table it came from, so the streamed language and input are what identify the row.
    for (const StageCase &c : cases)
        EXPECT_EQ(stage(QString::fromUtf8(c.input), c.language), QString::fromUtf8(c.expected))
            << c.language.rawValue().toStdString() << ": " << c.input;
}

// The level is part of the row because the same words can have two right answers: "really really
// good" stays as it is at balanced and becomes "really good" at polished.
struct LevelCase {
    TranscriptCleanupLevel level;
    SpeechLanguage language;
    const char *input;
    const char *expected;
};

// The literal level drops only bracketed notes such as "[BLANK_AUDIO]" and keeps "um" and "I I".
// Balanced also removes fillers and most stumbled repeats; polished goes on to sentence openers,
// doubled emphasis and padding such as "basically". Comparison is exact and this stage does not
// trim, so a filler removed at the start leaves its space: "um, we should, uh, go" gives " we
// should go".
TEST(CleanupStages, Disfluencies)
{
    const LevelCase cases[] = {
        {Level::literal, L::english, "[BLANK_AUDIO] so um I I think", " so um I I think"},
        {Level::literal, L::german, "(inaudible) äh gut [Music]", " äh gut "},
        {Level::balanced, L::english, "um, we should, uh, go", " we should go"},
        {Level::balanced, L::english, "Hmm, mmhmm fine", " fine"},
        {Level::balanced, L::english, "I I think the the plan works", "I think the plan works"},
        {Level::balanced, L::english, "really really good", "really really good"},
        {Level::polished, L::english, "really really good", "really good"},
        // Sentence openers carry meaning in a reply; only the polished level
        // drops them, and never the space between two sentences.
        {Level::balanced, L::english, "Okay, let's start. Well, here it is", "Okay, let's start. Well, here it is"},
        {Level::polished, L::english, "Okay, let's start. Well, here it is", "let's start. here it is"},
        {Level::balanced, L::automatic, "Yeah, there are more important things", "Yeah, there are more important things"},
        {Level::polished, L::automatic, "yeah we go. yep, fine", "we go. fine"},
        {Level::polished, L::english, "We closed the quarter. Well, I'm glad.\nOkay, bye", "We closed the quarter. I'm glad.\nbye"},
        {Level::balanced, L::english, "hey Anna so we can start", "hey Anna, we can start"},
        {Level::balanced, L::english, "Okay, so we start", "Okay, we start"},
        // "so" after a clause means "therefore".
        {Level::balanced, L::english, "it broke, so we fixed it", "it broke, so we fixed it"},
        {Level::balanced, L::english, "No milk left, so I'll pick some up", "No milk left, so I'll pick some up"},
        {Level::balanced, L::english, "and like honestly it works", ", it works"},
        // "you know" and "I mean" go only where they stand apart from the clause.
        {Level::balanced, L::english, "it's, you know, fine i mean ok", "it's fine i mean ok"},
        {Level::balanced, L::english, "You know, I think so. I mean, it's fine", "I think so. it's fine"},
        {Level::balanced, L::english, "it was great, you know.", "it was great."},
        {Level::polished, L::english, "Do you know the difference? I mean it. What I mean is this",
         "Do you know the difference? I mean it. What I mean is this"},
        {Level::balanced, L::english, "basically it works", "basically it works"},
        {Level::polished, L::english, "we basically, you know, ship it", "we ship it"},
        // A repeat is the same word again, and not where grammar wants both.
        {Level::balanced, L::english, "telling you you've been fired", "telling you you've been fired"},
        {Level::balanced, L::english, "I told you you were right. Thank you, you were great",
         "I told you you were right. Thank you, you were great"},
        {Level::balanced, L::english, "I love it, it works. I know that that works", "I love it, it works. I know that that works"},
        {Level::balanced, L::english, "I, I think you you should, the the plan is so so good",
         "I think you should, the plan is so so good"},
        {Level::polished, L::english, "we had had enough, really really", "we had had enough, really"},
        {Level::balanced, L::french, "c'est l'homme homme-orchestre", "c'est l'homme homme-orchestre"},
        {Level::balanced, L::german, "das ist ähm sehr sehr gut", "das ist sehr gut"},
        {Level::polished, L::german, "das ist halt quasi gut", "das ist gut"},
        {Level::balanced, L::french, "euh je pense, bah, que oui oui", " je pense que oui"},
        {Level::polished, L::french, "c'est genre du coup fini", "c'est fini"},
        {Level::balanced, L::spanish, "este eh bueno", " bueno"},
        {Level::balanced, L::portuguese, "é tipo isso", " tipo isso"},
        {Level::polished, L::portuguese, "é tipo isso", " isso"},
        {Level::balanced, L::italian, "ehm allora allora va bene", "ehm allora va bene"},
        {Level::balanced, L::hindi, "अं मतलब यह ठीक है", " यह ठीक है"},
        {Level::balanced, L::marathi, "हम्म हे छान", " हे छान"},
        {Level::polished, L::hindi, "यानी बस वगैरह", " बस "},
        {Level::balanced, L::hinglish, "um matlab yaar main theek hoon", " main theek hoon"},
        {Level::balanced, L::hinglish, "यार sab sab theek", " sab theek"},
        {Level::polished, L::hinglish, "waise you know kaam ho gaya", " kaam ho gaya"},
    };
    // The level is printed along with the language because some inputs appear twice in the same
    // language and differ only by level, for example "é tipo isso".
    for (const LevelCase &c : cases)
        EXPECT_EQ(TranscriptFormatter::removeDisfluencies(QString::fromUtf8(c.input), c.level, c.language),
                  QString::fromUtf8(c.expected))
            << c.level.rawValue().toStdString() << " " << c.language.rawValue().toStdString() << ": " << c.input;
}

// A directive that is a sentence of its own goes with its end mark and the space after it, so
// "Quilvo is listening. Please send the invoice" starts cleanly at "Please". Inside a sentence
// only the directive's words go: "ok please take notes for me and remind Bob" becomes "ok and
// remind Bob", with one space at the join.
TEST(CleanupStages, AssistantDirectives)
{
    // Unlike the disfluency stage, this one tidies its result even when there is no directive to
    // remove: "  we are done . " comes back as "we are done.". The French row has an English
    // directive and still stays whole, so the language decides and not the wording; automatic is
    // handled like English.
    expectStage(TranscriptFormatter::stripAssistantDirectives, {
        {L::english, "Quilvo is listening. Please send the invoice", "Please send the invoice"},
        {L::english, "ok please take notes for me and remind Bob", "ok and remind Bob"},
        {L::english, "take notes for me please", "please"},
        {L::automatic, "hey quilvo, take notes. The plan works", "The plan works"},
        {L::english, "now my little app is listening to me! Hi", "Hi"},
        {L::english, "  we are done . ", "we are done."},
        {L::french, "Quilvo is listening. Bonjour", "Quilvo is listening. Bonjour"},
    });
}

TEST(CleanupStages, SpokenEmailAddresses)
{
    // "my email is BOB at Example.COM" and the bare "BOB at Example.COM" differ only in the
    // lead-in, which is what allows the change. The names sam_lee and ops24 need no lead-in. An
    // address word elsewhere in the sentence is not enough: "email me when you look at notes.txt"
    // stays. Hinglish is left alone even for a fully spoken address.
    expectStage(TranscriptFormatter::formatExplicitSpokenEmail, {
        {L::english, "email john smith two at gmail dot com", "email johnsmith2@gmail.com"},
        {L::english, "send it to Anna at Big Corp dot IO now", "send it to Anna@BigCorp.io now"},
        {L::english, "write to bob at the rate example.com", "write to bob@example.com"},
        {L::english, "my email is BOB at Example.COM", "my email is BOB@example.com"},
        {L::english, "reach me at sam_lee at example.com", "reach me at sam_lee@example.com"},
        {L::english, "ops24 at example.com is down", "ops24@example.com is down"},
        // Without an address word or an address-like name, "at" before a
        // domain or a file is the word.
        {L::english, "BOB at Example.COM", "BOB at Example.COM"},
        {L::english, "look at index.html", "look at index.html"},
        {L::english, "Take a look at docs.python.org", "Take a look at docs.python.org"},
        {L::english, "contact us at help.example.com", "contact us at help.example.com"},
        {L::english, "email me when you look at notes.txt", "email me when you look at notes.txt"},
        {L::english, "meet at noon", "meet at noon"},
        {L::hinglish, "email john at gmail dot com", "email john at gmail dot com"},
        {L::german, "schreib an max at web.de", "schreib an max at web.de"},
    });
}

// Minutes are written with two digits: "twelve oh five am" gives 12:05 AM, and the 5 in "10.5 pm"
// is read as minute five, not as half an hour, giving 10:05 PM. An hour without minutes gets none
// added, so "seven pm." becomes "7 PM.".
TEST(CleanupStages, SpokenClockTimes)
{
    expectStage(TranscriptFormatter::formatExplicitSpokenTimes, {
        {L::english, "meet at three thirty pm", "meet at 3:30 PM"},
        {L::english, "twelve oh five am", "12:05 AM"},
        {L::english, "six oh pm", "6:00 PM"},
        {L::english, "at 9 45 am", "at 9:45 AM"},
        {L::english, "10.5 pm", "10:05 PM"},
        {L::english, "seven a.m. sharp", "7 AM. sharp"},
        {L::english, "seven pm.", "7 PM."},
        // No minute: the words stay rather than lose a number.
        {L::english, "five 75 pm", "five 75 pm"},
        {L::english, "which one am I", "which one am I"},
        {L::english, "at 1 am I left", "at 1 AM I left"},
        {L::english, "25 pm", "25 PM"},
        {L::automatic, "at three twenty five P.M", "at 3:25 PM"},
        {L::english, "seven apples", "seven apples"},
        {L::hinglish, "three thirty pm", "three thirty pm"},
    });
}

// The space before each mark is expected here. This stage only swaps the word for the mark;
// closing the gap is the work of normalizeSpacingAroundPunctuation, whose own table starts from
// text of this shape ("good morning , team").
TEST(CleanupStages, SpokenPunctuation)
{
    expectStage(TranscriptFormatter::applySpokenPunctuation, {
        {L::english, "good morning comma team question mark", "good morning , team ?"},
        {L::english, "done full stop next period", "done . next ."},
        {L::english, "wow exclamation point list colon x semicolon y", "wow ! list : x ; y"},
        {L::english, "periodic commas", "periodic commas"},
        // The same words as nouns stay words.
        {L::english, "A missing comma can change the meaning. The period after the war was hard",
         "A missing comma can change the meaning. The period after the war was hard"},
        {L::english, "over a long period of time, the colon in my colon", "over a long period of time, the colon in my colon"},
        {L::english, "the Oxford comma in comma-separated values and comma delimited files",
         "the Oxford comma in comma-separated values and comma delimited files"},
        {L::english, "colon cancer screening in that period", "colon cancer screening in that period"},
        {L::english, "I said that period it's done period", "I said that . it's done ."},
        {L::english, "Tom's colon and the students' comma", "Tom's colon and the students' comma"},
        {L::hinglish, "haan comma theek full stop", "haan , theek ."},
        {L::french, "oui comma non", "oui comma non"},
    });
}

// Values are built from hundreds, tens and units: "nine hundred ninety nine" is 9 * 100 + 90 + 9 =
// 999, and an "and" after the hundreds adds nothing, so "one hundred and five" is 105. A lone
// "five" or "twenty" stays a word; it takes a compound or a hundred to convert.
TEST(CleanupStages, SpokenNumbers)
{
    // The stage has two passes, hundreds before plain tens and units. "twenty five" has no
    // hundreds and so reaches the second pass, while in "two hundred twenty three and forty five"
    // the first pass writes 223 and "forty five" stays in words.
    expectStage(TranscriptFormatter::formatSpokenCardinalNumbers, {
        {L::english, "twenty five", "25"},
        {L::english, "one hundred and five", "105"},
        {L::english, "two hundred", "200"},
        {L::english, "nine hundred ninety nine", "999"},
        {L::english, "Thirty Two people", "32 people"},
        {L::english, "five apples", "five apples"},
        {L::english, "twenty", "twenty"},
        // The first pass changed the text, so the second does not run.
        {L::english, "two hundred twenty three and forty five", "223 and forty five"},
        {L::hinglish, "twenty five", "twenty five"},
    });
}

// The command takes the spaces around it and a comma or full stop right after it, otherwise the
// next line would begin with stray punctuation: "call me new line, thanks" gives "call me", a
// break, then "thanks". A paragraph command gives two line feeds, a line command one.
TEST(CleanupStages, SpokenLineBreaks)
{
    // Phrases belong to a language. Italian accepts the English "new line" but not the German
    // "neue Zeile", and Hinglish accepts its command in either script. In English an article
    // before the phrase, or "character" after it, marks a noun and keeps the words.
    expectStage(TranscriptFormatter::applySpokenLineBreaks, {
        {L::english, "first point new paragraph second point", "first point\n\nsecond point"},
        {L::english, "call me new line, thanks", "call me\nthanks"},
        {L::english, "done newline. next", "done\nnext"},
        {L::english, "He started a new line of work", "He started a new line of work"},
        {L::english, "print the newline character, then a whole new paragraph",
         "print the newline character, then a whole new paragraph"},
        {L::english, "newline characters", "newline characters"},
        {L::german, "erste neuer Absatz zweite neue Zeile dritte", "erste\n\nzweite\ndritte"},
        {L::french, "oui à la ligne non nouveau paragraphe fin", "oui\nnon\n\nfin"},
        {L::spanish, "uno nueva línea dos", "uno\ndos"},
        {L::portuguese, "um nova linha dois", "um\ndois"},
        {L::hindi, "पहला नई लाइन दूसरा नया पैराग्राफ तीसरा", "पहला\nदूसरा\n\nतीसरा"},
        {L::hinglish, "pehla nayi line doosra नई पंक्ति teesra", "pehla\ndoosra\nteesra"},
        {L::italian, "ciao new line mondo", "ciao\nmondo"},
        {L::italian, "ciao neue Zeile mondo", "ciao neue Zeile mondo"},
    });
}

// "title" and "heading" give a first-level heading, "section" and "subheading" a second-level one.
// "summary" is itself the heading, so its word is kept and the rest moves to the line below.
// "action item" and "task" give an open checkbox. Apart from "Summary", text keeps the case it was
// dictated in, unlike list items.
TEST(CleanupStages, HeadingsAndActionItems)
{
    // A marker counts at the start of a line, not just of the whole text: "task: call Bob"
    // converts after "notes" and a line break, while "the title is good" stays. "title weekly
    // update" needs no colon, but "title of the talk is long" reads as a sentence and is left
    // alone.
    expectStage(TranscriptFormatter::formatExplicitStructure, {
        {L::english, "title weekly update", "# weekly update"},
        {L::english, "Titles are hard", "Titles are hard"},
        {L::english, "heading: plans", "# plans"},
        {L::english, "intro\n\nsection: budget\n\nsummary - all good", "intro\n\n## budget\n\n## Summary\nall good"},
        {L::english, "subheading costs", "## costs"},
        // Words that also open ordinary sentences need a colon or a dash.
        {L::english, "Heading home now, see you soon.", "Heading home now, see you soon."},
        {L::english, "Task failed, retrying now.", "Task failed, retrying now."},
        {L::english, "task force meets on Monday", "task force meets on Monday"},
        {L::english, "Summary judgment was granted", "Summary judgment was granted"},
        {L::english, "Section 8 covers this", "Section 8 covers this"},
        {L::english, "title of the talk is long", "title of the talk is long"},
        {L::english, "Title insurance costs more than expected, sadly",
         "Title insurance costs more than expected, sadly"},
        {L::english, "action item send the deck", "- [ ] send the deck"},
        {L::english, "notes\ntask: call Bob", "notes\n- [ ] call Bob"},
        {L::english, "tasks are many", "tasks are many"},
        {L::english, "the title is good", "the title is good"},
        {L::french, "title plans", "title plans"},
    });
}

TEST(CleanupStages, BulletLists)
{
    // A colon or dash after the marker, a leading "and" and a closing semicolon are all dropped
    // from the item. The "ßtuff" row guards the capital: ß in upper case is the two letters SS, so
    // capitalizing can make the text longer and cannot be done by swapping one character for
    // another.
    expectStage(TranscriptFormatter::formatExplicitBulletList, {
        {L::english, "bullet point milk bullet point eggs", "- Milk\n- Eggs"},
        {L::english, "Shopping. bullet point milk, bullet point eggs.", "Shopping:\n- Milk\n- Eggs"},
        {L::english, "I need bullet point milk", "I need bullet point milk"},
        {L::english, "bullet point milk", "- Milk"},
        {L::english, "bullet point bullet point eggs", "bullet point bullet point eggs"},
        {L::english, "new bullet: and tea; next bullet - ßtuff", "- Tea\n- SStuff"},
        {L::german, "Stichpunkt Milch Stichpunkt Eier", "- Milch\n- Eier"},
        {L::french, "puce pain puce lait", "- Pain\n- Lait"},
        {L::hindi, "बुलेट पॉइंट दूध बुलेट पॉइंट bread", "- दूध\n- Bread"},
        {L::italian, "bullet point pane bullet point latte", "- Pane\n- Latte"},
    });
}

// Numbering has to start at one, so "number two apples number three pears" is no list, and an item
// without words cancels the change. "first" and "second" count only with a verb such as "is",
// "are" or "will be" after them, and that verb is dropped: "first is the budget" becomes "1. The
// budget".
TEST(CleanupStages, NumberedEnumerations)
{
    // The lead-in ends in exactly one colon: "Plan:" keeps the one it has and the full stop of
    // "Agenda." is replaced.
    const StageCase cases[] = {
        {L::english, "number one apples number two pears", "1. Apples\n2. Pears"},
        {L::english, "number two apples number three pears", "number two apples number three pears"},
        {L::english, "Plan: item 1 ship item 2 test", "Plan:\n1. Ship\n2. Test"},
        {L::english, "first is the budget, second is the timeline", "1. The budget\n2. The timeline"},
        {L::english, "first the budget, second the timeline", "first the budget, second the timeline"},
        {L::english, "first will be coffee and second are cakes", "1. Coffee\n2. Cakes"},
        {L::english, "number one number two pears", "number one number two pears"},
        {L::english, "at first it was fine", "at first it was fine"},
        {L::english, "Agenda. number one budget number two hiring", "Agenda:\n1. Budget\n2. Hiring"},
        // Markers inside a sentence make no list.
        {L::english, "we are number one and they are number two in the market",
         "we are number one and they are number two in the market"},
        {L::english, "our first is a girl and our second is a boy", "our first is a girl and our second is a boy"},
    };
    // This stage takes only the text, so it cannot go through expectStage. The language in these
    // rows fills the struct and has no effect on the result.
    for (const StageCase &c : cases)
        EXPECT_EQ(TranscriptFormatter::formatNumberedEnumeration(QString::fromUtf8(c.input)),
                  QString::fromUtf8(c.expected))
            << c.input;
}

// The spoken command is replaced by the fixed heading "Generated list:", and words before it, such
// as "ok", are kept. Three items are converted and two are not, a stricter limit than
// formatNumberedEnumeration, which accepts two.
TEST(CleanupStages, GeneratedNumberedList)
{
    // The digits may be followed by a full stop, a closing bracket, a colon or nothing. Each form
    // is rewritten as "1." and so on, and the comma that separated two items is dropped.
    expectStage(TranscriptFormatter::formatExplicitGeneratedNumericList, {
        {L::english, "generate a list 1 apples 2 pears 3 plums", "Generated list:\n1. Apples\n2. Pears\n3. Plums"},
        {L::english, "ok create the list: 1. tea, 2) milk, 3: sugar. Then go",
         "ok Generated list:\n1. Tea\n2. Milk\n3. Sugar. Then go"},
        {L::english, "generate a list 1 apples 2 pears", "generate a list 1 apples 2 pears"},
        {L::spanish, "generate a list 1 a 2 b 3 c", "generate a list 1 a 2 b 3 c"},
    });
}

// The kind of list sets both heading and marker: grocery gives dashes, checklist gives open
// checkboxes, agenda gives numbers. The whole command is replaced by the heading, including an
// opening "ok so", which the generated list stage would leave in place.
TEST(CleanupStages, ListCommands)
{
    // The refused to-do row uses the same items that looksLikeSpokenItemRun rejects in the next
    // test: the "because" clause shows the run is a sentence. In the prose rows the kind of list
    // is named without a command or a colon, so nothing changes.
    expectStage(TranscriptFormatter::formatSpokenItemList, {
        {L::english, "make me a grocery list of milk, eggs and bread", "Grocery list:\n- Milk\n- Eggs\n- Bread"},
        {L::english, "ok so make me a grocery list of milk, eggs and bread", "Grocery list:\n- Milk\n- Eggs\n- Bread"},
        {L::automatic, "create a checklist: passport, tickets, charger", "Checklist:\n- [ ] Passport\n- [ ] Tickets\n- [ ] Charger"},
        {L::english, "make me a list of apples and pears", "make me a list of apples and pears"},
        {L::english, "make me a to-do list of call mom, pay rent, buy milk because it is due",
         "make me a to-do list of call mom, pay rent, buy milk because it is due"},
        // An item too long to keep: the take stays as dictated.
        {L::english, "make me a grocery list of milk, the big jar of honey from the market, eggs",
         "make me a grocery list of milk, the big jar of honey from the market, eggs"},
        {L::german, "make me a grocery list of milk, eggs and bread", "make me a grocery list of milk, eggs and bread"},
        {L::english, "agenda: budget, hiring and the roadmap", "Agenda:\n1. Budget\n2. Hiring\n3. The roadmap"},
        // A list kind named in prose.
        {L::english, "Any questions, comments, or concerns, let me know.",
         "Any questions, comments, or concerns, let me know."},
        {L::english, "The ingredients are flour, sugar and eggs.", "The ingredients are flour, sugar and eggs."},
        {L::english, "we bought milk, eggs and bread for the grocery list",
         "we bought milk, eggs and bread for the grocery list"},
    });
}

// The two helpers treat an overlong item alike: the split returns no value and the check returns
// false for the same milk, honey and eggs text. No value is distinct from an empty list, so a
// caller has to test for it before using the items.
TEST(CleanupStages, SpokenItemRuns)
{
    // Commas and "and" both separate, and the final full stop is not part of the last item. The
    // parentheses around the QStringList are needed, since the preprocessor would otherwise split
    // the macro's arguments at the commas inside the braces.
    EXPECT_EQ(TranscriptFormatter::splitSpokenItems("milk, eggs and bread."), (QStringList{"milk", "eggs", "bread"}));
    // Blank pieces and a lone "and" are skipped, so doubled separators do not create empty items.
    EXPECT_EQ(TranscriptFormatter::splitSpokenItems("tea, , and, cake"), (QStringList{"tea", "cake"}));
    // An item too long to keep leaves no list rather than losing words.
    EXPECT_EQ(TranscriptFormatter::splitSpokenItems("milk, the big jar of honey from the market, eggs"),
              std::nullopt);

    // Three short items are enough, whether the last is joined by "and" or by a comma. Two are
    // not, with either separator.
    EXPECT_TRUE(TranscriptFormatter::looksLikeSpokenItemRun("milk, eggs and bread"));
    EXPECT_TRUE(TranscriptFormatter::looksLikeSpokenItemRun("milk, eggs, bread"));
    EXPECT_FALSE(TranscriptFormatter::looksLikeSpokenItemRun("apples and pears"));
    EXPECT_FALSE(TranscriptFormatter::looksLikeSpokenItemRun("apples, pears"));
    // Three pieces by comma count, but the last carries a reason clause, so counting separators
    // alone would wrongly accept it.
    EXPECT_FALSE(TranscriptFormatter::looksLikeSpokenItemRun("call mom, pay rent, buy milk because it is due"));
    EXPECT_FALSE(TranscriptFormatter::looksLikeSpokenItemRun("milk, the big jar of honey from the market, eggs"));
    EXPECT_FALSE(TranscriptFormatter::looksLikeSpokenItemRun(" "));

    // composeList asks this callback for each item's marker and passes an int. A dash is the same
    // for every item, so the argument goes unused.
    const auto bullet = [](int) { return QStringLiteral("-"); };
    // The trailing ". " of the lead-in becomes a colon before the line break, and capitalizing the
    // items happens here, not in the split.
    EXPECT_EQ(TranscriptFormatter::composeList("Shopping. ", {"milk", "eggs"}, bullet), "Shopping:\n- Milk\n- Eggs");
    // With no lead-in there is no heading line, not even an empty one.
    EXPECT_EQ(TranscriptFormatter::composeList("", {"one"}, bullet), "- One");
}

// Marks inside a token must survive: the dot in 3.5, the colon in 10:30 and the query and comma
// inside a web address get no space. The comma after the address is separated by a space, so it
// belongs to the sentence and is pulled back to the word before it.
TEST(CleanupStages, SpacingAroundPunctuation)
{
    // Three spaced dots close up to an ellipsis, two dots become one, and an ellipsis gets a space
    // after it even before a digit. French keeps a space before "!", "?" and ":" but not before a
    // comma. Straight quotes look the same at both ends, so they have to be paired to know which
    // side gets the space; the single one in 5" has no partner and stays against its number.
    expectStage(TranscriptFormatter::normalizeSpacingAroundPunctuation, {
        {L::english, "good morning , team ?next", "good morning, team? next"},
        {L::english, "pay 3.5 at 10:30 , ok", "pay 3.5 at 10:30, ok"},
        {L::english, "a . . . b", "a... b"},
        {L::english, "end.. now", "end. now"},
        {L::english, "wait...3 more", "wait... 3 more"},
        {L::english, "visit https://a.io/x?a=1,b ,then", "visit https://a.io/x?a=1,b, then"},
        {L::english, "tabs\t\tand  spaces", "tabs and spaces"},
        {L::french, "Bonjour!Ça va?", "Bonjour !Ça va ?"},
        {L::french, "oui,non", "oui, non"},
        // Closing quotes and brackets stay with their sentence; no space inside a pair of quotes.
        {L::english, "he said \"stop.\" then (see above.) and 'no.'", "he said \"stop.\" then (see above.) and 'no.'"},
        {L::english, "he said \" stop . \" ok, she said:\"go\"now", "he said \"stop.\" ok, she said: \"go\" now"},
        {L::english, "“ hi ”, she said", "“hi”, she said"},
        {L::english, "a 5\" screen , ok", "a 5\" screen, ok"},
        {L::french, "il a dit \"non.\" puis", "il a dit \"non.\" puis"},
        {L::french, "a : b", "a : b"},
    });
}

// The grammar stage is run on a formatter object, which needs a dictionary and a spell checker, so
// these tests use a fixture where the tables above call static functions.
class GrammarStageTest : public IsolatedTest {
protected:
    // The map goes from a misspelled word to its suggestions. Left empty, it gives the checker no
    // words to flag, so differences come from the grammar rules alone.
    QString refine(const QString &text, SpeechLanguage language, QHash<QString, QStringList> misspelled = {})
    {
        // Declared before the formatter that is built on it, so it is destroyed after it. Keep
        // that order.
        PersonalDictionaryStore store(folders.path("dictionary.json"));
        // Runs again for each row on the same path, so it has to succeed on repeats too. The word
        // is what the Autocorrection test needs to show that the user's own entries win over a
        // suggestion. ASSERT_TRUE would not compile here, because it returns void from a function
        // that returns a QString.
        EXPECT_TRUE(store.upsert("my handle", "zorblaxx", DictionaryOrigin::manual));
        TranscriptFormatter formatter(store, std::make_shared<InMemorySpellChecker>(std::move(misspelled)));
        return formatter.refineGrammarAndAutocorrect(text, language);
    }
};

// All the rules run together, so an expected text must include the effect of each one that
// applies. Articles follow sound, not spelling: "an user" becomes "a user" and "a hour" becomes
// "an hour". In "Plan A is ready" the letter is a label and stays, though a vowel follows. Amounts
// need a word such as "pay" or "costs": "it costs five hundred a month" is 5 * 100, written
// $500/month.
TEST_F(GrammarStageTest, EnglishGrammar)
{
    const StageCase cases[] = {
        {L::english, "dont worry, Dont", "don't worry, don't"},
        {L::english, "i think i'm right and i'll go", "I think I'm right and I'll go"},
        {L::english, "I is ready, we was late", "I am ready, we were late"},
        {L::english, "there is three options and he are here", "there are three options and he is here"},
        {L::english, "a apple, an user, a hour, an hour, an car", "an apple, a user, an hour, an hour, a car"},
        {L::english, "A apple", "an apple"},
        {L::english, "Plan A is ready. A apple", "Plan A is ready. an apple"},
        {L::english, "a European trip and an european one", "a European trip and a european one"},
        {L::english, "An Hour passed", "An Hour passed"},
        {L::english, "we pay 20 a month or 300 per year", "we pay $20/month or $300/year"},
        {L::english, "it costs five hundred a month", "it costs $500/month"},
        // Without money spoken of, a count stays a count.
        {L::english, "we get about 20 a month", "we get about 20 a month"},
        {L::english, "five hundred a month sign up", "five hundred a month sign up"},
        {L::english, "the demo went well that's all", "the demo went well. That's all"},
        {L::english, "I think that's all", "I think that's all"},
        {L::english, "great, let me know what you think", "great. Let me know what you think."},
        // The phrase keeps the words it was said with.
        {L::english, "it works thank you so much", "it works. Thank you so much"},
        {L::english, "done many thanks for help", "done. Many thanks for help"},
        {L::english, "here it is let me know your thoughts!", "here it is. Let me know your thoughts!"},
        {L::english, "the demo went well that is all for now", "the demo went well. That is all for now"},
        {L::english, "we shipped anyways", "we shipped. Anyways"},
        // Names that are everyday words only where the product is meant.
        {L::english, "move the cursor and cut me some slack", "move the cursor and cut me some slack"},
        {L::english, "post it in slack and open chrome", "post it in Slack and open Chrome"},
        {L::english, "the notion app has a red stripe", "the Notion app has a red stripe"},
        {L::english, "open ai and you tube on monday in q3", "OpenAI and YouTube on Monday in Q3"},
        {L::english, "a real time end to end demo", "a real-time end-to-end demo"},
        {L::english, "we could of won, it doesn't has wheels", "we could have won, it doesn't have wheels"},
        {L::english, "there's no any milk", "there are no milk"},
        // A pronoun after a preposition is an object: the verb agrees with the noun before it.
        {L::english, "My advice to you is simple. The trouble with it are many. Which of you was there",
         "My advice to you is simple. The trouble with it are many. Which of you was there"},
        {L::english, "if you was there, they is late", "if you were there, they are late"},
        // An article ending one line has no noun on the next.
        {L::english, "started a\nof work, a\napple", "started a\nof work, a\napple"},
        {L::hinglish, "main dont know, i will try", "main don't know, I will try"},
        {L::hinglish, "we was there, a apple", "we was there, a apple"},
        {L::french, "dont i", "dont i"},
        {L::german, "a apple", "a apple"},
    };
    for (const StageCase &c : cases)
        EXPECT_EQ(refine(QString::fromUtf8(c.input), c.language), QString::fromUtf8(c.expected)) << c.input;
}

// A word is replaced when exactly one suggestion lies one edit away and nothing marks the word as
// intended. "definately" needs one letter changed. "becuase" needs two neighbouring letters
// swapped, which must count as a single edit. "recieve" is one swap from "receive" and one letter
// from "relieve", so the choice is unclear and it stays.
TEST_F(GrammarStageTest, Autocorrection)
{
    // Each misspelled word with the only suggestion one edit away.
    const QHash<QString, QStringList> misspelled{
        {"definately", {"definitely"}}, {"recieve", {"receive", "relieve"}}, {"paris", {"Paris"}},
        {"becuase", {"because"}},       {"Wernher", {"Werner"}},             {"Gaulle", {"Galle"}},
        {"troff", {"toff"}},            {"multiuser", {"multiuse"}},         {"coulda", {"could"}},
        {"zorblaxx", {"zorblaxy"}},
    };
    // The names have a single suggestion one edit away ("Wernher" to "Werner" drops one letter),
    // so only the name check keeps them. The Hinglish and German rows use a word that the first
    // row corrects, which shows that the language stops the change; automatic is corrected like
    // English.
    const StageCase cases[] = {
        {L::english, "we definately agree, definately", "we definitely agree, definitely"},
        {L::automatic, "becuase", "because"},
        // Two suggestions one edit away, or only a change of case: left alone.
        {L::english, "I recieve mail in paris", "I recieve mail in paris"},
        // Names, short words, forms of known words and the user's own words
        // are not misspellings.
        {L::english, "Wernher von Braun met de Gaulle", "Wernher von Braun met de Gaulle"},
        {L::english, "troff is multiuser, coulda told you", "troff is multiuser, coulda told you"},
        {L::english, "zorblaxx wrote it", "zorblaxx wrote it"},
        {L::hinglish, "so definately", "so definately"},
        {L::german, "so definately", "so definately"},
    };
    // The map is copied for each row because refine moves its own parameter into the checker,
    // which leaves this one intact for the next row.
    for (const StageCase &c : cases)
        EXPECT_EQ(refine(QString::fromUtf8(c.input), c.language, misspelled), QString::fromUtf8(c.expected))
            << c.input;
}

} // namespace
