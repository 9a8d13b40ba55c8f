#pragma once

#include "Audio/SessionManifest.h"

#include <QString>
#include <QStringList>

#include <optional>

// The journal of one take's session folder: "journal.json" lists every
// segment file with its transcription state, rewritten atomically after each
// change, so an interrupted take can be finished later. The wait for the
// disk after each rewrite happens on another thread (DeferredFlusher).
//
// Not thread-safe: used on the main thread. Operations that save throw
// AudioFileError when the file cannot be written; the in-memory manifest keeps
// the change, so the next successful save writes it.
class AudioSessionJournal {
public:
    // Makes the folder (0700, with parents) and opens its journal, or starts
    // a new one from the arguments and writes it. A new journal lists the
    // segment files already in the folder, each `recorded`; a stored one adds
    // those it does not list (the open segment of a killed take) and is then
    // written, otherwise it is left untouched. A journal whose
    // bytes do not decode is never overwritten: it is renamed
    // "journal.json.corrupt-<time>" first. Throws when the folder cannot be
    // made or listed, when the journal is there but cannot be read (nothing
    // is changed then), or when it cannot be set aside or written.
    AudioSessionJournal(const QString &sessionDirectory, const QString &language,
                        bool translateToEnglish, const QString &translatorTarget);

    AudioSessionJournal(const AudioSessionJournal &) = delete;
    AudioSessionJournal &operator=(const AudioSessionJournal &) = delete;

    QString sessionDirectory() const { return m_sessionDirectory; }
    SessionManifest manifest() const { return m_manifest; }
    // Where a journal that did not decode was moved when this one was
    // opened; empty when there was none.
    QString setAsideJournal() const { return m_setAsideJournal; }

    void save();

    // The session folder joined with "segment-%04d.wav"; touches no file.
    QString createSegmentURL(qint64 index) const;

    // Records a finished segment file (its plain name) as `recorded` with no
    // text, replacing an earlier record of the same index, and saves.
    void addSegment(qint64 index, const QString &url, double duration);

    // Marks the take for translation into `target` and saves.
    void markTranslator(const QString &target);

    // After `markTranslator`: resets every segment to `recorded` with no
    // text and saves. Otherwise does nothing.
    void prepareRetranslation();

    // Sets the status (and the text, when given) of the first segment with
    // this index and saves; an unknown index changes and writes nothing.
    void updateSegmentStatus(qint64 index, SegmentStatus status,
                             const std::optional<QString> &text = std::nullopt);

    // The texts of the transcribed segments, in index order, without empty
    // ones, joined by single spaces.
    QString assembledTranscript() const;
    bool hasPendingWork() const;
    // Paths of every segment file, in stored order; existence not checked.
    QStringList recordedAudioURLs() const;
    // Paths of the existing files of segments not yet transcribed.
    QStringList pendingSegments() const;

    // Deletes the session folder with everything in it, without following
    // symbolic links.
    void discard();

    static const char *const journalFileName;

private:
    QString journalPath() const;
    // The segment files in the folder, each `recorded`, but those `listed`.
    QList<AudioSegmentRecord> segmentsFromFiles(const QList<AudioSegmentRecord> &listed = {}) const;
    void adoptUnlistedSegments();
    void setAside();

    QString m_sessionDirectory;
    SessionManifest m_manifest;
    QString m_setAsideJournal;
};
