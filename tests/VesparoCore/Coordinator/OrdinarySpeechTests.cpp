// Ordinary sentences, said into a generic, an e-mail and a chat
// application through a take's whole text path, arrive with the words that
// were said. Only casing, punctuation, the fillers "um" and "uh" and the
// written form of dictated numbers may change; no list, heading or question
// is made of a statement.

#include "TakeTextRig.h"

#include "TextProcessing/EnglishSpelling.h"

#include <QRegularExpression>

static void PrintTo(EnglishSpellingVariantCase spelling, std::ostream *os)
{
    *os << EnglishSpellingVariant(spelling).rawValue().toStdString();
}

namespace {

struct Sentence {
    // As the recogniser writes it.
    const char *said;
    // The words that arrive when a dictated number or time takes its
    // written form; null when they are the words said.
    const char *arrives = nullptr;
};

// Add rows where they fit; each group is ordinary speech that a rule of the
// cleanup, the dictionary or the restyle could mistake for something else.
const Sentence kSentences[] = {
    // Apologies and "sorry".
    {"We were sorry to see him go."},
    {"Sorry, I missed your call."},
    {"I'm sorry to hear that."},
    {"Sorry about the delay, the train was late."},
    {"Sorry for the late reply."},
    {"Sorry I'm late, traffic was terrible."},
    {"We are sorry you were affected by the outage."},
    {"So sorry, I forgot to reply to your message."},
    {"I feel sorry for the new team."},
    {"Tell Sam I'm sorry."},
    {"Sorry, wrong chat."},
    {"She said sorry twice."},
    {"No, sorry, I can't make it tonight."},
    {"I can't make it, sorry, I have a dentist appointment."},
    {"Thanks Nora, sorry we missed you yesterday."},
    {"Sorry to bother you, but is the report ready?"},
    {"We are really sorry for the confusion."},
    {"He was sorry that he missed the party."},

    // "wait".
    {"There is no wait time at the clinic."},
    {"Wait, what did you say?"},
    {"I can't wait to see you."},
    {"Please wait for me at the entrance."},
    {"We had to wait 20 minutes for the bus."},
    {"The wait list is long this month."},
    {"No wait, that's fine."},
    {"I'll wait here until you're done."},
    {"Good things come to those who wait."},
    {"Hold on, wait a second, I need my keys."},
    {"There was no wait at the bakery today."},

    // "I meant" and "scratch that".
    {"That's what I meant to say."},
    {"I meant what I said."},
    {"I meant to call you yesterday."},
    {"I said what I meant and I meant what I said."},
    {"Is that what you meant?"},
    {"The cat will scratch that chair."},
    {"I need to scratch that off my list."},
    {"Please don't scratch that."},
    {"Try not to scratch that."},

    // Prose that holds a list word.
    {"Any questions, comments, or concerns, let me know."},
    {"The ingredients are flour, sugar and eggs."},
    {"The agenda is budget, hiring and the roadmap."},
    {"Our chores today are laundry, dishes and vacuuming."},
    {"My to-do list is getting long, but I'll manage."},
    {"She keeps a packing list, a shopping list and a wish list."},
    {"I have questions about the budget, the timeline and the hiring plan."},
    {"Questions, comments and feedback are welcome."},
    {"We bought milk, eggs and bread for the grocery list."},
    {"The checklist has ten items, three are done."},
    {"Make sure the errands get done, the car, the bank and the post office."},
    {"I wrote the questions down, the answers too, and sent them."},
    {"Let me make a list of options, pros and cons for tomorrow."},

    // Heading, title, task, summary and section words in prose.
    {"Heading home now, see you soon."},
    {"Heading out for lunch."},
    {"Heading into the meeting now."},
    {"We are heading to the airport at 6."},
    {"The heading on page two is wrong."},
    {"Task failed, retrying now."},
    {"Task force meets on Monday."},
    {"The task is done."},
    {"Task manager says the app is frozen."},
    {"Summary judgment was granted yesterday."},
    {"Section 8 of the contract covers this."},
    {"The title of the talk is on the slide."},
    {"Subheadings make long documents easier to read."},
    {"Action items are in the shared doc."},
    {"Heading back to the office after lunch."},

    // "at" before a domain, a file or a place.
    {"Take a look at docs.python.org for the details."},
    {"The slides are at example.com/slides if you need them."},
    {"Look at index.html before you change it."},
    {"Meet me at the station at 5."},
    {"I'm at home today."},
    {"The notes are at notes.txt in the shared folder."},
    {"We met at google.com's office in Dublin."},
    {"She works at acme.io now."},
    {"Check the logs at build.log first."},
    {"The docs live at wiki.internal.example now."},
    {"I'm looking at readme.md right now."},

    // Product words that are also common words.
    {"Cut me some slack, it's my first week."},
    {"Move the cursor to the end of the line."},
    {"I have no notion of what happened."},
    {"The shirt has a red stripe."},
    {"The bumper is made of chrome."},
    {"Post it in Slack when you're done."},
    {"I'll share the doc on Notion."},
    {"Open it in Chrome and refresh."},
    {"We went on a safari last year."},
    {"The rope went slack."},
    {"Let's use GitHub for the code."},
    {"The payment went through Stripe."},

    // Names.
    {"Tell Sarah the report is ready."},
    {"Anna and Tom are joining us for dinner."},
    {"Ask David about the budget."},
    {"Call Sam, Nora and Tom tonight."},
    {"Emma sent the invoice to Paul."},
    {"Maria said the meeting moved."},
    {"Kevin and Linda are out on Friday."},
    {"John, can you review this today?"},

    // Numbers, times and amounts.
    {"I have 3 kids."},
    {"We need 2 more chairs."},
    {"The meeting is at 4."},
    {"She is twenty five years old.", "She is 25 years old."},
    {"It costs 20 dollars."},
    {"We get about 20 a month."},
    {"We see 30 patients a week and 20 a month at home."},
    {"Room 12 is on the second floor."},
    {"Call me at five."},
    {"See you at 10:30."},
    {"The train leaves at seven fifteen pm.", "The train leaves at 7:15 pm."},
    {"Which one am I supposed to take?"},
    {"Set the timer to five 75 pm."},
    {"I ran 5 kilometers in 30 minutes."},
    {"The score was 3 to 1."},
    {"Version 2.5 is out."},
    {"The budget is $1,200 this quarter."},
    {"We grew 15% in Q3."},
    {"Only 1 in 10 people replied."},
    {"We have one hundred and five guests.", "We have 105 guests."},
    {"Pick 2 or 3 options."},
    {"The bus comes at 8 am."},
    {"I wake up at six every day."},

    // Conversation.
    {"How was your weekend?"},
    {"I'll be there in ten minutes."},
    {"Can you pick up the kids after school?"},
    {"Dinner is ready."},
    {"Let's meet for coffee tomorrow morning."},
    {"I left my umbrella at the office."},
    {"Don't forget to water the plants."},
    {"The weather is lovely today."},
    {"Um, I think we should go."},
    {"I think, uh, the store closes at nine."},
    {"We should leave early to avoid traffic."},
    {"The kids loved the movie."},
    {"It was a long day."},
    {"Happy birthday, have a great day!"},

    // E-mail.
    {"Hi Sam, the report is attached."},
    {"Please find the invoice attached."},
    {"I hope this email finds you well."},
    {"Could you send me the latest figures by Friday?"},
    {"The contract needs one more signature."},
    {"Best regards, Anna"},
    {"Thanks for your help with the launch."},
    {"I will follow up next week."},
    {"We look forward to working with you."},
    {"The meeting has been moved to Thursday."},
    {"Attached are the slides from today."},
    {"Let me know if you have any questions."},
    {"It works now thank you so much."},
    {"The demo went well that is all for now."},
    {"Here is the draft let me know your thoughts."},

    // Work chat.
    {"The build is green."},
    {"the build is green"},
    {"the deploy is done"},
    {"it is ready for review"},
    {"we are on our way"},
    {"Tell them we are on our way."},
    {"The tests are passing now."},
    {"I pushed the fix to main."},
    {"The server is down again."},
    {"Standup is in five minutes."},
    {"I'll review the pull request after lunch."},
    {"The release is blocked on the migration."},
    {"Can someone restart the staging server?"},
    {"Looks good to me, merging now."},

    // Notes.
    {"Buy milk on the way home."},
    {"Remember to renew the passport."},
    {"Ideas for the trip, visit the museum and the old town."},
    {"Book the dentist for next month."},
    {"Read chapter four before Monday."},
    {"The garden needs more sun."},
};

// Everyday words that fillers, punctuation words, line breaks, grammar
// rules, autocorrection and the spelling setting could take for something
// else. Said under each English spelling; the spelling's own word pairs
// (colour and color) are the only change allowed.
const Sentence kEverydayWords[] = {
    // Fillers that are part of the clause.
    {"Do you know the difference between education and experience?"},
    {"I mean it when I say you did a great job."},
    {"Well, it's hard for a mere man to believe that woman doesn't have equal ability."},
    {"There is no milk left, so I'll pick some up on the way home."},
    {"Yeah, there are more important things in life than money."},
    {"Okay, that sounds good to me."},
    {"Do you know where the keys are?"},
    {"I know you know the answer."},
    {"You know the drill."},
    {"You know what, let's just order pizza."},
    {"What I mean is that we need more time."},
    {"It was late, so we took a taxi."},
    {"So far, so good."},
    {"The well in the garden is dry."},
    {"We closed the quarter. Well, I'm glad it's over."},

    // Words said twice on purpose, and words that only start the same.
    {"Death is life's way of telling you you've been fired."},
    {"I told you you would love it."},
    {"Thank you, you made my day."},
    {"I love it, it makes me happy."},
    {"I think that that is the best plan."},
    {"We had had enough by then."},
    {"I'm so so sorry about your loss."},

    // Punctuation and line-break words used as nouns.
    {"A missing comma can change the meaning of a sentence."},
    {"The period after the war was hard for my grandparents."},
    {"He started a new line of work."},
    {"Put a comma after the greeting."},
    {"Is there a question mark at the end?"},
    {"She came to a full stop at the light."},
    {"The colon is part of the large intestine."},
    {"It was a difficult period in our lives."},
    {"The trial period ends on Friday."},
    {"Over a period of two years, prices doubled."},
    {"My period started today."},
    {"Use a semicolon to join the clauses."},
    {"The Oxford comma is optional."},
    {"We are launching a new line of shoes."},
    {"The newline character ends each row."},
    {"Start a new paragraph after the quote."},

    // Grammar across a prepositional phrase.
    {"My advice to you is to get some sleep."},
    {"A letter to you was in the mail."},
    {"Which of you is coming tonight?"},
    {"The problem with you is that you never listen."},

    // Names, rare words and word forms the dictionaries lack.
    {"Wernher von Braun built rockets."},
    {"Charles de Gaulle led France."},
    {"Euell Gibbons wrote about wild food."},
    {"We typeset the manual with troff."},
    {"It is a multiuser system."},
    {"The server has two Intel CPUs."},
    {"I coulda been a contender."},
    {"Sanjay and Priyanka are visiting next week."},
    {"We use kubectl and nginx at work."},
    {"The recipe calls for gochujang."},
    {"My grandma makes pierogi and churros."},
    {"The doctor ordered bloodwork."},
    {"Gonna grab lunch, wanna come?"},
    {"I dunno, maybe tomorrow."},

    // Spellings of one variant or the other.
    {"The neighbour showed good judgement and took no offence."},
    {"The neighbor showed good judgment and took no offense."},
    {"My favourite colour is grey."},
    {"My favorite color is gray."},
    {"We organised the programme at the centre."},
    {"The travelling salesman cancelled his licence."},
    {"Analyse the catalogue before the meeting."},
    {"I apologise for the behaviour of my dog."},
    {"The theatre was full of colourful jewellery."},

    // Quotes.
    {"She said \"I'll be there at noon.\" Then she hung up."},
    {"The sign read \"closed for the holidays.\""},
    {"He asked, \"Is it ready?\""},
};

// Lower-cased words (letters and digits, joined inside by ' . : , / and no
// other mark), without the fillers that may go.
QStringList wordsOf(const QString &text)
{
    static const QRegularExpression word(QStringLiteral(R"([\p{L}\p{N}]+(?:['’.:,/][\p{L}\p{N}]+)*)"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression filler(QStringLiteral("^(?:u+m+|u+h+)$"));
    QStringList words;
    for (auto it = word.globalMatch(text.toLower()); it.hasNext();) {
        QString w = it.next().captured();
        w.replace(QChar(0x2019), QLatin1Char('\''));
        if (!filler.match(w).hasMatch())
            words << w;
    }
    return words;
}

// A line that starts as a heading or a list item.
bool hasStructure(const QString &text)
{
    static const QRegularExpression marker(QStringLiteral(R"((?m)^\s*(?:#+\s|[-*•]\s|\d+[.)]\s))"));
    return marker.match(text).hasMatch();
}

// Whether each quote stands apart from its neighbours as it did when said.
QList<std::pair<bool, bool>> quoteSpacing(const QString &text)
{
    QList<std::pair<bool, bool>> spacing;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!QStringView(u"\"“”").contains(text.at(i)))
            continue;
        spacing.append({i == 0 || text.at(i - 1).isSpace(), i + 1 == text.size() || text.at(i + 1).isSpace()});
    }
    return spacing;
}

// Says the sentence into the target with the rig's settings: its words
// arrive as said (the spelling's own word pairs aside), with no list,
// heading or question made of them and its quotes where they were.
void expectArrivesAsSaid(TakeTextRig &rig, const TakeTarget &target, const Sentence &sentence,
                         EnglishSpellingVariant spelling)
{
    const QString said = QString::fromUtf8(sentence.said);
    const QString arrived = rig.take(said, target);
    const QString expected = EnglishSpelling::apply(sentence.arrives ? QString::fromUtf8(sentence.arrives) : said,
                                                    spelling, SpeechLanguage::english);
    QStringList faults;
    if (wordsOf(arrived) != wordsOf(expected))
        faults << QStringLiteral("other words");
    if (hasStructure(arrived))
        faults << QStringLiteral("made a list or heading");
    if (!said.contains(u'?') && arrived.contains(u'?'))
        faults << QStringLiteral("made a question");
    if (quoteSpacing(arrived) != quoteSpacing(said))
        faults << QStringLiteral("moved a quote");
    if (faults.isEmpty())
        return;
    ADD_FAILURE() << faults.join(QStringLiteral(", ")).toStdString() << "\nsaid:    " << sentence.said
                  << "\narrived: " << arrived.toStdString();
}

class OrdinarySpeechTest : public ::testing::TestWithParam<TakeTarget> {};

TEST_P(OrdinarySpeechTest, ArrivesWithTheWordsThatWereSaid)
{
    TakeTextRig rig;
    const TakeTarget target = GetParam();
    for (const Sentence &sentence : kSentences)
        expectArrivesAsSaid(rig, target, sentence, EnglishSpellingVariant::us);
    // Nothing said above taught the dictionary anything.
    EXPECT_TRUE(rig.dictionary().entries().isEmpty());
}

// What really is a command, a list, a correction, an address or a
// dictated number still acts, in every application.
TEST_P(OrdinarySpeechTest, CommandsStillAct)
{
    struct Command {
        const char *said;
        // Into an application without a style.
        const char *plain;
        // Styled for e-mail and chat; null when the same as `plain`.
        const char *styled = nullptr;
    };
    const Command commands[] = {
        {"make me a grocery list of milk, eggs and bread", "Grocery list:\n- Milk\n- Eggs\n- Bread"},
        {"ok so make me a grocery list of milk, eggs and bread", "Grocery list:\n- Milk\n- Eggs\n- Bread"},
        {"agenda: budget, hiring and the roadmap", "Agenda:\n1. Budget\n2. Hiring\n3. The roadmap"},
        {"bullet point milk bullet point eggs bullet point bread", "- Milk\n- Eggs\n- Bread"},
        {"Agenda for today. Number one, budget. Number two, hiring.", "Agenda for today:\n1. Budget\n2. Hiring"},
        {"title weekly update new paragraph all good", "# Weekly update\n\nAll good", "# Weekly update\n\nAll good."},
        {"action item send the deck", "- [ ] Send the deck"},
        {"task: call the bank", "- [ ] Call the bank"},
        {"the meeting is at 3 no wait 4", "The meeting is at 4", "The meeting is at 4."},
        {"Call Sam, no sorry, Nora.", "Call Nora."},
        {"Meet me on Monday, sorry, on Tuesday.", "Meet me on Tuesday."},
        {"Buy milk, eggs. Scratch that.", "Buy milk,", "Buy milk."},
        {"email john smith two at gmail dot com", "Email johnsmith2@gmail.com", "Email johnsmith2@gmail.com."},
        {"My email is sam at example.com", "My email is sam@example.com", "My email is sam@example.com."},
        {"meet at three thirty pm", "Meet at 3:30 PM", "Meet at 3:30 PM."},
        {"we pay 20 a month", "We pay $20/month", "We pay $20/month."},
        {"post it in slack", "Post it in Slack", "Post it in Slack."},
    };
    TakeTextRig rig;
    const TakeTarget target = GetParam();
    const bool styled = target.context != WritingContext::unknown;
    for (const Command &command : commands) {
        const char *expected = styled && command.styled ? command.styled : command.plain;
        EXPECT_EQ(rig.take(QString::fromUtf8(command.said), target), QString::fromUtf8(expected)) << command.said;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, OrdinarySpeechTest,
                         ::testing::Values(TakeTarget::generic(), TakeTarget::email(), TakeTarget::workChat()),
                         [](const ::testing::TestParamInfo<TakeTarget> &info) { return info.param.name; });

// The everyday words under each English spelling, and every sentence above
// under British spelling too (the test above says them under American).
class EnglishSpellingSpeechTest
    : public ::testing::TestWithParam<std::tuple<TakeTarget, EnglishSpellingVariantCase>> {};

TEST_P(EnglishSpellingSpeechTest, ArrivesWithTheWordsThatWereSaid)
{
    TakeTextRig rig;
    const auto [target, variant] = GetParam();
    const EnglishSpellingVariant spelling(variant);
    rig.settings().setEnglishSpelling(spelling);
    QList<Sentence> sentences(std::begin(kEverydayWords), std::end(kEverydayWords));
    if (spelling == EnglishSpellingVariant::uk)
        sentences.append(QList<Sentence>(std::begin(kSentences), std::end(kSentences)));
    for (const Sentence &sentence : std::as_const(sentences))
        expectArrivesAsSaid(rig, target, sentence, spelling);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, EnglishSpellingSpeechTest,
    ::testing::Combine(::testing::Values(TakeTarget::generic(), TakeTarget::email(), TakeTarget::workChat()),
                       ::testing::Values(EnglishSpellingVariantCase::us, EnglishSpellingVariantCase::uk,
                                         EnglishSpellingVariantCase::canada)),
    [](const ::testing::TestParamInfo<std::tuple<TakeTarget, EnglishSpellingVariantCase>> &info) {
        return std::string(std::get<0>(info.param).name) + "_"
            + EnglishSpellingVariant(std::get<1>(info.param)).rawValue().toStdString();
    });

} // namespace
