#pragma once

#include <QString>

#include <optional>

// How the items of a spoken list are marked when written.
enum class SpokenListMarker {
    bullet,   // "- "
    checkbox, // "- [ ] "
    numbered, // "1. ", "2. " …
};

// A list asked for in a transcript: its heading, its marker and the spoken
// text after the request (may be empty).
struct SpokenListMatch {
    QString title;
    SpokenListMarker marker = SpokenListMarker::bullet;
    QString body;
    friend bool operator==(const SpokenListMatch &, const SpokenListMatch &) = default;
};

// The kinds of list a user may ask for while dictating («grocery list»,
// «to-do list», «agenda» …) and the commands that introduce one («make me a
// grocery list of …», «hey quilvo, create a checklist»).
//
// Static and pure; the expressions are compiled once; any thread.
class SpokenListCatalog {
public:
    SpokenListCatalog() = delete;

    struct Spec {
        const char *title;
        const char *pattern; // a fragment, matched ignoring case
        SpokenListMarker marker;
    };
    static constexpr Spec specs[] = {
        {"Grocery list", "grocery\\s+list", SpokenListMarker::bullet},
        {"Shopping list", "shopping\\s+list", SpokenListMarker::bullet},
        {"To-do", "(?:to[\\s\\-–—]?do|todo|task)\\s+list", SpokenListMarker::checkbox},
        {"Checklist", "check[\\s-]?list", SpokenListMarker::checkbox},
        {"Packing list", "packing\\s+list", SpokenListMarker::bullet},
        {"Errands", "errands?(?:\\s+list)?", SpokenListMarker::bullet},
        {"Ingredients", "ingredients?(?:\\s+list)?", SpokenListMarker::bullet},
        {"Agenda", "agenda(?:\\s+list)?", SpokenListMarker::numbered},
        {"Chores", "chores?(?:\\s+list)?", SpokenListMarker::checkbox},
        {"Wishlist", "wish\\s*list|gift\\s+(?:list|ideas)", SpokenListMarker::bullet},
        {"Questions", "questions?(?:\\s+(?:list|to\\s+ask))?", SpokenListMarker::numbered},
    };

    // The title of a list asked for without a kind («make me a list of …»).
    static constexpr const char *genericTitle = "List";

    // The list the text asks for at its start, after openers such as «ok
    // so» or «hey quilvo»: a kind with a verb («make me a grocery list of
    // …»), a kind as a label followed by a colon or straight by the items
    // («my to-do list call mom, …»; not «the ingredients are …»), else a
    // generic «make a list of …» as `genericTitle`. None when the text does
    // not start with a list command: a kind named in prose asks for nothing.
    static std::optional<SpokenListMatch> match(const QString &text);

    // Whether the sentence is nothing but a command for a list of a named
    // kind («Make me a grocery list.»).
    static bool isCommandOnlyListSentence(const QString &sentence);

    // The items of a sentence that starts with a list command (its body,
    // without the command and leading context such as «for the trip:»);
    // any other sentence trimmed, with every word it holds.
    static QString stripCuePrefix(const QString &text);
};
