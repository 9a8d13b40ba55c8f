// The GUI thread's longest stall during a take, with a large history: the
// dictation coordinator on the real stores (a history of 100,000 entries
// kept for a year, with audio kept), the real recorder fed faster than real
// time, the real speech worker with a scripted model, the real transcript
// processing and an in-memory desktop for the insertion. A probe thread
// times how long the main thread keeps a posted event waiting
// (GuiStallWatch); every wait over 20 ms is listed with the take stage it
// began in. Target: the longest under 50 ms.
// Usage:
//   gui_stall_bench <helper folder> <speech model> <vad model> [entries] [seconds] [audio folders] [takes]

#include "Audio/MediaSilencing.h"
#include "Audio/MicrophoneRecorder.h"
#include "Common/SharedObjectScope.h"
#include "Coordinator/DictationClock.h"
#include "Coordinator/DictationCoordinator.h"
#include "Coordinator/LocalWritingAssistance.h"
#include "Coordinator/StoreAppStyleMemory.h"
#include "Coordinator/StoreTakeHistory.h"
#include "Integration/SystemTextInserter.h"
#include "Persistence/LocalDatabase.h"
#include "Platform/AppPaths.h"
#include "Platform/GuiStallWatch.h"
#include "Platform/InMemoryInsertionPlatform.h"
#include "Platform/InMemoryPreferencesStore.h"
#include "Platform/SyntheticAudioSource.h"
#include "Platform/TakeTiming.h"
#include "Recognition/BackgroundWhisperTranscriber.h"
#include "Recognition/ModelManager.h"
#include "Recognition/RecognitionVocabularyBridge.h"
#include "Recognition/TranscriptTextBridge.h"
#include "Recognition/WhisperTranscriber.h"
#include "Settings/AppSettings.h"
#include "Settings/RecognitionSettingsBridge.h"
#include "Shell/TranscriptProcessingAdapter.h"
#include "Stores/AppStyleStore.h"
#include "Stores/TranscriptHistoryStore.h"
#include "TextProcessing/PersonalDictionaryStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

// Frames per second. speechLike divides by it to get seconds, and the feeder hands over this many
// frames per tick.
constexpr int sampleRate = 16000;

// Answers at once with finished futures and leaves the desktop's players alone, so no wait in a
// take comes from media control.
class QuietMedia final : public MediaSilencing {
public:
    QFuture<void> silenceForDictation() override { return QtFuture::makeReadyFuture(); }
    void restoreAfterDictation() override {}
    void cancelPendingPause() override {}
    QFuture<bool> isMediaPlaying() override { return QtFuture::makeReadyFuture(false); }
};

// Grants access without a prompt, so a take starts without anyone at the desktop.
class GrantedMicrophone final : public MicrophoneAccess {
public:
    bool isAuthorized() const override { return true; }
    QFuture<bool> requestAccess() override { return QtFuture::makeReadyFuture(true); }
};

// The take's stage stamps, as the app logs them, kept for attribution.
struct StageLog {
    // Guards the stamps: a Qt message handler runs on whichever thread logs, while the main thread
    // adds marks and reads the list.
    std::mutex mutex;
    // Time in milliseconds and stage name, in the order they were added. stagesOf compares the
    // times directly with a stall's start, so both must come from the same clock.
    QList<std::pair<double, QString>> stamps;
};
StageLog stageLog;
// What qInstallMessageHandler returned; main puts it back after the takes.
QtMessageHandler previousHandler = nullptr;

// Takes the timing lines out of the log stream and stores them as stamps; other messages go on to
// the previous handler.
void keepStamps(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Splits "take timing: key released 1234.5" into the stage "key released" and the time 1234.5.
    // The stage part is lazy and allows spaces, so it ends at the space before the number.
    static const QRegularExpression line(QStringLiteral("take timing: ([a-z ]+?) ([0-9.]+)"));
    const QRegularExpressionMatch match = line.match(message);
    if (match.hasMatch()) {
        const std::lock_guard lock(stageLog.mutex);
        stageLog.stamps.append({match.captured(2).toDouble(), match.captured(1)});
        return;
    }
    // Null for a message that arrives after this handler is installed but before main has stored
    // the returned pointer.
    if (previousHandler)
        previousHandler(type, context, message);
}

// Adds a stamp of the bench's own beside those parsed from the log. The time is read under the
// lock, so marks enter the list in the order of their times.
void mark(const char *stage)
{
    const std::lock_guard lock(stageLog.mutex);
    stageLog.stamps.append({TakeTiming::nowMs(), QString::fromLatin1(stage)});
}

