/*
 * Keeps an in-memory list of application styles in step with a database collection. Writes look up
 * the known entry with match(), build a changed copy and hand it to persist(), which stores it and
 * calls reload(). The list is therefore replaced by what the database returns, not edited in
 * place, while lookups read only the list. Failures are caught here and turned into lastError and
 * a false result.
 */
#include "AppStyleStore.h"

#include "TextProcessing/TextScan.h"
#include "Writing/LocalWritingAssistant.h"

#include <QUuid>

#include <algorithm>

namespace {

const QString kStylesCollection = QString::fromLatin1(AppStyleStore::collectionName);

QString searchText(const AppStyleEntry &entry)
{
    // The line feed keeps the end of the identifier from running into the start of the name.
    return entry.bundleIdentifier + QLatin1Char('\n') + entry.appName;
}

} // namespace

AppStyleStore::AppStyleStore(const QString &fileURL, QObject *parent)
    : QObject(parent)
    , m_persistence(kStylesCollection, QString::fromLatin1(legacyFileName), fileURL)
    , m_unreadable(QStringLiteral("app style"), QStringLiteral("One saved app style cannot be read and is not shown."),
                   QStringLiteral("%1 saved app styles cannot be read and are not shown."))
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    try {
        // Migration comes before the first reload(), so imported entries are in the initial list.
        // An entry has no creation time, so updatedAt fills both time arguments.
        m_persistence.migrateLegacy<AppStyleEntry>([](LocalDatabase &db, const AppStyleEntry &entry) {
            db.put(entry, kStylesCollection, entry.id, entry.updatedAt, entry.updatedAt, searchText(entry));
        });
    } catch (const PersistenceFailure &failure) {
        // An import that failed is recorded for the run; an open that can
        // pass is tried again at the next use.
        m_lastError = failure.message();
        // Going on to reload() would replace this message with that call's own outcome.
        return;
    }
    reload();
}

bool AppStyleStore::reload()
{
    QList<AppStyleEntry> loaded;
    try {
        // One document that cannot be read hides itself, not the list.
        loaded = m_unreadable.load<AppStyleEntry>(m_persistence.usableDatabase(), kStylesCollection);
    } catch (const PersistenceFailure &failure) {
        // The previous list stays in place, so a failed read does not empty it.
        setLastError(failure.message());
        return false;
    }
    // Equal times keep the database order (ascending id).
    std::stable_sort(loaded.begin(), loaded.end(), [](const AppStyleEntry &a, const AppStyleEntry &b) {
        return a.updatedAt > b.updatedAt;
    });
    // The list is published before the notice, so a slot on lastErrorChanged already sees the new
    // entries.
    setEntries(loaded);
    // A null notice clears the text of an earlier failure.
    setLastError(m_unreadable.notice());
    return true;
}

