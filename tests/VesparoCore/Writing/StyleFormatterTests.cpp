/*
 * Runs the assistant's deterministic cleaning over short dictated texts and compares the whole
 * result, spaces and line breaks included. Most tests hold a table of style, input and expected
 * text and hand each row to one shared check, so a further case needs only a further row. The rows
 * are literals and share nothing with each other, so their order has no meaning.
 */
#include "Writing/LocalWritingAssistant.h"
#include "WritingTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The style belongs to the case because one text comes out differently in each: a message keeps
// "Hey sam," on the line, an email sets the greeting apart. The pointers refer to string literals,
// which live as long as the program.
struct FormatCase {
    LocalWritingStyle style;
    const char *input;
    const char *expected;
};

// EXPECT rather than ASSERT lets the rows after a failing one still run. Every row fails at this
// same place, so the style and the input are printed to tell which one it was.
void expectFormatted(const FormatCase &c)
{
    EXPECT_EQ(LocalWritingAssistant::deterministicClean(QString::fromUtf8(c.input), c.style),
              QString::fromUtf8(c.expected))
        << c.style.rawValue().toStdString() << ": " << c.input;
}

TEST(StyleFormatter, SentencesArePunctuatedAndSplitAtCues)
{
    const FormatCase cases[] = {
        {LocalWritingStyle::plain, "good morning how are you", "Good morning how are you?"},
        {LocalWritingStyle::plain, "send the file", "Send the file."},
        {LocalWritingStyle::plain, "can we meet tomorrow", "Can we meet tomorrow?"},
        // A finished sentence is left exactly as it is.
        {LocalWritingStyle::plain, "fine then. ok", "fine then. Ok."},
        // "thanks" starts a new piece; a sentence asks only when it is built
        // as a question.
        {LocalWritingStyle::plain, "i will send it thanks for waiting", "I will send it. Thanks for waiting."},
        {LocalWritingStyle::work, "the build is green", "The build is green."},
        {LocalWritingStyle::work, "is the build green", "Is the build green?"},
        {LocalWritingStyle::message, "what time is it", "What time is it?"},
        {LocalWritingStyle::message, "what I need is coffee", "What I need is coffee."},
        {LocalWritingStyle::message, "do it now", "Do it now."},
        {LocalWritingStyle::message, "do you have it", "Do you have it?"},
        {LocalWritingStyle::work, "it is ready and we are done", "It is ready and we are done."},
        {LocalWritingStyle::message, "buy milk,", "Buy milk."},
        {LocalWritingStyle::message, "hey sam i need it", "Hey sam, i need it."},
        {LocalWritingStyle::work, "send the deck also", "Send the deck."},
        {LocalWritingStyle::prompt, "  write \t a   poem  ", "Write a poem."},
    };
    for (const FormatCase &c : cases)
        expectFormatted(c);
}

TEST(StyleFormatter, BlankTextStaysEmptyInEveryStyle)
{
    // Going through allCases() covers a style added later too. For notes this also means that
    // blank text gets no heading.
    for (const LocalWritingStyle &style : LocalWritingStyle::allCases())
        EXPECT_EQ(LocalWritingAssistant::deterministicClean(QStringLiteral(" \n\t "), style), "") << style.rawValue().toStdString();
}

TEST(StyleFormatter, EmailsGetGreetingParagraphsAndSignOff)
{
    // The first row is cut into greeting, body, sign-off and name, and "john" is capitalised on a
    // line of its own. A sign-off without a name stays a sentence: "best regards" ends in a full
    // stop, not a comma.
    const FormatCase cases[] = {
        {LocalWritingStyle::email, "hey sam i need the report by friday thanks john",
         "Hey sam,\n\nI need the report by friday.\n\nThanks,\nJohn"},
        {LocalWritingStyle::email, "Hi Sam. The report is attached.", "Hi Sam,\n\nThe report is attached."},
        {LocalWritingStyle::email, "thanks", "Thanks."},
        {LocalWritingStyle::email, "the numbers are in. the slides are not. best regards",
         "The numbers are in.\n\nThe slides are not.\n\nBest regards."},
        {LocalWritingStyle::email, "hello team the build is green", "Hello team,\n\nThe build is green."},
    };
    for (const FormatCase &c : cases)
        expectFormatted(c);
}