// The stage a stall began in, and the stages stamped while it lasted.
QString stagesOf(const GuiStallWatch::Stall &stall)
{
    // Held for the whole walk, since another thread may log a stage and append meanwhile.
    const std::lock_guard lock(stageLog.mutex);
    QString began = QStringLiteral("before the take");
    QStringList during;
    for (const auto &[at, name] : stageLog.stamps) {
        // For a stall from 120 ms lasting 50 ms, with stamps "key released" at 100, "cleanup" at
        // 130 and "history add" at 160, the result is "key released" then cleanup +10, history add
        // +40. Later stamps are ignored.
        if (at <= stall.startMs)
            began = name;
        else if (at <= stall.startMs + stall.lengthMs)
            during.append(QStringLiteral("%1 +%2").arg(name).arg(at - stall.startMs, 0, 'f', 0));
    }
    return during.isEmpty() ? u'"' + began + u'"'
                            : u'"' + began + QStringLiteral("\" then ") + during.join(QStringLiteral(", "));
}

// The history and the processing as the coordinator sees them, marking
// where each call begins, so a stall can be put down to it.
class MarkedHistory final : public TakeHistory {
public:
    // Keeps a reference, so the wrapped history must outlive this object.
    explicit MarkedHistory(TakeHistory &history) : m_history(history) {}
    void prune(HistoryRetention retention, const QDateTime &now) override
    {
        // Stamped before forwarding, so a stall that starts inside the call finds this stage as
        // the latest one.
        mark("history prune");
        m_history.prune(retention, now);
    }
    bool add(const QString &text, const QDateTime &createdAt, const QUuid &id) override
    {
        mark("history add");
        return m_history.add(text, createdAt, id);
    }
    QFuture<bool> preserveSessionAudio(const QString &sessionDirectory, const QUuid &id) override
    {
        // Marks the start of the call. The copying may go on after the future is returned, and the
        // stamp says nothing about its end.
        mark("history audio");
        return m_history.preserveSessionAudio(sessionDirectory, id);
    }
    QFuture<bool> preserveFileAudio(const QString &file, const QUuid &id) override
    {
        mark("history audio");
        return m_history.preserveFileAudio(file, id);
    }

private:
    TakeHistory &m_history;
};

class MarkedProcessing final : public TranscriptProcessing {
public:
    explicit MarkedProcessing(TranscriptProcessing &processing) : m_processing(processing) {}
    QString clean(const QString &text, bool capitalizeSentences, TranscriptCleanupLevel cleanupLevel,
                  bool smartFormatting, SpeechLanguage language, EnglishSpellingVariant englishSpelling) override
    {
        mark("cleanup");
        return m_processing.clean(text, capitalizeSentences, cleanupLevel, smartFormatting, language, englishSpelling);
    }
    QList<LearnedCorrection> learnedCorrections(const QString &text, SpeechLanguage language) override
    {
        mark("learned corrections");
        return m_processing.learnedCorrections(text, language);
    }
    void learnCorrection(const QString &spoken, const QString &replacement) override
    {
        // Passed on without a stamp, so a stall that starts in here is put down to the stage
        // stamped last.
        m_processing.learnCorrection(spoken, replacement);
    }
    QFuture<std::optional<QString>> deliverySummary(const QStringList &audioFiles) override
    {
        mark("delivery summary");
        return m_processing.deliverySummary(audioFiles);
    }

private:
    TranscriptProcessing &m_processing;
};

// Speech-like samples: a 300 Hz tone in bursts of 4 s with 1.5 s pauses, so
// segments rotate at a pause after 18 s as they would.
QByteArray speechLike(qint64 firstFrame, qint64 frames)
{
    // Two bytes for each 16-bit mono frame. The buffer can start uninitialised because the loop
    // writes every sample.
    QByteArray out(frames * 2, Qt::Uninitialized);
    auto *data = reinterpret_cast<qint16 *>(out.data());
    for (qint64 i = 0; i < frames; ++i) {
        // Time runs from the start of the take, not of the chunk, so tone and pauses continue
        // across chunks. Frame 80,000 is at 5.0 s, inside a pause; the next burst begins at 5.5 s.
        const double t = double(firstFrame + i) / sampleRate;
        const bool talking = std::fmod(t, 5.5) < 4.0;
        // The peak of 9,000 is well inside the 16-bit limit of 32,767, so the tone doesn't clip.
        data[i] = talking ? qint16(9000 * std::sin(2 * M_PI * 300 * t)) : 0;
    }
    return out;
}

