#pragma once

#include "Common/SpeechLanguage.h"
#include "Stores/HistoryRetention.h"
#include "TextProcessing/EnglishSpellingVariant.h"
#include "TextProcessing/TranscriptCleanupLevel.h"
#include "Writing/LocalWritingStyle.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

// What the dictation coordinator needs of subsystems built elsewhere, as
// small interfaces holding exactly the calls it makes. All are called on the
// main thread; returned futures may finish on any thread (the coordinator
// resumes on its own).

// Whether the microphone may be used. On Linux "authorised" means that an
// input device exists.
class MicrophoneAccess {
public:
    virtual ~MicrophoneAccess() = default;
    virtual bool isAuthorized() const = 0;
    // Asks again (re-probes); true when access is granted now.
    virtual QFuture<bool> requestAccess() = 0;
};

// A spoken self-correction ("at five, no, at six") that can be learned: the
// words taken back and the words said instead.
struct LearnedCorrection {
    QString discarded;
    QString replacement;
    bool operator==(const LearnedCorrection &) const = default;
};

// The transcript processing subsystem: cleanup, spoken self-corrections, the
// personal dictionary that learns them, and the delivery summary.
class TranscriptProcessing {
public:
    virtual ~TranscriptProcessing() = default;

    // The full cleanup of one transcript (it applies the spoken
    // self-corrections itself).
    virtual QString clean(const QString &text, bool capitalizeSentences, TranscriptCleanupLevel cleanupLevel,
                          bool smartFormatting, SpeechLanguage language, EnglishSpellingVariant englishSpelling) = 0;
    // The learnable self-corrections in a raw transcript.
    virtual QList<LearnedCorrection> learnedCorrections(const QString &text, SpeechLanguage language) = 0;
    // Adds or updates the dictionary entry for `spoken` as learned
    // automatically (not a snippet). Failures are the dictionary's own.
    virtual void learnCorrection(const QString &spoken, const QString &replacement) = 0;
    // One line on how the take was spoken (loudness, pace); none when too
    // little of the audio is speech. Reads the files off the main thread
    // (a long take's files take a noticeable time).
    virtual QFuture<std::optional<QString>> deliverySummary(const QStringList &audioFiles) = 0;
};

// The transcript history store.
class TakeHistory {
public:
    virtual ~TakeHistory() = default;
    // Deletes entries older than the retention allows.
    virtual void prune(HistoryRetention retention, const QDateTime &now) = 0;
    // Stores (or replaces) an entry; false when it could not be stored.
    virtual bool add(const QString &text, const QDateTime &createdAt, const QUuid &id) = 0;
    // Copies a take's audio beside its entry, off the main thread (a long
    // take is megabytes); finishes with false when that failed.
    virtual QFuture<bool> preserveSessionAudio(const QString &sessionDirectory, const QUuid &id) = 0;
    virtual QFuture<bool> preserveFileAudio(const QString &file, const QUuid &id) = 0;
};

// The per-application writing styles store.
class AppStyleMemory {
public:
    virtual ~AppStyleMemory() = default;
    // The stored style of an application (identifier trimmed, any case).
    virtual std::optional<LocalWritingStyle> style(const QString &bundleIdentifier) const = 0;
    // Stores `style` for an application met for the first time; only
    // touches a known one.
    virtual bool rememberIfAbsent(const QString &bundleIdentifier, const QString &appName,
                                  LocalWritingStyle style) = 0;
};

// The outcome of a spoken edit of the selection.
struct SpokenEditOutcome {
    QString text;
    // The command could not be carried out here; the selection stays.
    bool unavailable = false;
};

// The on-device writing assistant.
class WritingAssistance {
public:
    virtual ~WritingAssistance() = default;
    // The text shaped for a style without a model.
    virtual QString deterministicClean(const QString &text, LocalWritingStyle style) = 0;
    // The tokens a rewrite must keep for one pattern, in comparable form.
    virtual QStringList protectedTokens(const QString &text, const QString &pattern) = 0;
    virtual QFuture<SpokenEditOutcome> applySpokenEdit(const QString &command, const QString &selection) = 0;
    // Fails when no translation into `target` is available.
    virtual QFuture<QString> translate(const QString &text, SpeechLanguage target) = 0;
};

// The system's translation of a translator take: (text, detected language
// code, target) to the translation, or none. Not available on Linux.
using SystemTranslation =
    std::function<QFuture<std::optional<QString>>(const QString &text, const QString &sourceCode, SpeechLanguage target)>;
