/*
 * Stands in for the services around a dictation take, with answers, failures and counts that a
 * test sets or reads directly. Operations that return a future finish at once by default, except
 * the microphone question and the clock's sleeps; a hold flag or a future supplied by the test
 * keeps others open until the test finishes them. The recorder, the media double and the cue
 * player append to one EventLog held by reference, so the log must outlive them and shows the
 * order of steps across all three. ManualClock replaces waiting with explicit steps of time.
 */
#pragma once

#include "Audio/AudioSessionJournal.h"
#include "Audio/DictationRecorder.h"
#include "Audio/MediaSilencing.h"
#include "Audio/WAVAudioChunker.h"
#include "Coordinator/CoordinatorServices.h"
#include "Coordinator/DictationClock.h"
#include "Common/DictationError.h"
#include "Integration/TextInserting.h"
#include "Recognition/DictationTranscriber.h"
#include "Audio/AudioCuePlayer.h"

#include <QFileInfo>
#include <QMap>
#include <QPromise>
#include <QRegularExpression>
#include <QStringList>
#include <QFuture>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Doubles of the coordinator's services. Those that take part in the order
// of a take's steps write into one shared log.
using EventLog = QStringList;

template <typename T>
QFuture<T> failedFuture(std::exception_ptr failure)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(failure);
    promise.finish();
    return promise.future();
}

inline QFuture<void> readyVoid()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// Samples of 16 kHz mono audio.
namespace Audio {
// Writes the low byte first on every host. The cast to uint16_t comes before the shift so that
// negative values give plain bits: -6000 is 0xE890 and becomes the bytes 90 E8.
inline QByteArray samples(const std::vector<int16_t> &values)
{
    QByteArray bytes;
    for (int16_t value : values) {
        bytes.append(char(uint16_t(value) & 0xff));
        bytes.append(char((uint16_t(value) >> 8) & 0xff));
    }
    return bytes;
}
// A loud square wave: speech as far as the checks can tell.
inline QByteArray tone(double seconds)
{
    // The sign changes every 20 samples, so a full wave takes 40 and the tone is 16000 / 40 = 400
    // Hz.
    std::vector<int16_t> values(size_t(seconds * 16000));
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = ((i / 20) % 2) ? 6000 : -6000;
    return samples(values);
}
inline QByteArray silence(double seconds)
{
    return QByteArray(qsizetype(seconds * 16000) * 2, '\0');
}
// Silence with a single loud click: audible, but not sustained.
inline QByteArray click(double seconds)
{
    std::vector<int16_t> values(size_t(seconds * 16000), 0);
    // The click lasts 40 samples, 2.5 ms at 16 kHz. The second bound keeps short clips in range:
    // with 100 samples or fewer there is no click at all.
    for (size_t i = 100; i < 140 && i < values.size(); ++i)
        values[i] = 9000;
    return samples(values);
}
} // namespace Audio

// Captures nothing: segments handed in by the test are written as WAV files and entered in the
// journal that start() was given.
class FakeRecorder : public DictationRecorder {
public:
    explicit FakeRecorder(EventLog &log) : m_log(log) {}

    SegmentCallback callback;
    // Borrowed from the last start() and null before it. writeSegment() and finishStop() go
    // through it, so the journal has to live until the stop is over.
    AudioSessionJournal *journal = nullptr;
    bool recording = false;
    int starts = 0;
    int stops = 0;
    double level = 0;

    // Start and stop finish at once unless held.
    bool holdStart = false;
    bool holdStop = false;
    std::exception_ptr startFailure;
    std::exception_ptr stopFailure;
    // Audio the stop journals as its last segments (not announced) as it
    // finishes.
    QList<QByteArray> finalSegments;

    void setOnSegmentAvailable(SegmentCallback cb) override { callback = std::move(cb); }
    void setOnCaptureLost(CaptureLostCallback cb) override { captureLost = std::move(cb); }
    CaptureLostCallback captureLost;

    QFuture<void> start(AudioSessionJournal &target) override
    {
        m_log << QStringLiteral("recorder:start");
        ++starts;
        journal = &target;
        m_nextIndex = 0;
        if (startFailure)
            return failedFuture<void>(startFailure);
        m_pendingStart = std::make_shared<QPromise<void>>();
        m_pendingStart->start();
        if (!holdStart)
            finishStart();
        return m_pendingStart->future();
    }
    bool startPending() const { return m_pendingStart && !m_pendingStart->future().isFinished(); }
    // Needs a start() that got as far as making its promise, and ends that one. recording turns
    // true before finish(), so code woken by the finished future already finds the recorder
    // running; with a failure it stays untouched.
    void finishStart(std::exception_ptr failure = {})
    {
        if (failure) {
            m_pendingStart->setException(failure);
        } else {
            recording = true;
        }
        m_pendingStart->finish();
    }

