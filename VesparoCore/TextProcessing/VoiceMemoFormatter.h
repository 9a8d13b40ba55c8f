#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

// Titles of voice memos: a dated default title, the test for titles that are
// still placeholders, and the split of a dictated transcript into a title
// and a body. Lengths count user-perceived characters.
//
// Static and pure; any thread.
class VoiceMemoFormatter {
public:
    VoiceMemoFormatter() = delete;

    // "Voice memo · " + the locale's date with an abbreviated month and its
    // short time, in local time.
    static QString defaultTitle(const QDateTime &at, const QLocale &locale = QLocale::system());

    // Empty, "Untitled note", "Voice note", "Voice memo" or a default title
    // (in any locale's date format), ignoring case and surrounding space.
    static bool isPlaceholderTitle(const QString &title);

    struct Split {
        std::optional<QString> title;
        QString body;
        friend bool operator==(const Split &, const Split &) = default;
    };
    // The title from a Markdown heading, a spoken «title …» / «heading …», a
    // short first line or a short first sentence, in that order; titles
    // longer than 60 characters end in "…".
    static Split splitTitleAndBody(const QString &text);
};
