#pragma once

#include "AppInterfaceLanguage.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

// The application's own interface texts, looked up by key in built-in tables:
// the chosen interface language, then English, then the key itself.
class LocalizedStrings {
public:
    LocalizedStrings() = delete;

    // Some texts end with a value of the deployment rather than fixed words.
    enum class TextTail { none, publisher, updateFeedAddress, supportAddress };
    struct TableEntry {
        const char *key;
        const char *text; // UTF-8
        TextTail tail = TextTail::none;
    };

    // Never fails: a key no table holds comes back unchanged.
    static QString tr(const QString &key, AppInterfaceLanguage language);
    // The same for a resolved table code ("en", "fr", ...).
    static QString tr(const QString &key, const QString &tableCode);
    // Looks the text up and fills its "%@" placeholders with the arguments.
    static QString tr(const QString &key, AppInterfaceLanguage language, const QStringList &arguments);

    // Replaces each "%@" by the next argument in one pass; the arguments are
    // never read as formats. Placeholders beyond the arguments stay.
    static QString fill(const QString &text, const QStringList &arguments);

    // Whether the table of a code holds the key itself (no fallback).
    static bool tableHolds(const QString &tableCode, const QString &key);

    // The English words that would be wrong on Linux, changed in one place.
    static QString linuxWording(const QString &englishText);

    static QString publisherName() { return QStringLiteral("Orvane"); }
    static QString updateFeedAddress() { return QStringLiteral("https://updates.quilvo.app/appcast.xml"); }
    // A build setting (QUILVO_SUPPORT_EMAIL).
    static QString supportEmailAddress();

    static std::span<const TableEntry> englishTable();
    // The constant list behind a table code; empty for a code with no table.
    static std::span<const TableEntry> tableEntries(const QString &tableCode);

private:
    // One list per file beside the English one; each leaves out the keys it
    // shows in English.
    static std::span<const TableEntry> frenchTable();
    static std::span<const TableEntry> spanishTable();
    static std::span<const TableEntry> germanTable();
    static std::span<const TableEntry> portugueseTable();
    static std::span<const TableEntry> hindiTable();
    static std::span<const TableEntry> hinglishTable();

    static const QHash<QString, QHash<QString, QString>> &translations();
};
