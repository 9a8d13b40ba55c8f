/*
 * Keeps a page of notes in memory in step with the database collection. Edits start from note(),
 * which prefers a pending draft to the stored row, and are saved through persist(), which either
 * writes and reloads or leaves the note as a draft shown in the list. reload() reads up to m_limit
 * matches for m_query, lays the drafts over them, sorts and publishes the result. The setters
 * compare before they assign, so signals are emitted only for a real change.
 */
#include "NoteStore.h"

#include "Persistence/PrivateFile.h"
#include "TextProcessing/TextScan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

const QString kNotesCollection = QString::fromLatin1(NoteStore::collectionName);

QString searchText(const NoteEntry &note)
{
    // The line break keeps the title's last word and the body's first from running together in the
    // searched text.
    return note.title + QLatin1Char('\n') + note.body;
}

bool isNewline(QChar c)
{
    switch (c.unicode()) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

// The first line that is not empty; CR LF counts as one break, and so does
// every other newline character.
QString firstNonEmptyLine(const QString &text)
{
    qsizetype start = 0;
    // Runs one step past the last character so that the end of the text closes a line too. For
    // "\r\n\nHi" the breaks move start to 1, 2 and 3, and at i = 5 the line from 3 with length 2
    // is returned.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isNewline(text.at(i)))
            continue;
        if (i > start)
            return text.mid(start, i - start);
        start = i + 1;
    }
    return {};
}

// The first `count` user-perceived characters, and whether anything was cut.
QString graphemePrefix(const QString &text, qsizetype count, bool &cut)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < count; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        // A negative position means the text ended before `count` characters; `end` is then the
        // full length and nothing counts as cut.
        if (next < 0)
            break;
        end = next;
    }
    cut = end < text.size();
    return text.left(end);
}

} // namespace

NoteStore::NoteStore(const QString &fileURL, QObject *parent)
    : QObject(parent)
    , m_persistence(kNotesCollection, QString::fromLatin1(legacyFileName), fileURL)
    , m_unreadable(QStringLiteral("note"), QStringLiteral("One saved note cannot be read and is not shown."),
                   QStringLiteral("%1 saved notes cannot be read and are not shown."))
{
    try {
        m_persistence.migrateLegacy<NoteEntry>([](LocalDatabase &db, const NoteEntry &note) {
            db.put(note, kNotesCollection, note.id, note.createdAt, note.updatedAt, searchText(note));
        });
    } catch (const PersistenceFailure &failure) {
        // An import that failed is recorded for the run; an open that can
        // pass is tried again at the next use.
        m_lastError = failure.message();
        // Returns before reload(), which on success would replace the message just recorded.
        return;
    }
    reload();
}

QString NoteStore::normalizedTitle(const QString &title)
{
    const QString trimmed = TextScan::trimmed(title);
    return trimmed.isEmpty() ? QStringLiteral("Untitled Note") : trimmed;
}

QString NoteStore::titleFromTranscript(const QString &transcript)
{
    bool cut = false;
    QString title = graphemePrefix(firstNonEmptyLine(transcript), transcriptTitleLength, cut);
    // The mark comes on top of the limit: a first line of 61 characters gives 60 and "…", while
    // one of exactly 60 stays as it is.
    if (cut)
        title += QChar(0x2026);
    return normalizedTitle(title);
}

QUuid NoteStore::create(const QString &title, const QString &body, const QDateTime &at)
{
    const NoteEntry note{QUuid::createUuid(), normalizedTitle(title), body, at, at, false};
    persist(note);
    return note.id;
}

QUuid NoteStore::createFromTranscript(const QString &transcript, const QDateTime &at)
{
    const NoteEntry note{QUuid::createUuid(), titleFromTranscript(transcript), transcript, at, at, false};
    persist(note);
    return note.id;
}

