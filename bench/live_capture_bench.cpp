// Two figures of live capture, against their targets:
//  1. the capture threads' CPU time while 48 kHz stereo audio arrives in
//     real time (a synthetic input), as a share of one core (target 5%);
//  2. key release to final text ready: the recorder's stop plus the
//     transcription of the last segment through WhisperTranscriber and the
//     joining of the take's text, minus the speech worker's own decode of
//     that segment (target 150 ms).
// Usage:
//   live_capture_bench <helper folder> <speech model> <vad model> [seconds] [takes]

#include "Common/SharedObjectScope.h"
#include "Audio/AudioSessionJournal.h"
#include "Audio/MicrophoneRecorder.h"
#include "Common/CancellationToken.h"
#include "Platform/SyntheticAudioSource.h"
#include "Recognition/ModelManager.h"
#include "Recognition/PrivateSpeechWorker.h"
#include "Recognition/SpeechModelSelection.h"
#include "Recognition/WhisperTranscriber.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

struct Services : TranscriberSettings, RecognitionVocabularySource, TranscriptTextServices {
    SpeechLanguage selectedLanguage() const override { return SpeechLanguage::english; }
    AutomaticOutputLanguage automaticOutputLanguage() const override { return AutomaticOutputLanguage::english; }
    TranscriptCleanupLevel cleanupLevel() const override { return TranscriptCleanupLevel::balanced; }
    QStringList recognitionVocabulary() const override { return {QStringLiteral("Orvane")}; }
    QString romanizeHinglish(const QString &text) const override { return text; }
    QString collapseRepeatedPhrases(const QString &text) const override { return text.simplified(); }
};

struct Selection : SpeechModelSelection {
    SpeechModel selectedModel() const override { return SpeechModel::baseEnglish; }
    void setSelectedModel(SpeechModel) override {}
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void spin(const std::function<bool()> &done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

void spinFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    spin([&] { return timer.elapsed() >= ms; });
}

// CPU seconds of this process's threads with the given names.
double threadSeconds(const QStringList &names)
{
    double ticks = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < 0 || !names.contains(QString::fromLatin1(line.mid(open + 1, close - open - 1))))
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // utime and stime are fields 14 and 15 of the whole line.
        ticks += fields.value(11).toDouble() + fields.value(12).toDouble();
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// Speech-like float samples: a 300 Hz tone in bursts of 4 s with 1.5 s
// pauses, so segments rotate as they would.
QByteArray stereoFloat(const AudioInputFormat &format, qint64 firstFrame, qint64 frames)
{
    QByteArray out(frames * format.bytesPerFrame(), Qt::Uninitialized);
    auto *data = reinterpret_cast<float *>(out.data());
    for (qint64 i = 0; i < frames; ++i) {
        const qint64 n = firstFrame + i;
        const double t = double(n) / format.sampleRate;
        const bool talking = std::fmod(t, 5.5) < 4.0;
        const float value = talking ? float(0.3 * std::sin(2 * M_PI * 300 * t)) : 0.0f;
        for (int c = 0; c < format.channelCount; ++c)
            data[i * format.channelCount + c] = value;
    }
    return out;
}

void captureCpu(double seconds)
{
    const AudioInputFormat format{48000, 2, AudioSampleFormat::float32};
    auto *source = new SyntheticAudioSource(format);
    MicrophoneRecorder recorder{std::unique_ptr<AudioInputSource>(source)};
    QTemporaryDir folder;
    AudioSessionJournal journal(folder.path() + QStringLiteral("/session"), QStringLiteral("en"), false, QString());
    int segments = 0;
    recorder.setOnSegmentAvailable([&](const QString &, int, double) { ++segments; });
    QFuture<void> started = recorder.start(journal);
    spin([&] { return started.isFinished(); });

    // Two bursts and pauses made ahead, so making audio costs the capture
    // thread nothing measurable.
    const QByteArray second = stereoFloat(format, 0, format.sampleRate * 11);
    qint64 played = 0;
    source->playInRealTime(
        [&](const AudioInputFormat &f, qint64 frames) {
            const qint64 bytes = frames * f.bytesPerFrame();
            const qint64 at = (played * f.bytesPerFrame()) % (second.size() - bytes);
            played += frames;
            return second.mid(at, bytes);
        },
        1024);
    const QStringList threads{QStringLiteral("quilvo-capture"), QStringLiteral("quilvo-mic-queue")};
    const double before = threadSeconds(threads);
    QElapsedTimer wall;
    wall.start();
    spinFor(int(seconds * 1000));
    const double cpu = threadSeconds(threads) - before;
    const double elapsed = wall.nsecsElapsed() / 1e9;
    QFuture<QString> stopped = recorder.stop();
    spin([&] { return stopped.isFinished(); });
    const double share = 100.0 * cpu / elapsed;
    std::printf("Capture threads, %.0f s of 48 kHz stereo float in real time: %.2f s CPU = %.2f%% of one core "
                "(target 5%%)%s; %d segments rotated\n",
                elapsed, cpu, share, share <= 5.0 ? "" : "  ABOVE TARGET", segments);
}

void releaseToText(const QString &helpers, const QString &modelFile, const QString &vadFile, int takes)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    Selection selection;
    ModelManager manager(selection);
    manager.setBundledModelDirectory(std::nullopt);
    manager.ensureDirectories();
    const QString model = manager.modelDirectory() + QStringLiteral("/ggml-base.en.bin");
    const QString vad = manager.vadModelURL();
    QFile::copy(modelFile, model);
    QFile::copy(vadFile, vad);
    Services services;
    WhisperTranscriber transcriber({services, services, services}, manager);
    transcriber.setHelperDirectory(helpers);
    PrivateSpeechWorker direct(helpers + QStringLiteral("/quilvo-speech-worker"), model, vad);
    const QString prompt = SpeechLanguage::recognitionPrompt(services.recognitionVocabulary()).value();