    QFuture<QString> stop() override
    {
        m_log << QStringLiteral("recorder:stop");
        ++stops;
        // recording is cleared as soon as a stop is accepted, so a second stop() while the first
        // is held fails with notRecording, though it is logged and counted.
        if (!recording)
            return failedFuture<QString>(std::make_exception_ptr(DictationError::notRecording()));
        recording = false;
        if (stopFailure)
            return failedFuture<QString>(stopFailure);
        m_pendingStop = std::make_shared<QPromise<QString>>();
        m_pendingStop->start();
        if (!holdStop)
            finishStop();
        return m_pendingStop->future();
    }
    bool stopPending() const { return m_pendingStop && !m_pendingStop->future().isFinished(); }
    void finishStop()
    {
        // The last segments enter the journal before the future ends, so whoever receives the
        // session directory finds them there. Clearing the list keeps them out of the next take.
        for (const QByteArray &samples : std::as_const(finalSegments))
            writeSegment(samples, false);
        finalSegments.clear();
        m_pendingStop->addResult(journal->sessionDirectory());
        m_pendingStop->finish();
    }

    // A finished segment: written, journalled, then announced.
    QString writeSegment(const QByteArray &samples, bool announce = true)
    {
        // Unannounced final segments draw from the same counter, so the numbering runs 0, 1, 2
        // through the whole take and begins again at the next start().
        const qint64 index = m_nextIndex++;
        const QString path = journal->createSegmentURL(index);
        WAVAudioChunker::writePCM16MonoWAV(samples, path);
        const double duration = double(samples.size()) / WAVAudioChunker::bytesPerSecond;
        journal->addSegment(index, path, duration);
        if (announce && callback)
            callback(path, int(index), duration);
        return path;
    }

    double currentAudioLevel() const override { return level; }

private:
    EventLog &m_log;
    qint64 m_nextIndex = 0;
    std::shared_ptr<QPromise<void>> m_pendingStart;
    std::shared_ptr<QPromise<QString>> m_pendingStop;
};

// Records each request as a Job in the order of the calls, and that position is the index
// complete() takes. Jobs stay in the list after they end, so a test can still look at their
// language or token.
class FakeTranscriber : public DictationTranscriber {
public:
    struct Job {
        QString path;
        SpeechLanguage language;
        bool translateToEnglish = false;
        CancellationToken token;
        std::shared_ptr<QPromise<TranscriptionOutput>> promise;
        std::shared_ptr<CancellationToken::Registration> onCancel;
        bool finished() const { return promise->future().isFinished(); }
    };

    // The answer for a file; a held transcriber leaves every job open.
    std::function<TranscriptionOutput(const QString &path)> answer = [](const QString &) {
        return TranscriptionOutput{QStringLiteral("hello world"), SpeechLanguage::english, QStringLiteral("en")};
    };
    std::function<std::exception_ptr(const QString &path)> failure = [](const QString &) {
        return std::exception_ptr();
    };
    bool hold = false;

    QList<Job> jobs;
    QList<SpeechLanguage> prepared;
    QList<bool> capturing;
    int shutdowns = 0;
    // The most jobs open at the same moment, taken as each one is added and before it is answered,
    // so a transcriber that does not hold still counts the new job.
    int maxInFlight = 0;

    int inFlight() const
    {
        return int(std::count_if(jobs.begin(), jobs.end(), [](const Job &job) { return !job.finished(); }));
    }
    QStringList fileNames() const
    {
        QStringList names;
        for (const Job &job : jobs)
            names << QFileInfo(job.path).fileName();
        return names;
    }

    void prepare(SpeechLanguage language) override { prepared << language; }
    void setCapturingAudio(bool value) override { capturing << value; }
    void shutdown() override { ++shutdowns; }