bool NoteStore::persist(const NoteEntry &note)
{
    // Only the write decides the result. A reload that fails afterwards reports through lastError,
    // but the note is saved and true is returned.
    try {
        m_persistence.usableDatabase().put(note, kNotesCollection, note.id, note.createdAt, note.updatedAt,
                                           searchText(note));
    } catch (const PersistenceFailure &failure) {
        // Kept and listed as if saved, so the user's text is never lost.
        setPending(note.id, note);
        // Works on a copy because setNotes() compares with m_notes: changed in place, the list
        // would look unchanged and no signal would be sent.
        QList<NoteEntry> listed = m_notes;
        listed.removeIf([&note](const NoteEntry &entry) { return entry.id == note.id; });
        listed.append(note);
        sortNotes(listed);
        setNotes(listed);
        setLastError(failure.message());
        return false;
    }
    // The draft must go before the reload, or mergeDrafts() would put it over the fresh row and
    // the old error would stay published.
    setPending(note.id, std::nullopt);
    reload();
    return true;
}

void NoteStore::reload()
{
    QList<NoteEntry> page;
    try {
        LocalDatabase &db = m_persistence.usableDatabase();
        // One document that cannot be read hides itself, not the page.
        page = m_unreadable.load<NoteEntry>(db, kNotesCollection, m_query, m_limit);
        try {
            setTotalCount(m_unreadable.matching(db, kNotesCollection, m_query, m_limit));
        } catch (const PersistenceFailure &) {
            // The page is already read: it is shown, bare.
            setNotes(page);
            // Passes the failure on to the outer handler, which publishes it and skips the merge
            // and sort below.
            throw;
        }
    } catch (const PersistenceFailure &failure) {
        setLastError(failure.message());
        return;
    }
    mergeDrafts(page);
    sortNotes(page);
    setNotes(page);
    // A draft still unsaved keeps the failure that left it so.
    if (m_pendingNotes.isEmpty())
        setLastError(m_unreadable.notice());
}

void NoteStore::mergeDrafts(QList<NoteEntry> &list) const
{
    // Drafts are added whatever the search text and the page limit, so unsaved text stays in
    // sight. Removing the stored version first keeps each id in the list once.
    for (const NoteEntry &draft : m_pendingNotes) {
        list.removeIf([&draft](const NoteEntry &entry) { return entry.id == draft.id; });
        list.append(draft);
    }
}

void NoteStore::sortNotes(QList<NoteEntry> &list)
{
    // Stable, so notes with the same pin and update time keep the order they came in and do not
    // jump between reloads.
    std::stable_sort(list.begin(), list.end(), [](const NoteEntry &a, const NoteEntry &b) {
        if (a.isPinned != b.isPinned)
            return a.isPinned;
        return a.updatedAt > b.updatedAt;
    });
}

std::optional<NoteEntry> NoteStore::note(const QUuid &id)
{
    const auto draft = m_pendingNotes.constFind(id);
    if (draft != m_pendingNotes.cend())
        return *draft;
    try {
        return m_persistence.usableDatabase().item<NoteEntry>(kNotesCollection, id);
    } catch (const PersistenceFailure &failure) {
        setLastError(failure.message());
        return std::nullopt;
    }
}

void NoteStore::stage(const QUuid &id, const QString &title, const QString &body, const QDateTime &at)
{
    // Starting from the current version keeps the pin and creation time. The published list is not
    // touched here; the new text reaches it at the next reload or save.
    std::optional<NoteEntry> draft = note(id);
    if (!draft)
        return;
    draft->title = normalizedTitle(title);
    draft->body = body;
    draft->updatedAt = at;
    setPending(id, draft);
}

bool NoteStore::update(const QUuid &id, const QString &title, const QString &body, const QDateTime &at)
{
    std::optional<NoteEntry> edited = note(id);
    if (!edited)
        return false;
    const QString newTitle = normalizedTitle(title);
    // Compares by canonical form too, so "é" typed as one code point or as "e" with a combining
    // accent is no edit and does not move the note up by a new update time.
    const auto same = [](const QString &a, const QString &b) {
        return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
    };
    // With a draft pending, `edited` is that draft, so equal text only means it matches what was
    // staged, not what is stored. It must still be written.
    if (same(newTitle, edited->title) && same(body, edited->body) && !m_pendingNotes.contains(id))
        return true;
    edited->title = newTitle;
    edited->body = body;
    edited->updatedAt = at;
    return persist(*edited);
}