    const AudioInputFormat format{48000, 2, AudioSampleFormat::float32};
    std::vector<double> overheads;
    std::vector<double> stops;
    std::vector<double> totals;
    std::vector<double> decodes;
    for (int take = 0; take < takes; ++take) {
        auto *source = new SyntheticAudioSource(format);
        MicrophoneRecorder recorder{std::unique_ptr<AudioInputSource>(source)};
        AudioSessionJournal journal(home.path() + QStringLiteral("/session-%1").arg(take), QStringLiteral("en"), false,
                                    QString());
        // Segments handed over while the key is held would be recognised
        // by then; their texts only need joining at the end.
        QStringList early;
        recorder.setOnSegmentAvailable([&](const QString &, int, double) { early << QStringLiteral("hello world"); });
        QFuture<void> started = recorder.start(journal);
        spin([&] { return started.isFinished(); });
        transcriber.setCapturingAudio(true);
        transcriber.prepare(SpeechLanguage::english);
        // 22 s of bursts rotate once, at the pause after 18 s; 4 s more make
        // the last segment.
        source->deliver(stereoFloat(format, 0, format.sampleRate * 22), 1024);
        source->deliver(stereoFloat(format, 0, format.sampleRate * 4), 1024);
        source->waitUntilDelivered();
        spin([&] { return !early.isEmpty(); });
        spinFor(100);

        // The key is released.
        QElapsedTimer timer;
        timer.start();
        QFuture<QString> stopped = recorder.stop();
        spin([&] { return stopped.isFinished(); });
        const double stopTime = timer.nsecsElapsed() / 1e6;
        transcriber.setCapturingAudio(false);
        const AudioSegmentRecord last = journal.manifest().segments.last();
        const QString lastPath = journal.sessionDirectory() + QLatin1Char('/') + last.filename;
        QFuture<QString> lastText = QtConcurrent::run([&transcriber, lastPath] {
            return transcriber.transcribe(lastPath, std::nullopt, false).text;
        });
        spin([&] { return lastText.isFinished(); });
        const QStringList texts = early + QStringList{lastText.result()};
        const QString finalText = texts.join(QLatin1Char(' '));
        const double total = timer.nsecsElapsed() / 1e6;

        // The worker's own time for that segment, warm, with the same
        // threads; taken before and after the next take's noise alike.
        const auto decodeTime = [&] {
            QElapsedTimer decodeTimer;
            decodeTimer.start();
            direct.transcribe(lastPath, prompt, QStringLiteral("en"), WhisperTranscriber::threadsOtherwise, false,
                              CancellationToken());
            return decodeTimer.nsecsElapsed() / 1e6;
        };
        const double decode = std::min(decodeTime(), decodeTime());
        if (take > 0) { // the first take warms the file cache and the worker
            stops.push_back(stopTime);
            totals.push_back(total);
            decodes.push_back(decode);
            overheads.push_back(total - decode);
        }
        if (finalText.isEmpty())
            std::fprintf(stderr, "take %d gave no text\n", take);
    }
    transcriber.shutdown();
    const double overhead = median(overheads);
    std::printf("Key release to final text: %.1f ms (the recorder's stop %.1f ms), minus the last segment's decode "
                "%.1f ms: %.1f ms (target 150 ms)%s (medians of %zu takes; the decode is the speech worker's own "
                "time for the same file, so a busy machine makes this figure noisy)\n",
                median(totals), median(stops), median(decodes), overhead, overhead <= 150.0 ? "" : "  ABOVE TARGET",
                overheads.size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SharedObjectScope sharedObjects;
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <helper folder> <speech model> <vad model> [seconds] [takes]\n", argv[0]);
        return 2;
    }
    const double seconds = argc > 4 ? std::max(1.0, std::atof(argv[4])) : 60.0;
    const int takes = argc > 5 ? std::max(2, std::atoi(argv[5])) : 8;
    releaseToText(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                  takes);
    captureCpu(seconds);
    return 0;
}