// Keeps the main thread's event loop running while the bench waits, so timers, queued results and
// the watch's probe events are handled. Returns when done() holds or the time is up, ten minutes
// by default.
void spinUntil(const std::function<bool()> &done, int timeoutMs = 600000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Sleeps between rounds so that waiting doesn't take a whole core from the workers. The
        // millisecond it can add to a wait is small beside the 20 ms at which stalls are listed.
        QThread::msleep(1);
    }
}

// A history of `entries` takes over the last eleven months, in one
// transaction; the newest `audioFolders` get a folder with a short WAV file.
void fillHistory(int entries, int audioFolders)
{
    // Opened under the data folder that main has set, and closed when this function returns,
    // before the history store is opened.
    LocalDatabase db(AppPaths::databaseFile());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString text = QStringLiteral("We should send the report to the team before the meeting tomorrow "
                                        "morning and ask them for their comments on the second part.");
    QList<QUuid> ids;
    db.transaction([&] {
        for (int i = 0; i < entries; ++i) {
            const QUuid id = QUuid::createUuid();
            // 330 days are 28,512,000 s, so 100,000 entries lie 285 s apart. The newest is one
            // minute old and the oldest about 329.9 days, inside the year of retention that main
            // sets.
            const QDateTime created = now.addSecs(-qint64(i) * (330LL * 86400 / std::max(entries, 1)) - 60);
            db.put(TranscriptHistoryEntry{id, created, text + QString::number(i), std::nullopt},
                   QString::fromLatin1(TranscriptHistoryStore::collectionName), id, created, created, text);
            // Entry 0 is the newest, so the first ids are those of the newest takes. Their folders
            // are made after the transaction, which keeps the file work out of it.
            if (i < audioFolders)
                ids.append(id);
        }
    });
    const QString root = AppPaths::historyAudioDirectory();
    QDir().mkpath(root);
    // Only the folders' names matter to the store; a token file stands in for the audio.
    const QByteArray wav("RIFF");
    for (const QUuid &id : ids) {
        const QString folder = root + u'/' + id.toString(QUuid::WithoutBraces).toUpper();
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/take.wav"));
        if (file.open(QIODevice::WriteOnly))
            file.write(wav);
    }
}

// The result of one take, filled while its watch and stamps still exist and printed after the last
// take.
struct TakeFigures {
    double longest = 0;
    QString longestStage;
    // Longest first, with the stage each began in.
    QList<std::pair<double, QString>> stalls;
    // Wall time of the whole round, including the fixed waits after feeding and after completion;
    // not the length of the audio.
    double seconds = 0;
    QString status;
};

} // namespace