    QFuture<TranscriptionOutput> transcribe(const QString &path, SpeechLanguage language, bool translateToEnglish,
                                            const CancellationToken &token) override
    {
        Job job{path, language, translateToEnglish, token, std::make_shared<QPromise<TranscriptionOutput>>(), {}};
        job.promise->start();
        // The cancel callback must not keep the promise alive, so a token cancelled after the jobs
        // are gone does nothing.
        std::weak_ptr<QPromise<TranscriptionOutput>> weak = job.promise;
        job.onCancel = std::make_shared<CancellationToken::Registration>(token.onCancel([weak] {
            // A job already answered keeps its answer when its token is cancelled later, and is
            // not finished a second time.
            if (auto promise = weak.lock(); promise && !promise->future().isFinished()) {
                promise->setException(std::make_exception_ptr(CancellationError()));
                promise->finish();
            }
        }));
        jobs << job;
        maxInFlight = std::max(maxInFlight, inFlight());
        if (!hold)
            complete(int(jobs.size()) - 1);
        return job.promise->future();
    }

    // Finishes an open job with the scripted answer or failure.
    void complete(int index)
    {
        Job &job = jobs[index];
        // Cancelled or answered jobs are left alone, which lets completeAll() run after single
        // jobs were completed.
        if (job.finished())
            return;
        if (std::exception_ptr error = failure(job.path))
            job.promise->setException(error);
        else
            job.promise->addResult(answer(job.path));
        job.promise->finish();
    }
    void completeAll()
    {
        for (int i = 0; i < jobs.size(); ++i)
            complete(i);
    }
};

// Cleanup that only tidies spaces, so tests see what went in.
class FakeProcessing : public TranscriptProcessing {
public:
    int cleanCalls = 0;
    QList<SpeechLanguage> cleanLanguages;
    QMap<QString, QList<LearnedCorrection>> corrections;
    QList<LearnedCorrection> learned;
    std::optional<QString> summary;
    QList<QStringList> summaryFiles;
    // When set, the summary comes from here (still being measured).
    std::optional<QFuture<std::optional<QString>>> measuring;

    QString clean(const QString &text, bool, TranscriptCleanupLevel, bool, SpeechLanguage language,
                  EnglishSpellingVariant) override
    {
        ++cleanCalls;
        cleanLanguages << language;
        return text.simplified();
    }
    QList<LearnedCorrection> learnedCorrections(const QString &text, SpeechLanguage) override
    {
        return corrections.value(text);
    }
    void learnCorrection(const QString &spoken, const QString &replacement) override
    {
        learned << LearnedCorrection{spoken, replacement};
    }
    QFuture<std::optional<QString>> deliverySummary(const QStringList &files) override
    {
        summaryFiles << files;
        return measuring ? *measuring : QtFuture::makeReadyFuture(summary);
    }
};

class FakeInserter : public TextInserting {
public:
    std::optional<QString> appName;
    std::optional<QString> bundleIdentifier;
    WritingContext context = WritingContext::unknown;
    // Left empty, the captured target has the same context as the front app; set it to act out a
    // switch to another app after the capture.
    std::optional<WritingContext> targetContext;
    QString selection;
    InsertionResult result = InsertionResult::inserted();
    QStringList inserted;
    int selectionReads = 0;
    int targetCaptures = 0;
    // Runs after the text is recorded and before insert() returns, so a test can change result or
    // start something else in the middle of an insertion.
    std::function<void()> duringInsert;

    int frontAppNotes = 0;
    void noteFrontApp() override { ++frontAppNotes; }
    void captureTarget() override { ++targetCaptures; }
    QString selectedTextInFrontApp() override
    {
        ++selectionReads;
        return selection;
    }
    std::optional<QString> detectedAppName() const override { return appName; }
    std::optional<QString> detectedBundleIdentifier() const override { return bundleIdentifier; }
    WritingContext detectedWritingContext() const override { return context; }
    WritingContext capturedWritingContext() const override { return targetContext.value_or(context); }
    InsertionResult insert(const QString &text) override
    {
        inserted << text;
        if (duringInsert)
            duringInsert();
        return result;
    }
};

class FakeHistory : public TakeHistory {
public:
    struct Entry {
        QString text;
        QDateTime createdAt;
    };
    QMap<QUuid, Entry> entries;
    QList<QUuid> audioKept;
    bool addSucceeds = true;
    bool audioSucceeds = true;
    int prunes = 0;

    void prune(HistoryRetention, const QDateTime &) override { ++prunes; }
    bool add(const QString &text, const QDateTime &createdAt, const QUuid &id) override
    {
        if (!addSucceeds)
            return false;
        entries.insert(id, Entry{text, createdAt});
        return true;
    }
    // When set, the copy is still under way until the test finishes it.
    std::optional<QFuture<bool>> keeping;
    QFuture<bool> preserveSessionAudio(const QString &, const QUuid &id) override { return keep(id); }
    QFuture<bool> preserveFileAudio(const QString &, const QUuid &id) override { return keep(id); }

private:
    QFuture<bool> keep(const QUuid &id)
    {
        // The id is noted at the call even when keeping holds the answer back, and a set keeping
        // decides what is reported whatever audioSucceeds says.
        if (audioSucceeds)
            audioKept << id;
        return keeping ? *keeping : QtFuture::makeReadyFuture(audioSucceeds);
    }
};