bool NoteStore::togglePinned(const QUuid &id, const QDateTime &at)
{
    // From the draft when there is one, so pinning never writes over text
    // staged since the list was last rebuilt.
    std::optional<NoteEntry> pinned = note(id);
    if (!pinned)
        return false;
    pinned->isPinned = !pinned->isPinned;
    // The new time also moves the note to the front of the group it joins, pinned or not, unless
    // another there has a later one.
    pinned->updatedAt = at;
    return persist(*pinned);
}

bool NoteStore::remove(const QUuid &id)
{
    try {
        LocalDatabase &db = m_persistence.usableDatabase();
        // Comes before the row is deleted: if it throws, the note is still stored and the caller
        // gets false.
        m_persistence.removeLegacyCopies();
        db.remove(kNotesCollection, id);
    } catch (const PersistenceFailure &failure) {
        setLastError(failure.message());
        return false;
    }
    setPending(id, std::nullopt);
    reload();
    return true;
}

bool NoteStore::retryPending()
{
    // A copy of the values, since persist() removes entries from m_pendingNotes during the loop.
    // The first failure stops it, and the drafts not yet reached stay pending.
    const QList<NoteEntry> drafts = m_pendingNotes.values();
    for (const NoteEntry &draft : drafts) {
        if (!persist(draft))
            return false;
    }
    return true;
}

void NoteStore::search(const QString &text)
{
    m_query = text;
    // A new search starts again at one page, however far the previous one had been extended.
    m_limit = pageSize;
    reload();
}

void NoteStore::loadMore()
{
    // Raises the limit and reads again from the start, 200 then 400 notes, so the page is replaced
    // as a whole rather than appended to.
    m_limit += pageSize;
    reload();
}

qsizetype NoteStore::exportTo(const QString &path)
{
    QStringList unreadable;
    // No search text and the largest limit: the export does not depend on the current search or on
    // the loaded page.
    QList<NoteEntry> all = m_persistence.usableDatabase().loadReadable<NoteEntry>(
        kNotesCollection, {}, std::numeric_limits<std::int64_t>::max(), 0, unreadable);
    mergeDrafts(all);
    QJsonArray array;
    for (const NoteEntry &note : std::as_const(all))
        array.append(note.toJson());
    // QJsonObject keeps its keys sorted, so the file lists them in order.
    PrivateFile::writeAtomically(path, QJsonDocument(array).toJson(QJsonDocument::Indented));
    PrivateFile::restrict(path);
    // A draft stands in for its unreadable row: with two unreadable ids, one of them having a
    // draft, the result is 1.
    return std::count_if(unreadable.cbegin(), unreadable.cend(), [this](const QString &id) {
        return !m_pendingNotes.contains(QUuid::fromString(id));
    });
}

void NoteStore::setPending(const QUuid &id, const std::optional<NoteEntry> &draft)
{
    // Taken before the change because only the step between no drafts and some is signalled; going
    // from one draft to two emits nothing.
    const bool hadUnsaved = hasUnsavedChanges();
    if (draft)
        m_pendingNotes.insert(id, *draft);
    else
        m_pendingNotes.remove(id);
    if (hasUnsavedChanges() != hadUnsaved)
        emit hasUnsavedChangesChanged();
}

void NoteStore::setNotes(const QList<NoteEntry> &notes)
{
    if (m_notes == notes)
        return;
    m_notes = notes;
    emit notesChanged();
}

void NoteStore::setTotalCount(qint64 count)
{
    if (m_totalCount == count)
        return;
    m_totalCount = count;
    emit totalCountChanged();
}

void NoteStore::setLastError(const QString &message)
{
    // Qt treats a null and an empty string as equal, so nullness is compared separately; a null
    // message is what stands for no error.
    if (m_lastError.isNull() == message.isNull() && m_lastError == message)
        return;
    m_lastError = message;
    emit lastErrorChanged();
}
