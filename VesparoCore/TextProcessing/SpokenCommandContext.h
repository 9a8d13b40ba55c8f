#pragma once

#include <QSet>
#include <QString>
#include <QStringView>

// Tells a dictated command word ("comma", "period", "new line") from the same
// word used as an ordinary noun ("a missing comma", "the period after the
// war", "a new line of work", "my colon"). A command ends a clause; a noun
// follows an article, a possessive or such a word with one adjective between,
// or is followed by "of" or by a word it commonly qualifies ("comma
// separated", "colon cancer").
//
// Static and pure; any thread.
class SpokenCommandContext {
public:
    SpokenCommandContext() = delete;

    // Whether the words at [start, end) of the text are an ordinary noun.
    // `heads` are lower-case words that make a compound with it when they
    // follow ("separated" after "comma").
    static bool isOrdinaryNoun(QStringView text, qsizetype start, qsizetype end, const QSet<QString> &heads = {});

    // The lower-case word that ends right before `position` (spaces and tabs
    // between are skipped); empty when a mark, a line break or the start of
    // the text comes first.
    static QString wordBefore(QStringView text, qsizetype position, qsizetype *wordStart = nullptr);
    // The lower-case word that starts right after `position`, likewise.
    static QString wordAfter(QStringView text, qsizetype position);
};
