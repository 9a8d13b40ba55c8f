#include "LocalizedStrings.h"

#include "BuildConfiguration.h"

#include <utility>

namespace {

QString withTail(const QString &text, LocalizedStrings::TextTail tail)
{
    switch (tail) {
    case LocalizedStrings::TextTail::none:
        return text;
    case LocalizedStrings::TextTail::publisher:
        return text + LocalizedStrings::publisherName();
    case LocalizedStrings::TextTail::updateFeedAddress:
        return text + LocalizedStrings::updateFeedAddress() + QLatin1Char('.');
    case LocalizedStrings::TextTail::supportAddress:
        return text + LocalizedStrings::supportEmailAddress() + QLatin1Char('.');
    }
    return text;
}

QHash<QString, QString> buildTable(std::span<const LocalizedStrings::TableEntry> entries, bool adaptWording)
{
    QHash<QString, QString> table;
    table.reserve(qsizetype(entries.size()));
    for (const LocalizedStrings::TableEntry &entry : entries) {
        QString text = QString::fromUtf8(entry.text);
        if (adaptWording)
            text = LocalizedStrings::linuxWording(text);
        table.insert(QString::fromLatin1(entry.key), withTail(text, entry.tail));
    }
    return table;
}

} // namespace

QString LocalizedStrings::supportEmailAddress()
{
    return QStringLiteral(QUILVO_BUILT_IN_SUPPORT_EMAIL);
}

QString LocalizedStrings::linuxWording(const QString &englishText)
{
    // Longer phrases first where one contains another.
    static const std::pair<const char *, const char *> replacements[] = {
        {"⌘V", "Ctrl+V"},
        {"Press Option", "Press Alt"},
        {"this Mac’s", "this computer’s"},
        {"every other Mac", "every other computer"},
        {"another Mac", "another computer"},
        {"Macs where", "Computers where"},
        {"on the web and Mac", "on the web and in the app"},
        {"on your Mac", "on your computer"},
        {"This Mac", "This computer"},
        {"this Mac", "this computer"},
        {"your macOS account", "your user account"},
        {"anywhere on macOS", "anywhere on your desktop"},
        {"the macOS version", "the operating system version"},
        {"Tokens stored in macOS Keychain.", "Tokens stored in your desktop keyring."},
        {"A Developer ID release", "A signed release"},
        {"Developer ID and EdDSA signed", "EdDSA signed"},
        {"enable Quilvo in System Settings › Privacy & Security › Accessibility",
         "turn on assistive technologies in your desktop’s accessibility settings"},
        {"macOS secure input", "Another program’s keyboard grab"},
        {"Follows macOS", "Follows the system"},
        {"Match macOS System", "Match System"},
        // Shortcut titles: Option is Alt, Command is Super, Control is Ctrl.
        {"Both Option Keys (⌥)", "Both Alt Keys"},
        {"Right Option (⌥)", "Right Alt"},
        {"Left Option (⌥)", "Left Alt"},
        {"Right Option + Shift", "Right Alt + Shift"},
        {"Right Command (⌘)", "Right Super"},
        {"Left Command (⌘)", "Left Super"},
        {"Right Control (⌃)", "Right Ctrl"},
        {"Left Control (⌃)", "Left Ctrl"},
        {"Left Shift (⇧)", "Left Shift"},
        {"Right Shift (⇧)", "Right Shift"},
        // A recorded key with modifiers, "⌃ ⌥ ⇧ ⌘ K": each symbol is followed by a space.
        {"⌃ ", "Ctrl+"},
        {"⌥ ", "Alt+"},
        {"⇧ ", "Shift+"},
        {"⌘ ", "Super+"},
    };
    QString text = englishText;
    for (const auto &[from, to] : replacements)
        text.replace(QString::fromUtf8(from), QString::fromUtf8(to));
    return text;
}

const QHash<QString, QHash<QString, QString>> &LocalizedStrings::translations()
{
    // Built once, on the first lookup from any thread; read-only afterwards.
    static const QHash<QString, QHash<QString, QString>> tables = [] {
        QHash<QString, QHash<QString, QString>> built;
        // Only English carries the other system's words; the translations are
        // written with the Linux ones.
        built.insert(QStringLiteral("en"), buildTable(englishTable(), true));
        for (const char *code : {"fr", "es", "de", "pt", "hi", "hinglish"})
            built.insert(QLatin1String(code), buildTable(tableEntries(QLatin1String(code)), false));
        return built;
    }();
    return tables;
}

std::span<const LocalizedStrings::TableEntry> LocalizedStrings::tableEntries(const QString &tableCode)
{
    if (tableCode == u"en")
        return englishTable();
    if (tableCode == u"fr")
        return frenchTable();
    if (tableCode == u"es")
        return spanishTable();
    if (tableCode == u"de")
        return germanTable();
    if (tableCode == u"pt")
        return portugueseTable();
    if (tableCode == u"hi")
        return hindiTable();
    if (tableCode == u"hinglish")
        return hinglishTable();
    return {};
}

bool LocalizedStrings::tableHolds(const QString &tableCode, const QString &key)
{
    const auto table = translations().constFind(tableCode);
    return table != translations().constEnd() && table->contains(key);
}

QString LocalizedStrings::tr(const QString &key, const QString &tableCode)
{
    const QHash<QString, QHash<QString, QString>> &tables = translations();
    const auto table = tables.constFind(tableCode);
    if (table != tables.constEnd()) {
        const auto text = table->constFind(key);
        if (text != table->constEnd())
            return *text;
    }
    const auto english = tables.constFind(QStringLiteral("en"));
    const auto text = english->constFind(key);
    return text != english->constEnd() ? *text : key;
}

QString LocalizedStrings::tr(const QString &key, AppInterfaceLanguage language)
{
    return tr(key, language.effectiveLocaleCode());
}

QString LocalizedStrings::tr(const QString &key, AppInterfaceLanguage language, const QStringList &arguments)
{
    return fill(tr(key, language), arguments);
}

QString LocalizedStrings::fill(const QString &text, const QStringList &arguments)
{
    static const QString placeholder = QStringLiteral("%@");
    QString result;
    qsizetype copiedUpTo = 0;
    qsizetype next = 0;
    while (next < arguments.size()) {
        const qsizetype found = text.indexOf(placeholder, copiedUpTo);
        if (found < 0)
            break;
        result += QStringView(text).mid(copiedUpTo, found - copiedUpTo);
        result += arguments.at(next++);
        copiedUpTo = found + placeholder.size();
    }
    result += QStringView(text).mid(copiedUpTo);
    return result;
}