class FakeAppStyles : public AppStyleMemory {
public:
    QMap<QString, LocalWritingStyle> stored;
    QList<std::pair<QString, LocalWritingStyle>> remembered;

    std::optional<LocalWritingStyle> style(const QString &bundle) const override
    {
        if (!stored.contains(bundle.trimmed().toLower()))
            return std::nullopt;
        return stored.value(bundle.trimmed().toLower());
    }
    bool rememberIfAbsent(const QString &bundle, const QString &appName, LocalWritingStyle style) override
    {
        // Noted on each call, also when a stored style stays in place; the first style for an app
        // wins.
        remembered << std::pair{appName, style};
        if (!stored.contains(bundle.toLower()))
            stored.insert(bundle.toLower(), style);
        return true;
    }
};

class FakeWriting : public WritingAssistance {
public:
    // Styles by marking the text, unless a test shapes it otherwise.
    std::function<QString(const QString &, LocalWritingStyle)> shape = [](const QString &text, LocalWritingStyle style) {
        return text + QStringLiteral(" [") + style.rawValue() + u']';
    };
    // A translation per target; none means not available.
    std::function<std::optional<QString>(const QString &, SpeechLanguage)> translation =
        [](const QString &, SpeechLanguage) { return std::optional<QString>(); };
    SpokenEditOutcome editOutcome{QStringLiteral("edited"), false};
    QList<std::pair<QString, QString>> edits;
    QList<std::pair<QString, SpeechLanguage>> translations;

    QString deterministicClean(const QString &text, LocalWritingStyle style) override { return shape(text, style); }
    QStringList protectedTokens(const QString &text, const QString &pattern) override
    {
        // With Unicode properties on, \w and \d also match letters and digits beyond ASCII. Lower
        // case and sorting make the lists of two texts equal when they differ in case or order
        // alone: \w+ turns "B2 a10" into a10, b2. Repeated tokens stay, so a lost duplicate shows.
        const QRegularExpression expression(pattern, QRegularExpression::UseUnicodePropertiesOption);
        QStringList tokens;
        for (auto it = expression.globalMatch(text); it.hasNext();)
            tokens << it.next().captured().toLower();
        tokens.sort();
        return tokens;
    }
    QFuture<SpokenEditOutcome> applySpokenEdit(const QString &command, const QString &selection) override
    {
        edits << std::pair{command, selection};
        return QtFuture::makeReadyFuture(editOutcome);
    }
    QFuture<QString> translate(const QString &text, SpeechLanguage target) override
    {
        translations << std::pair{text, target};
        // No translation becomes a failed future, not an empty text; the request was noted either
        // way.
        if (const std::optional<QString> result = translation(text, target))
            return QtFuture::makeReadyFuture(*result);
        return failedFuture<QString>(std::make_exception_ptr(std::runtime_error("not available")));
    }
};

class FakeMedia : public MediaSilencing {
public:
    explicit FakeMedia(EventLog &log) : m_log(log) {}
    bool holdSilence = false;

    QFuture<void> silenceForDictation() override
    {
        m_log << QStringLiteral("media:silence");
        // Each call gets a promise of its own. If an earlier one is still held, replacing it
        // destroys that promise, which ends its future cancelled.
        m_pending = std::make_shared<QPromise<void>>();
        m_pending->start();
        if (!holdSilence)
            finishSilence();
        return m_pending->future();
    }
    void finishSilence() { m_pending->finish(); }
    bool silencePending() const { return m_pending && !m_pending->future().isFinished(); }
    void restoreAfterDictation() override { m_log << QStringLiteral("media:restore"); }
    void cancelPendingPause() override { m_log << QStringLiteral("media:cancelPending"); }
    QFuture<bool> isMediaPlaying() override { return QtFuture::makeReadyFuture(false); }

private:
    EventLog &m_log;
    std::shared_ptr<QPromise<void>> m_pending;
};

// The question stays open until answer() is called, as with a user who takes their time. answer()
// needs a requestAccess() before it and leaves authorized as it is, so a test that wants
// isAuthorized() to follow sets it itself.
class FakeMicrophone : public MicrophoneAccess {
public:
    bool authorized = true;
    std::shared_ptr<QPromise<bool>> question;