TEST(StyleFormatter, DictatedLinesAndListsKeepTheirShape)
{
    // List lines get neither a capital nor a full stop ("- [ ] ship it"), while the plain line
    // above them does ("status" becomes "Status."). An email puts blank lines around a list,
    // except below a line that ends in a colon.
    const FormatCase cases[] = {
        {LocalWritingStyle::work, "Shopping:\n- Milk\n- Eggs\n- Bread", "Shopping:\n- Milk\n- Eggs\n- Bread"},
        {LocalWritingStyle::message, "first point\n\nsecond point", "First point.\n\nSecond point."},
        {LocalWritingStyle::work, "status\n- [ ] ship it\n1. test it", "Status.\n- [ ] ship it\n1. test it"},
        {LocalWritingStyle::email, "Agenda for today:\n1. Budget\n2. Hiring",
         "Agenda for today:\n1. Budget\n2. Hiring"},
        {LocalWritingStyle::email, "hi sam here is the plan\n- Milk\n- Eggs\nthanks anna",
         "Hi sam,\n\nHere is the plan.\n\n- Milk\n- Eggs\n\nThanks,\nAnna"},
        {LocalWritingStyle::email, "# Weekly update\nall good. more soon",
         "# Weekly update\n\nAll good.\n\nMore soon."},
        {LocalWritingStyle::work, "- [ ] send the deck", "- [ ] send the deck"},
    };
    for (const FormatCase &c : cases)
        expectFormatted(c);
}

TEST(StyleFormatter, AClosingQuoteStaysWithItsSentence)
{
    // The cut falls after the closing quote, not after the full stop inside it. In the message row
    // only the unfinished end changes, "fine" to "Fine."; the finished part keeps its small "he".
    const FormatCase cases[] = {
        {LocalWritingStyle::email, "Hi Sam. He said \"stop.\" Then he left.", "Hi Sam,\n\nHe said \"stop.\"\n\nThen he left."},
        {LocalWritingStyle::email, "Hi Sam. The note said \"back soon. \"", "Hi Sam,\n\nThe note said \"back soon.\""},
        {LocalWritingStyle::message, "he said \"go.\" ok (see above.) fine", "he said \"go.\" ok (see above.) Fine."},
    };
    for (const FormatCase &c : cases)
        expectFormatted(c);
}

TEST(StyleFormatter, NotesBecomeAHeadedList)
{
    const FormatCase cases[] = {
        {LocalWritingStyle::notes, "make me a grocery list of milk, eggs and bread",
         "Grocery list\n\n- Milk\n- Eggs\n- Bread"},
        {LocalWritingStyle::notes, "agenda budget, hiring, roadmap", "Agenda\n\n1. Budget\n2. Hiring\n3. Roadmap"},
        // One comma and no "and": one item.
        {LocalWritingStyle::notes, "packing list passport, charger", "Packing list\n\n- Passport, charger"},
        {LocalWritingStyle::notes, "apples, pears, plums", "List\n\n- Apples\n- Pears\n- Plums"},
        {LocalWritingStyle::notes, "call the new bank branch downtown, book flights, pay rent",
         "Notes\n\n- Call the new bank branch downtown\n- Book flights\n- Pay rent"},
        {LocalWritingStyle::notes, "the launch moved to monday", "Notes\n\n- The launch moved to monday"},
        // A list kind named in prose gives no heading and keeps every word.
        {LocalWritingStyle::notes, "the agenda is set. the meeting went well",
         "Notes\n\n- The agenda is set\n- The meeting went well"},
        // A piece too long to be an item: the sentence stays one whole item
        // rather than losing words.
        {LocalWritingStyle::notes, "we need milk, a very large box of cereal for the kids, and bread",
         "Notes\n\n- We need milk, a very large box of cereal for the kids, and bread"},
        // Talk to the application is not note content.
        {LocalWritingStyle::notes, "Quilvo is listening. take notes please. eggs, ham and jam",
         "List\n\n- Eggs\n- Ham\n- Jam"},
        {LocalWritingStyle::notes, "  Quilvo is listening.  ", "Quilvo is listening."},
    };
    for (const FormatCase &c : cases)
        expectFormatted(c);
}

TEST(StyleFormatter, StructuredNotesOnlyLoseMetaLinesAndExtraBlankLines)
{
    // Text that already has list markers gets no heading and no capitals. Three blank lines shrink
    // to one, and a meta line goes even behind a marker, but "Now Quilvo is listening" stays.
    const FormatCase cases[] = {
        {LocalWritingStyle::notes,
         "Shopping\n- [ ] take notes\n- milk\n\n\n\n- eggs\n- make me a grocery list\n",
         "Shopping\n- milk\n\n- eggs"},
        {LocalWritingStyle::notes, "Plan: 1. draft 2. review", "Plan: 1. draft 2. review"},
        {LocalWritingStyle::notes, "Now Quilvo is listening\n1) book room\n* Quilvo is listening to me",
         "Now Quilvo is listening\n1) book room"},
    };
    for (const FormatCase &c : cases)
        expectFormatted(c);
}

} // namespace