// The pointer refers into m_entries and is no longer valid once reload() has replaced the list, so
// callers must finish with it, or copy from it, before then.
const AppStyleEntry *AppStyleStore::match(const QString &trimmedIdentifier) const
{
    for (const AppStyleEntry &entry : m_entries) {
        if (entry.bundleIdentifier.compare(trimmedIdentifier, Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
}

std::optional<LocalWritingStyle> AppStyleStore::style(const QString &bundleIdentifier) const
{
    const QString wanted = TextScan::trimmed(bundleIdentifier).toLower();
    if (wanted.isEmpty())
        return std::nullopt;
    for (const AppStyleEntry &entry : m_entries) {
        if (entry.bundleIdentifier.toLower() == wanted)
            return entry.style;
    }
    return std::nullopt;
}

bool AppStyleStore::rememberIfAbsent(const QString &bundleIdentifier, const QString &appName, LocalWritingStyle style)
{
    const QString identifier = TextScan::trimmed(bundleIdentifier);
    if (identifier.isEmpty())
        return false;
    if (const AppStyleEntry *known = match(identifier))
        return touch(*known, appName);
    return set(identifier, appName, style);
}

bool AppStyleStore::touch(const AppStyleEntry &entry, const QString &appName)
{
    // Copied first, because entry refers into m_entries, which persist() can replace. The stored
    // identifier keeps its spelling here, whereas set() takes the new one.
    AppStyleEntry refreshed = entry;
    const QString name = TextScan::trimmed(appName);
    if (!name.isEmpty())
        refreshed.appName = name;
    refreshed.updatedAt = m_clock();
    return persist(refreshed);
}

bool AppStyleStore::set(const QString &bundleIdentifier, const QString &appName, LocalWritingStyle style)
{
    const QString identifier = TextScan::trimmed(bundleIdentifier);
    if (identifier.isEmpty())
        return false;
    const QString name = TextScan::trimmed(appName);
    const AppStyleEntry *known = match(identifier);

    AppStyleEntry entry;
    // Reusing the known id ties the write to the existing record instead of giving the same
    // application a second one.
    entry.id = known ? known->id : QUuid::createUuid();
    entry.bundleIdentifier = identifier;
    // A blank name falls back to the known name, and for a new application to the identifier, so
    // appName is not left blank.
    entry.appName = !name.isEmpty() ? name : known ? known->appName : identifier;
    entry.style = style;
    entry.updatedAt = m_clock();
    return persist(entry);
}

bool AppStyleStore::persist(const AppStyleEntry &entry)
{
    try {
        m_persistence.usableDatabase().put(entry, kStylesCollection, entry.id, entry.updatedAt, entry.updatedAt,
                                           searchText(entry));
    } catch (const PersistenceFailure &failure) {
        setLastError(failure.message());
        return false;
    }
    // The write stands even when the list cannot be read back; the reload's
    // text then stays in lastError so the pane shows why the list is stale.
    reload();
    return true;
}

bool AppStyleStore::reset(const QString &bundleIdentifier)
{
    const AppStyleEntry *known = match(TextScan::trimmed(bundleIdentifier));
    // This also covers a blank identifier when no entry has one: there is nothing to delete, so
    // lastError is left as it was.
    if (!known)
        return true;
    try {
        m_persistence.usableDatabase().remove(kStylesCollection, known->id);
    } catch (const PersistenceFailure &failure) {
        setLastError(failure.message());
        return false;
    }
    reload();
    return true;
}

bool AppStyleStore::resetAll()
{
    try {
        // Opened before the ids are gathered, so a database that cannot be used is reported as a
        // failure even when there is nothing to delete.
        LocalDatabase &db = m_persistence.usableDatabase();
        QList<QUuid> forgotten;
        for (const AppStyleEntry &entry : std::as_const(m_entries))
            forgotten.append(entry.id);
        // The rows that cannot be read are applications too.
        for (const QString &id : m_unreadable.ids())
            forgotten.append(QUuid::fromString(id));
        if (!forgotten.isEmpty()) {
            // All rows or none, so the pane never shows half a reset.
            db.transaction([&] {
                for (const QUuid &id : std::as_const(forgotten))
                    db.remove(kStylesCollection, id);
            });
        }
    } catch (const PersistenceFailure &failure) {
        setLastError(failure.message());
        return false;
    }
    reload();
    return true;
}

LocalWritingStyle AppStyleStore::defaultStyle(const std::optional<QString> &bundleIdentifier,
                                              const std::optional<QString> &appName)
{
    // Depends on the two arguments alone; remembered styles play no part.
    return LocalWritingAssistant::context(bundleIdentifier, appName).recommendedStyle();
}

void AppStyleStore::setEntries(const QList<AppStyleEntry> &entries)
{
    // The comparison covers order and every field, so a new updatedAt alone is enough to emit the
    // signal.
    if (m_entries == entries)
        return;
    m_entries = entries;
    emit entriesChanged();
}

void AppStyleStore::setLastError(const QString &message)
{
    // Qt treats a null and an empty string as equal, so nullness is compared separately to let a
    // change between them through.
    if (m_lastError.isNull() == message.isNull() && m_lastError == message)
        return;
    m_lastError = message;
    emit lastErrorChanged();
}
