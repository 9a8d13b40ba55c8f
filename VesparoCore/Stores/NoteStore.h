#pragma once

#include "NoteEntry.h"
#include "Persistence/StorePersistence.h"
#include "Persistence/UnreadableDocuments.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

// The user's notes, kept in the "notes" collection of the local database.
// A note's text is never dropped because the database cannot be written: an
// edit that cannot be saved stays in memory as a pending draft, is listed as
// if it were saved, and is written by the note's next save or by
// retryPending(). Drafts live only in memory, so the application does not
// quit while retryPending() fails.
//
// Main thread only. The store never reads the clock: every `at` is the
// caller's current time. Failures are published in lastError; only export
// throws. A stored note that cannot be read is left out of the page, which
// lastError then says; each one is named on the log once.
class NoteStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<NoteEntry> notes READ notes NOTIFY notesChanged)
    Q_PROPERTY(qint64 totalCount READ totalCount NOTIFY totalCountChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
    Q_PROPERTY(bool hasUnsavedChanges READ hasUnsavedChanges NOTIFY hasUnsavedChangesChanged)

public:
    static constexpr const char *collectionName = "notes";
    static constexpr const char *legacyFileName = "notes.json";
    static constexpr qint64 pageSize = 200;
    // A title made from a transcript keeps this many user-perceived characters.
    static constexpr qsizetype transcriptTitleLength = 60;

    // No file location: the default database with the older "notes.json"
    // beside it. Never throws.
    explicit NoteStore(const QString &fileURL = {}, QObject *parent = nullptr);

    // The loaded page with the pending drafts merged in: pinned first, then
    // the latest update first.
    QList<NoteEntry> notes() const { return m_notes; }
    // Stored notes that match the search; drafts are not counted.
    qint64 totalCount() const { return m_totalCount; }
    // The text of the last failure, else the unreadable notice; a null
    // string when neither.
    QString lastError() const { return m_lastError; }
    // Says how many stored notes cannot be read and are left out of the
    // page; a null string when none.
    QString unreadableNotice() const { return m_unreadable.notice(); }
    // Whether lastError is a failure, not only the unreadable notice.
    bool hasFailed() const { return !m_lastError.isEmpty() && m_lastError != unreadableNotice(); }
    bool hasMore() const { return m_notes.size() < m_totalCount; }
    bool hasUnsavedChanges() const { return !m_pendingNotes.isEmpty(); }
    QMap<QUuid, NoteEntry> pendingNotes() const { return m_pendingNotes; }
    QString databaseURL() const { return m_persistence.databaseURL(); }

    // Make and write a note; the id is returned even when the write failed
    // (the note is then a pending draft).
    QUuid create(const QString &title, const QString &body, const QDateTime &at);
    // The title is the transcript's first non-empty line, cut to 60
    // user-perceived characters and "…".
    QUuid createFromTranscript(const QString &transcript, const QDateTime &at);
    // The pending draft, else the stored note.
    std::optional<NoteEntry> note(const QUuid &id);
    // Keeps an edit as the note's pending draft without writing it.
    void stage(const QUuid &id, const QString &title, const QString &body, const QDateTime &at);
    // Saves an edit; true when saved or when there was nothing to save.
    bool update(const QUuid &id, const QString &title, const QString &body, const QDateTime &at);
    // Flips the pin of the note as note(id) has it, draft text included.
    bool togglePinned(const QUuid &id, const QDateTime &at);
    // Deletes the note and its draft (and the older notes.json first).
    bool remove(const QUuid &id);
    // Writes every pending draft; true when none is left.
    bool retryPending();

    // The search text is used as given, without trimming.
    void search(const QString &text);
    QString query() const { return m_query; }
    void loadMore();

    // Every note as a pretty-printed JSON array with sorted keys: the stored
    // notes in database order with each pending draft in place of its stored
    // version, at the end. Written atomically with mode 0600. A stored note
    // that cannot be read is left out, unless a draft of it takes its place;
    // returns how many were left out. Throws a PersistenceFailure when the
    // notes cannot be read at all or the file not written; publishes nothing.
    qsizetype exportTo(const QString &path);

    static QString normalizedTitle(const QString &title);
    static QString titleFromTranscript(const QString &transcript);

    StorePersistence &persistence() { return m_persistence; }

signals:
    void notesChanged();
    void totalCountChanged();
    void lastErrorChanged();
    void hasUnsavedChangesChanged();

private:
    bool persist(const NoteEntry &note);
    void reload();
    void mergeDrafts(QList<NoteEntry> &list) const;
    static void sortNotes(QList<NoteEntry> &list);
    void setPending(const QUuid &id, const std::optional<NoteEntry> &draft);
    void setNotes(const QList<NoteEntry> &notes);
    void setTotalCount(qint64 count);
    void setLastError(const QString &message);

    StorePersistence m_persistence;
    UnreadableDocuments m_unreadable;
    QList<NoteEntry> m_notes;
    qint64 m_totalCount = 0;
    QString m_lastError;
    QMap<QUuid, NoteEntry> m_pendingNotes;
    QString m_query;
    qint64 m_limit = pageSize;
};