    bool isAuthorized() const override { return authorized; }
    QFuture<bool> requestAccess() override
    {
        question = std::make_shared<QPromise<bool>>();
        question->start();
        return question->future();
    }
    void answer(bool granted)
    {
        question->addResult(granted);
        question->finish();
    }
};

// Time that moves only when a test says so; timers and sleeps fire in order.
class ManualClock : public DictationClock {
public:
    // The two times are independent: advance() moves now, while wallClock stays put until a test
    // sets it.
    double now = 1000;
    QDateTime wallClock = QDateTime(QDate(2026, 3, 14), QTime(9, 41), Qt::UTC);

    double monotonicSeconds() const override { return now; }
    QDateTime currentDateTime() const override { return wallClock; }

    std::unique_ptr<Repeating> repeat(int intervalMs, std::function<void()> tick) override
    {
        // The first tick is due one full interval from now, not at once: 100 ms asked for at 1000
        // is due at 1000.1. The clock keeps a weak pointer and the returned handle owns the timer,
        // so dropping the handle stops it.
        auto timer = std::make_shared<Timer>(Timer{intervalMs / 1000.0, now + intervalMs / 1000.0, std::move(tick)});
        m_timers.push_back(timer);
        return std::make_unique<Handle>(timer);
    }
    QFuture<void> sleep(int ms) override
    {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        m_sleeps.push_back({now + ms / 1000.0, promise});
        return promise->future();
    }
    int runningTimers() const
    {
        return int(std::count_if(m_timers.begin(), m_timers.end(), [](const auto &timer) { return !timer.expired(); }));
    }

    // Moves time on, firing what falls due in order.
    void advance(double seconds)
    {
        const double target = now + seconds;
        // Time jumps from one due moment to the next, so each callback sees its own time in now.
        // With a 100 ms timer started at 1000, advance(0.25) ticks at 1000.1 and 1000.2 and ends
        // at 1000.25. The 1e-9 forgives rounding in the sums. Intervals must be above zero, since
        // a due time that does not move on would keep this loop going.
        for (;;) {
            std::optional<double> next;
            for (const auto &weak : m_timers) {
                if (auto timer = weak.lock(); timer && timer->due <= target + 1e-9)
                    next = std::min(next.value_or(timer->due), timer->due);
            }
            for (const Sleep &sleep : m_sleeps) {
                if (sleep.due <= target + 1e-9)
                    next = std::min(next.value_or(sleep.due), sleep.due);
            }
            if (!next)
                break;
            now = std::max(now, *next);
            fireDue();
        }
        now = target;
    }

private:
    struct Timer {
        double interval;
        double due;
        std::function<void()> tick;
    };
    struct Handle : Repeating {
        explicit Handle(std::shared_ptr<Timer> t) : timer(std::move(t)) {}
        std::shared_ptr<Timer> timer;
    };
    struct Sleep {
        double due;
        std::shared_ptr<QPromise<void>> promise;
    };

    void fireDue()
    {
        // Sleeps end before timers tick when both are due at the same moment.
        for (auto it = m_sleeps.begin(); it != m_sleeps.end();) {
            if (it->due <= now + 1e-9) {
                it->promise->finish();
                it = m_sleeps.erase(it);
            } else {
                ++it;
            }
        }
        // A tick may start another timer, which grows m_timers, so the loop runs over a copy.
        const auto timers = m_timers;
        for (const auto &weak : timers) {
            // The lock keeps the timer alive through its own tick, even if the tick drops the
            // handle, and a timer stopped by an earlier tick is passed over. due moves on first,
            // so a tick that itself calls advance() does not set off the same moment again.
            if (auto timer = weak.lock(); timer && timer->due <= now + 1e-9) {
                timer->due += timer->interval;
                timer->tick();
            }
        }
    }

    std::vector<std::weak_ptr<Timer>> m_timers;
    std::vector<Sleep> m_sleeps;
};

// A cue player that logs which cue played.
class LoggingCuePlayer : public AudioCuePlayer {
public:
    explicit LoggingCuePlayer(EventLog &log) : m_log(log) {}

protected:
    void playCue(SystemSoundCue cue, float) override
    {
        // Anything that is not the current start sound is logged as a stop, whichever cue it is.
        m_log << (cue == startSound() ? QStringLiteral("cue:start") : QStringLiteral("cue:stop"));
    }

private:
    EventLog &m_log;
};
