/*
 * Sorts an application into a writing context by a fixed ladder of tests in which the first hit
 * returns. E-mail, personal messages, work messages and notes are each tried by exact identifier
 * and then by keywords; AI tools have keywords only. The order therefore decides for an
 * application that fits several kinds. The identifier sets are built on first use and only read
 * afterwards.
 */
#include "LocalWritingAssistant.h"

#include <QSet>

#include <initializer_list>

namespace {

using Keywords = std::initializer_list<QLatin1StringView>;

// The strings are stored as written, so an entry with a capital letter would not be found by the
// lower-cased lookup.
QSet<QString> idSet(std::initializer_list<const char *> ids)
{
    QSet<QString> set;
    for (const char *id : ids)
        set.insert(QString::fromLatin1(id));
    return set;
}

// Identifiers in lower case. Beside each application's bundle identifier
// stand its Linux names: desktop-entry id (without ".desktop"), Flatpak id
// and WM_CLASS.
const QSet<QString> &emailIds()
{
    static const QSet<QString> ids = idSet({"com.apple.mail", "com.microsoft.outlook", "com.microsoft.office.outlook",
                                            "com.readdle.smartemail-mac", "com.airmail.airmail"});
    return ids;
}

const QSet<QString> &messageIds()
{
    static const QSet<QString> ids =
        idSet({"com.apple.mobilesms", "com.apple.ichat", "net.whatsapp.whatsapp", "ru.keepcoder.telegram",
               "org.whispersystems.signal-desktop", "org.telegram.desktop", "telegramdesktop", "signal-desktop",
               "org.signal.signal", "signal"});
    return ids;
}

const QSet<QString> &workIds()
{
    static const QSet<QString> ids = idSet({"com.tinyspeck.slackmacgap", "com.microsoft.teams", "com.microsoft.teams2",
                                            "com.hnc.discord", "slack", "com.slack.slack", "discord",
                                            "com.discordapp.discord"});
    return ids;
}

const QSet<QString> &notesIds()
{
    static const QSet<QString> ids =
        idSet({"com.apple.notes", "notion.id", "md.obsidian", "net.shinyfrog.bear", "obsidian", "md.obsidian.obsidian"});
    return ids;
}

// The search is case-sensitive and matches inside words; the caller passes a haystack already in
// lower case.
bool containsAny(const QString &haystack, Keywords keywords)
{
    for (QLatin1StringView keyword : keywords) {
        if (haystack.contains(keyword))
            return true;
    }
    return false;
}

} // namespace

WritingContext LocalWritingAssistant::context(const std::optional<QString> &bundleIdentifier,
                                              const std::optional<QString> &appName)
{
    using namespace Qt::Literals::StringLiterals;
    const QString bundle = bundleIdentifier.value_or(QString());
    // The space keeps a keyword from matching across the end of the identifier and the start of
    // the name. An absent part counts as empty.
    const QString haystack = (bundle + u' ' + appName.value_or(QString())).toLower();
    const QString lowerBundle = bundle.toLower();

    if (emailIds().contains(lowerBundle))
        return WritingContext::email;
    if (containsAny(haystack, {"outlook"_L1, "gmail"_L1, "superhuman"_L1, "airmail"_L1, "mimestream"_L1,
                               "thunderbird"_L1, "spark"_L1}))
        return WritingContext::email;
    // The identifier only: an application merely named "…mail…" is not enough.
    if (lowerBundle.contains("mail"_L1))
        return WritingContext::email;
    // The exact set finds what keywords miss: "com.apple.ichat" contains none of the words below
    // and would otherwise depend on its display name.
    if (messageIds().contains(lowerBundle))
        return WritingContext::personalMessage;
    // This comes before the work tests, so an application named "Teams Messages" counts as
    // personal unless an e-mail test has already claimed it.
    if (containsAny(haystack,
                    {"messages"_L1, "whatsapp"_L1, "telegram"_L1, "signal"_L1, "imessage"_L1, "messenger"_L1}))
        return WritingContext::personalMessage;
    if (workIds().contains(lowerBundle))
        return WritingContext::workMessage;
    if (containsAny(haystack, {"slack"_L1, "teams"_L1, "discord"_L1}))
        return WritingContext::workMessage;
    if (notesIds().contains(lowerBundle))
        return WritingContext::notes;
    if (containsAny(haystack, {"notes"_L1, "notion"_L1, "obsidian"_L1, "bear"_L1}))
        return WritingContext::notes;
    // Tried last, so "Claude Notes" has already returned as notes.
    if (containsAny(haystack, {"chatgpt"_L1, "openai"_L1, "claude"_L1, "gemini"_L1, "perplexity"_L1, "cursor"_L1,
                               "todesktop"_L1}))
        return WritingContext::aiTool;
    // Also the result when both identifier and name are absent.
    return WritingContext::unknown;
}
