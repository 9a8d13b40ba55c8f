// How much time the transcriber adds per segment on top of the speech
// worker's reply: the same file is sent straight through a worker client and
// through WhisperTranscriber (whose worker is warm), alternately, and the
// medians are compared. Usage:
//   whisper_transcriber_bench <helper folder> <speech model> <vad model> [rounds]
#include "Common/SharedObjectScope.h"
#include "Common/CancellationToken.h"
#include "Recognition/ModelManager.h"
#include "Recognition/PrivateSpeechWorker.h"
#include "Recognition/SpeechModelSelection.h"
#include "Recognition/WhisperTranscriber.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Measures what the transcriber costs beyond the speech worker by sending the same generated audio
// down both routes. The two small structs give the transcriber and the model manager fixed answers
// in place of user settings, and writeWav() makes the input. main() sets up a temporary data
// folder with copies of the models, warms both routes for each segment length, then times them in
// turn. Both routes read the same model files and use the same vocabulary, so the difference of
// the medians is the transcriber's share.
struct Services : TranscriberSettings, RecognitionVocabularySource, TranscriptTextServices {
    SpeechLanguage selectedLanguage() const override { return SpeechLanguage::english; }
    AutomaticOutputLanguage automaticOutputLanguage() const override { return AutomaticOutputLanguage::english; }
    TranscriptCleanupLevel cleanupLevel() const override { return TranscriptCleanupLevel::balanced; }
    QStringList recognitionVocabulary() const override { return {QStringLiteral("Orvane"), QStringLiteral("Vesparo")}; }
    QString romanizeHinglish(const QString &text) const override { return text; }
    QString collapseRepeatedPhrases(const QString &text) const override { return text.simplified(); }
};

// The choice is fixed and the setter ignores its argument, so nothing can switch models halfway
// through a measurement.
struct Selection : SpeechModelSelection {
    SpeechModel selectedModel() const override { return SpeechModel::baseEnglish; }
    void setSelectedModel(SpeechModel) override {}
};

// Writes a mono WAV file of 16-bit samples at 16 kHz. One second is 16,000 samples or 32,000
// bytes.
void writeWav(const QString &path, double seconds)
{
    const int count = static_cast<int>(seconds * 16000);
    QByteArray samples(count * 2, '\0');
    for (int i = 0; i < count; ++i) {
        // The sign flips every 20 samples, so a full wave takes 40 samples, a 400 Hz square wave
        // at this rate.
        const qint16 value = ((i / 20) % 2) ? 6000 : -6000;
        // WAV stores the low byte first: 6000 is 0x1770 and goes out as 70 17, while -6000 goes
        // out as 90 E8.
        samples[2 * i] = static_cast<char>(value & 0xff);
        samples[2 * i + 1] = static_cast<char>((value >> 8) & 0xff);
    }
    // Gives the lowest n bytes of v, low byte first, so le(16000, 4) yields 80 3E 00 00.
    auto le = [](quint32 v, int n) {
        QByteArray b;
        for (int i = 0; i < n; ++i)
            b.append(static_cast<char>((v >> (8 * i)) & 0xff));
        return b;
    };
    // The header takes 44 bytes, and the RIFF size leaves out the first 8, hence 36 plus the data.
    // The 32000 is bytes per second, 16000 samples of 2 bytes, and must change along with the rate
    // or sample width.
    QByteArray wav = "RIFF" + le(36 + samples.size(), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(16000, 4)
        + le(32000, 4) + le(2, 2) + le(16, 2) + "data" + le(samples.size(), 4) + samples;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(wav);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SharedObjectScope sharedObjects;
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <helper folder> <speech model> <vad model> [rounds]\n", argv[0]);
        return 2;
    }
    const QString helpers = QString::fromLocal8Bit(argv[1]);
    const int rounds = argc > 4 ? std::max(3, std::atoi(argv[4])) : 20;

    QTemporaryDir home;
    // Has to come before the model manager works out its folders, so that the copies land in the
    // temporary folder and not among the user's own data.
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    Selection selection;
    ModelManager manager(selection);
    manager.setBundledModelDirectory(std::nullopt);
    // The folders must exist before the models are copied, because QFile::copy does not create
    // them.
    manager.ensureDirectories();
    const QString model = manager.modelDirectory() + QStringLiteral("/ggml-base.en.bin");
    const QString vad = manager.vadModelURL();
    QFile::copy(QString::fromLocal8Bit(argv[2]), model);
    QFile::copy(QString::fromLocal8Bit(argv[3]), vad);

    Services services;
    WhisperTranscriber transcriber({services, services, services}, manager);
    transcriber.setHelperDirectory(helpers);
    // A second client beside the transcriber's own worker, given the same two model files.
    PrivateSpeechWorker direct(helpers + QStringLiteral("/quilvo-speech-worker"), model, vad);

    std::printf("segment  worker reply (ms)  through transcriber (ms)  overhead (ms)\n");
    for (double seconds : {1.0, 10.0, 45.0}) {
        const QString audio = home.path() + QStringLiteral("/segment-%1.wav").arg(seconds);
        writeWav(audio, seconds);
        // Warm both: models loaded, ready lines read, file in the page cache.
        transcriber.prepare(SpeechLanguage::english);
        transcriber.transcribe(audio, std::nullopt, false);
        // value() throws if there is no prompt, so the vocabulary above must keep producing one.
        direct.transcribe(audio, SpeechLanguage::recognitionPrompt(services.recognitionVocabulary()).value(),
                          QStringLiteral("en"), 6, false, CancellationToken());
        std::vector<double> workerTimes;
        std::vector<double> transcriberTimes;
        const auto timeDirect = [&] {
            QElapsedTimer timer;
            timer.start();
            // The prompt is built inside the timed span, so its small cost counts towards the
            // worker's side.
            direct.transcribe(audio, SpeechLanguage::recognitionPrompt(services.recognitionVocabulary()).value(),
                              QStringLiteral("en"), 6, false, CancellationToken());
            workerTimes.push_back(timer.nsecsElapsed() / 1e6);
        };
        const auto timeTranscriber = [&] {
            QElapsedTimer timer;
            timer.start();
            transcriber.transcribe(audio, std::nullopt, false);
            transcriberTimes.push_back(timer.nsecsElapsed() / 1e6);
        };
        // Alternate the order so neither side always runs on a warmer machine.
        for (int i = 0; i < rounds; ++i) {
            if (i % 2 == 0) {
                timeDirect();
                timeTranscriber();
            } else {
                timeTranscriber();
                timeDirect();
            }
        }
        const double worker = median(workerTimes);
        const double through = median(transcriberTimes);
        // Subtracts one median from the other, so noise can make the overhead negative. Medians of
        // 200 ms and 206 ms give 6 ms, within the target, while exactly 10 ms is already marked.
        // The mark does not affect the exit code.
        std::printf("%5.0f s  %17.2f  %24.2f  %13.2f%s\n", seconds, worker, through, through - worker,
                    through - worker < 10.0 ? "" : "  (above the 10 ms target)");
    }
    // Called after the last segment length, so the transcriber stays in use across all three.
    transcriber.shutdown();
    return 0;
}