// The order matters: the folders are set before anything opens a store, the history is filled
// before its store is opened, and the services are built before the coordinator that uses them. An
// idle measurement comes first, then the takes, and the report follows once the workers are shut
// down.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The coordinator's services reach shared objects (the cue player).
    SharedObjectScope sharedObjects;
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s <helper folder> <speech model> <vad model> [entries] [seconds] [audio folders] "
                     "[takes]\n",
                     argv[0]);
        return 2;
    }
    const QString helpers = QString::fromLocal8Bit(argv[1]);
    // Text that is no number counts as 0 here, which gives an empty history.
    const int entries = argc > 4 ? std::max(0, std::atoi(argv[4])) : 100000;
    const double seconds = argc > 5 ? std::max(1.0, std::atof(argv[5])) : 240.0;
    const int audioFolders = argc > 6 ? std::max(0, std::atoi(argv[6])) : 10000;
    const int takes = argc > 7 ? std::max(1, std::atoi(argv[7])) : 2;

    // On disk, beside the build: the stores' writes wait for the disk as
    // they do for a user.
    QTemporaryDir home(QDir::currentPath() + QStringLiteral("/gui-stall-bench-XXXXXX"));
    // Must come before the first store or path lookup, so that the bench's data lands in the
    // temporary folder. That folder is declared before the stores, so it is removed after they are
    // destroyed.
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());

    QElapsedTimer fill;
    fill.start();
    fillHistory(entries, audioFolders);
    std::printf("History of %d entries (%d with audio) made in %.1f s\n", entries, std::min(entries, audioFolders),
                fill.nsecsElapsed() / 1e9);

    InMemoryPreferencesStore preferences;
    AppSettings settings(preferences);
    settings.setPlayAudioCues(false);
    settings.setPauseMediaWhileRecording(false);
    settings.setSaveTranscriptHistory(true);
    settings.setKeepHistoryAudio(true);
    // Has to cover the eleven months that fillHistory spreads its entries over; a shorter
    // retention would let pruning shrink the history being measured.
    settings.setHistoryRetention(HistoryRetention::year);
    settings.setShowDeliverySense(true);
    settings.setSelectedLanguage(SpeechLanguage::english);
    settings.setSelectedModel(SpeechModel::baseEnglish);

    PersonalDictionaryStore dictionary;
    AppStyleStore styles;
    QElapsedTimer opening;
    // Opening the store is timed on its own, as it happens before the takes and is no part of
    // their stalls.
    opening.start();
    TranscriptHistoryStore history;
    std::printf("History store opened in %.1f ms\n", opening.nsecsElapsed() / 1e6);
    StoreTakeHistory storeHistory(history);
    MarkedHistory takeHistory(storeHistory);
    StoreAppStyleMemory appStyles(styles);

    RecognitionSettingsBridge recognitionSettings(settings);
    RecognitionVocabularyBridge vocabulary(dictionary);
    TranscriptTextBridge text;
    ModelManager models(recognitionSettings);
    models.setBundledModelDirectory(std::nullopt);
    // QFile::copy doesn't create folders, so the model directory has to exist before the two
    // copies.
    models.ensureDirectories();
    QFile::copy(QString::fromLocal8Bit(argv[2]), models.modelDirectory() + QStringLiteral("/ggml-base.en.bin"));
    QFile::copy(QString::fromLocal8Bit(argv[3]), models.vadModelURL());
    WhisperTranscriber whisper({recognitionSettings, vocabulary, text}, models);
    whisper.setHelperDirectory(helpers);
    BackgroundWhisperTranscriber transcriber(whisper);

    TranscriptProcessingAdapter adapter(dictionary);
    // Done ahead of the takes, so what it prepares isn't charged to the first one.
    adapter.warmUp(SpeechLanguage::english);
    MarkedProcessing processing(adapter);
    InMemoryInsertionPlatform desktop;
    // One application in front with a focused field gives the inserter a target for the text.
    const auto field = desktop.addApplication(100, QStringLiteral("org.example.editor"), QStringLiteral("Editor"));
    desktop.setFocusedField(100, field);
    desktop.bringToFront(100);
    SystemTextInserter inserter(desktop);
    LocalWritingAssistance writing;
    QuietMedia media;
    GrantedMicrophone microphone;
    SystemDictationClock clock;
    // The recorder takes ownership on the next line; this plain pointer stays valid as long as the
    // recorder lives and is what the feeder delivers through.
    auto *source = new SyntheticAudioSource(AudioInputFormat::speech());
    MicrophoneRecorder recorder{std::unique_ptr<AudioInputSource>(source)};

    // Declared after its services, so it is destroyed before them.
    DictationCoordinator coordinator(DictationCoordinator::Services{settings, recorder, transcriber, processing,
                                                                    inserter, takeHistory, appStyles, writing, media,
                                                                    microphone, clock, nullptr});
    // Lets events posted during construction run now, outside the measurements.
    QCoreApplication::processEvents();

    // Turns on the info lines that keepStamps parses; with them off, the list would hold just the
    // bench's own marks.
    QLoggingCategory::setFilterRules(QStringLiteral("quilvo.take.timing.info=true"));
    previousHandler = qInstallMessageHandler(keepStamps);

    // What this machine's load alone does to an idle main thread.
    double idleLongest = 0;
    {
        // Uses the same two intervals as the takes, so the idle figure can be compared with
        // theirs. The block ends this watch before the first take begins.
        GuiStallWatch watch(std::chrono::milliseconds(2), std::chrono::milliseconds(20));
        QElapsedTimer idle;
        idle.start();
        spinUntil([&] { return idle.elapsed() > 10000; });
        idleLongest = watch.longestWaitMs();
    }
    std::printf("Idle main thread, 10 s: longest wait %.1f ms (the machine's own noise)\n", idleLongest);

    QList<TakeFigures> figures;
    for (int take = 0; take < takes; ++take) {
        {
            // Emptied so that a stall is matched with the stages of its own take.
            const std::lock_guard lock(stageLog.mutex);
            stageLog.stamps.clear();
        }
        // Created before the first call into the coordinator and alive until the end of the round,
        // so starting and finishing a take are watched too.
        GuiStallWatch watch(std::chrono::milliseconds(2), std::chrono::milliseconds(20));
        QElapsedTimer wall;
        wall.start();
        mark("begin");
        coordinator.beginDictation();
        // Capture starts asynchronously; audio fed earlier might not belong to the take. The wait
        // is limited to 30 s.
        spinUntil([&] { return coordinator.isCaptureStarted(); }, 30000);
        mark("recording");

        // The audio arrives twenty times faster than real time, a second
        // every 50 ms, as the main thread's timer hands it over.
        const qint64 total = qint64(seconds * sampleRate);
        // 240 s are 3,840,000 frames, handed over in 240 ticks of 50 ms, so about 12 s at best.
        qint64 fed = 0;
        QTimer feeder;
        // The captured locals are safe to use by reference: the timer fires on this thread, within
        // spinUntil, and is stopped before they go out of scope.
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            // The last chunk may be short: 2.5 s of audio go out as 16,000, 16,000 and 8,000
            // frames. After that this is 0, so fed stops exactly at the total.
            const qint64 frames = std::min<qint64>(sampleRate, total - fed);
            if (frames > 0)
                source->deliver(speechLike(fed, frames), 1600);
            fed += frames;
        });
        feeder.start(50);
        spinUntil([&] { return fed >= total; });
        feeder.stop();
        // What is still queued reaches the recorder before the key goes up.
        QElapsedTimer drain;
        drain.start();
        spinUntil([&] { return drain.elapsed() > 500; });
        mark("key released");
        coordinator.endDictation();
        // A failed take ends the wait as well; its message then appears in the report in place of
        // the completion text.
        spinUntil([&] {
            const DictationStatus::Kind kind = coordinator.status().kind();
            return kind == DictationStatus::Kind::completed || kind == DictationStatus::Kind::failed;
        });
        mark("completed");
        // Work the take left queued behind it.
        QElapsedTimer after;
        after.start();
        // The watch is still running in this second, so late work on the main thread counts
        // towards the take.
        spinUntil([&] { return after.elapsed() > 1000; });

        TakeFigures figure;
        figure.seconds = wall.nsecsElapsed() / 1e9;
        // Stages are looked up now because the next round clears the stamps.
        for (const GuiStallWatch::Stall &stall : watch.stalls())
            figure.stalls.append({stall.lengthMs, stagesOf(stall)});
        // Longest first, so that the first element names the worst stage and the report can stop
        // after eight.
        std::sort(figure.stalls.begin(), figure.stalls.end(),
                  [](const auto &a, const auto &b) { return a.first > b.first; });
        // Taken from the watch, not from the list: it also covers waits under 20 ms, for which the
        // list and the stage stay empty.
        figure.longest = watch.longestWaitMs();
        if (!figure.stalls.isEmpty())
            figure.longestStage = figure.stalls.first().second;
        figure.status = coordinator.status().isFailed() ? coordinator.status().message()
                                                        : QStringLiteral("completed: ") + coordinator.completionMessage();
        figures.append(figure);
    }
    // From here on timing lines are no longer collected, and messages during shutdown take their
    // usual way.
    qInstallMessageHandler(previousHandler);
    // The background transcriber works through whisper, so it is shut down first.
    transcriber.shutdown();
    whisper.shutdown();

    std::printf("Take of %.0f s of audio, history of %lld entries afterwards\n", seconds,
                static_cast<long long>(history.totalCount()));
    for (int take = 0; take < figures.size(); ++take) {
        const TakeFigures &figure = figures[take];
        std::printf("take %d (%.1f s, %s)\n  longest GUI-thread stall: %.1f ms%s%s (target 50 ms)%s\n", take + 1,
                    figure.seconds, qPrintable(figure.status), figure.longest,
                    figure.longestStage.isEmpty() ? "" : ", from stage ", qPrintable(figure.longestStage),
                    figure.longest <= 50 ? "" : "  ABOVE TARGET");
        // Counts all listed stalls, although at most eight are printed below.
        std::printf("  stalls over 20 ms: %lld\n", static_cast<long long>(figure.stalls.size()));
        for (qsizetype i = 0; i < std::min<qsizetype>(figure.stalls.size(), 8); ++i)
            std::printf("    %7.1f ms from %s\n", figure.stalls[i].first, qPrintable(figure.stalls[i].second));
    }
    // A stall above the target doesn't change the exit code; the verdict is in the printed text.
    return 0;
}
