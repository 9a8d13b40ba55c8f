/*
 * Checks how a spoken sentence is read as a request for a list, using tables of sentences and the
 * results they must give. The first test asks for the title, marker and content of the list, or
 * for no match at all. The second picks out sentences that are a bare command with no items after
 * it. The third takes the command and any label off the front and compares the words that stay.
 * Each row is a separate call, so rows can be added without regard to their order.
 */
#include "TextProcessing/SpokenListCatalog.h"

#include <gtest/gtest.h>

namespace {

using M = SpokenListMarker;

// No value in `expected` means the sentence asks for no list. That is different from a match with
// empty content, which is a list named without any items.
struct MatchCase {
    QString text;
    std::optional<SpokenListMatch> expected;
};

} // namespace

TEST(SpokenListCatalog, MatchFindsTheListKindAndItsContent)
{
    // A named kind is enough without items: «make a grocery list» matches with empty content,
    // while «make a list» names no kind and gives no match. The plain title «List» needs content
    // after it, as in «make me a list of apples and pears». The content stays one string, commas
    // and «and» included.
    const MatchCase cases[] = {
        {"make me a grocery list of milk, eggs and bread", SpokenListMatch{"Grocery list", M::bullet, "milk, eggs and bread"}},
        {"packing list for the trip: passport, charger", SpokenListMatch{"Packing list", M::bullet, "passport, charger"}},
        {"my to-do list call mom, pay rent", SpokenListMatch{"To-do", M::checkbox, "call mom, pay rent"}},
        {"My TO—DO LIST: call mom", SpokenListMatch{"To-do", M::checkbox, "call mom"}},
        {"please make me a list of apples and pears", SpokenListMatch{"List", M::bullet, "apples and pears"}},
        {"make a grocery list", SpokenListMatch{"Grocery list", M::bullet, ""}},
        {"  start a checklist with: tickets  ", SpokenListMatch{"Checklist", M::checkbox, "tickets"}},
        {"agenda for the meeting: budget, hiring", SpokenListMatch{"Agenda", M::numbered, "budget, hiring"}},
        {"questions list: pricing, timing", SpokenListMatch{"Questions", M::numbered, "pricing, timing"}},
        {"gift ideas for Notes for Monday: a book", SpokenListMatch{"Wishlist", M::bullet, "a book"}},
        {"ok so make me a grocery list of milk, eggs", SpokenListMatch{"Grocery list", M::bullet, "milk, eggs"}},
        {"Hey Quilvo, create a checklist", SpokenListMatch{"Checklist", M::checkbox, ""}},
        // Context words are whole words: «weekend» is not «week» + «end».
        {"packing list for the weekend: shoes", SpokenListMatch{"Packing list", M::bullet, "shoes"}},
        {"packing list: tripod, tent", SpokenListMatch{"Packing list", M::bullet, "tripod, tent"}},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"call me later", std::nullopt},
        {"make a list", std::nullopt},
        // A kind named in prose asks for no list.
        {"Any questions, comments, or concerns, let me know.", std::nullopt},
        {"The ingredients are flour, sugar and eggs.", std::nullopt},
        {"Our chores today are laundry, dishes and vacuuming.", std::nullopt},
        {"My to-do list is getting long, but I'll manage.", std::nullopt},
        {"Questions, comments and feedback are welcome.", std::nullopt},
        {"chores and errands: bank, post", std::nullopt},
        {"Agenda for today. Number one, budget. Number two, hiring.", std::nullopt},
        {"I need you to make me a grocery list of milk, eggs", std::nullopt},
    };
    for (const MatchCase &c : cases)
        EXPECT_EQ(SpokenListCatalog::match(c.text), c.expected) << c.text.toStdString();
}

TEST(SpokenListCatalog, CommandOnlySentences)
{
    // A greeting, a «please» or both may stand before the command, and neither case nor a closing
    // mark changes the answer.
    for (const char *yes : {"Make me a grocery list.", "hey quilvo, create a checklist", "Quilvo. please start a to do list!",
                            "create me a packing list", "create a wish list"}) {
        EXPECT_TRUE(SpokenListCatalog::isCommandOnlyListSentence(QString::fromUtf8(yes))) << yes;
    }
    // In order: items follow the command, no kind is named, there is no verb, the command does not
    // open the sentence, and there is no text.
    for (const char *no : {"make me a grocery list of milk", "make a list", "grocery list", "I make a grocery list",
                           ""}) {
        EXPECT_FALSE(SpokenListCatalog::isCommandOnlyListSentence(QString::fromUtf8(no))) << no;
    }
}

TEST(SpokenListCatalog, StripCuePrefixAndLeadingContext)
{
    // Labels can go one after another: «agenda: Notes for Monday: call Sam» loses both «agenda:»
    // and «Notes for Monday:». The label kept for its length has 44 characters, just over the
    // limit.
    const std::pair<const char *, const char *> cases[] = {
        {"please make me a shopping list with apples", "apples"},
        {"hey quilvo, make a to-do list: call Sam", "call Sam"},
        {"make me a list of: pears", "pears"},
        {"grocery list for the weekend - bread", "bread"},
        {"packing list for the trip: passport", "passport"},
        {"agenda: Notes for Monday: call Sam", "call Sam"},
        // After a list command, labels longer than 40 characters, or holding
        // a comma, stay.
        {"agenda: A label that goes on well beyond forty chars: item",
         "A label that goes on well beyond forty chars: item"},
        {"agenda: Milk, eggs: cheap", "Milk, eggs: cheap"},
        // Without a list command every word stays.
        {"Meeting: budget review", "Meeting: budget review"},
        {"The meeting went well", "The meeting went well"},
        {"  just some text ", "just some text"},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(SpokenListCatalog::stripCuePrefix(QString::fromUtf8(input)), QString::fromUtf8(expected)) << input;
}
