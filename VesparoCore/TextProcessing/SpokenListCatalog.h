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

    // The first list kind named anywhere in the text (in the order of
    // `specs`), else a generic «make a list of …» as "List"; none otherwise.
    static std::optional<SpokenListMatch> match(const QString &text);

    // Whether the sentence is nothing but a command for a list of a named
    // kind («Make me a grocery list.»).
    static bool isCommandOnlyListSentence(const QString &sentence);

    // The text without a leading list command and leading context.
    static QString stripCuePrefix(const QString &text);
};
