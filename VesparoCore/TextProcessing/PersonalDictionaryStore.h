#pragma once

#include "DictionaryEntry.h"
#include "DictionaryMatcher.h"
#include "DictionaryOrigin.h"
#include "ProtectedText.h"

#include "Persistence/StorePersistence.h"
#include "Persistence/UnreadableDocuments.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

// The user's own vocabulary: replacements and voice snippets, held in memory
// and written straight through to the "dictionary" collection of the local
// database. One instance is shared by everything that uses the dictionary.
// A store whose storage failed stays failed for the run: its list is empty
// and every write fails with the same message. A stored entry that cannot be
// read is left out of the list, which lastError then says (while no write
// fails); each one is named on the log once.
class PersonalDictionaryStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<DictionaryEntry> entries READ entries NOTIFY entriesChanged)
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)

public:
    using Clock = std::function<QDateTime()>;

    // No file location: the default database, with the older
    // "personal-dictionary.json" beside it. Never throws.
    explicit PersonalDictionaryStore(const QString &fileURL = {}, QObject *parent = nullptr);

    static constexpr const char *collectionName = "dictionary";
    static constexpr const char *legacyFileName = "personal-dictionary.json";

    QList<DictionaryEntry> entries() const { return m_entries; }
    // The message of the last failed load or write, else the unreadable
    // notice; a null string when neither.
    QString lastError() const { return m_lastError; }
    // Says how many stored entries cannot be read and are left out of the
    // list; a null string when none.
    QString unreadableNotice() const { return m_unreadable.notice(); }

    // Adds the entry for `spoken` (trimmed) or updates the one with the same
    // spoken form ignoring case. An automatic write never overrides a manual
    // entry and never makes a snippet; no `isSnippet` keeps the current flag.
    bool upsert(const QString &spoken, const QString &replacement, DictionaryOrigin origin,
                std::optional<bool> isSnippet = std::nullopt);
    bool remove(const QUuid &id);
    int remove(const QSet<QUuid> &ids);
    // Records of "spoken,replacement" with the usual quoting: a quoted field
    // may hold commas, line breaks and doubled quotes, and keeps its spaces;
    // unquoted commas after the first stay in the replacement. Records
    // without a comma and a "spoken" header are skipped. Returns how many
    // were stored.
    int importCSV(const QString &text);
    // Writes every stored entry that can be read as one JSON array,
    // replacing the file as a whole, owner-only, and returns how many could
    // not be read (they are left out). Throws a PersistenceFailure with the
    // message when the entries cannot be read at all or the file not written.
    qsizetype exportTo(const QString &path) const;

    // Recognition hints: replacements in list order, without empty ones and
    // without snippets longer than 48 characters, at most 40.
    QStringList recognitionVocabulary() const;

    // The text of the snippet that the whole utterance names, exactly as
    // stored: trailing ".", "!" and "?" and a leading «(hey quilvo,) (please)
    // insert/paste/use/say» are ignored, and so is case.
    std::optional<QString> wholeUtteranceExpansion(const QString &text) const;

    // Every spoken form of a replacement entry found in the text (longest
    // first, whole words, case ignored) stands replaced by a token that
    // restores to the entry's replacement. Entries with a blank spoken form
    // take no part. The matcher is rebuilt after the entries change, on the
    // first call that needs it (an import of many rows rebuilds it once).
    // Main thread, like every use of the store.
    ProtectedText protectReplacements(const QString &text) const;

    // Stamps the update time of writes; tests fix it.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    StorePersistence &persistence() { return m_persistence; }

signals:
    void entriesChanged();
    void lastErrorChanged();

private:
    void setLastError(const QString &message);
    void write(LocalDatabase &db, const DictionaryEntry &entry, const QDateTime &updated);
    // Reads the list once the database opens after a start that could not
    // open it, before a change compares against the list; a failure is left
    // to the change, which opens again.
    void loadIfNotYet();

    // The replacement entries in order of trial and their matcher.
    struct ReplacementIndex {
        QStringList replacements;
        DictionaryMatcher matcher;
    };
    const ReplacementIndex &replacementIndex() const;

    StorePersistence m_persistence;
    UnreadableDocuments m_unreadable;
    QList<DictionaryEntry> m_entries;
    bool m_loaded = false;
    QString m_lastError;
    Clock m_clock;
    mutable std::unique_ptr<const ReplacementIndex> m_replacementIndex;
};
