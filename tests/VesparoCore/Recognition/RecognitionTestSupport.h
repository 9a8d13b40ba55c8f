/*
 * Gives the recognition tests their files, fake programs, generated models and waiting helpers. A
 * JSON file written in a model's place scripts the fake programs, and what they log beside it is
 * read back through `readFile`. WAV bytes are built in memory from generated samples, so no audio
 * file has to be kept. Models for the real recogniser come from a Python generator and are reused
 * by name within one test program.
 */
#pragma once

#include "ProgramRunner.h"
#include "TestConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <csignal>
#include <cstdint>
#include <sys/types.h>

namespace RecognitionTest {

inline QString fakeWorker()
{
    return QStringLiteral(QUILVO_TEST_SOURCE_DIR "/tests/VesparoCore/Recognition/fakes/fake_speech_worker.py");
}

inline QString fakeCli()
{
    return QStringLiteral(QUILVO_TEST_SOURCE_DIR "/tests/VesparoCore/Recognition/fakes/fake_whisper_cli.py");
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as failure too, not just a failed open.
    return file.write(bytes) == bytes.size();
}

// A missing file and an empty one both give empty bytes, so callers can poll for a log that has
// not been created yet.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The argument lists the fake command-line tool recorded, one run per line.
inline QList<QStringList> fakeCliRuns(const QString &model)
{
    QList<QStringList> runs;
    // The newline that ends the last record leaves one empty piece after the split, which is
    // skipped below.
    for (const QByteArray &line : readFile(model + QStringLiteral(".args")).split('\n')) {
        if (line.isEmpty())
            continue;
        QStringList arguments;
        for (const QJsonValue &value : QJsonDocument::fromJson(line).array())
            arguments << value.toString();
        runs << arguments;
    }
    return runs;
}

// A "model" file that tells the fake worker how to behave.
inline bool writeFakeModel(const QString &path, const QJsonObject &config)
{
    return writeFile(path, QJsonDocument(config).toJson(QJsonDocument::Compact));
}

// Appends the low `bytes` bytes of `value`, lowest first: 16000 (0x3E80) in four bytes becomes 80
// 3E 00 00. `bytes` must not exceed 4, since a wider shift of a 32-bit value is undefined.
inline void appendLE(QByteArray &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A 16 kHz mono 16-bit WAV file with a 44-byte header.
inline QByteArray wavBytes(const QByteArray &samples)
{
    QByteArray out("RIFF");
    // The RIFF size leaves out its own first 8 bytes, so it is the 44-byte header less 8, plus the
    // samples.
    appendLE(out, 36 + static_cast<uint32_t>(samples.size()), 4);
    out.append("WAVEfmt ");
    appendLE(out, 16, 4);
    appendLE(out, 1, 2);
    appendLE(out, 1, 2);
    appendLE(out, 16000, 4);
    // Bytes per second: 16000 samples of 2 bytes each.
    appendLE(out, 32000, 4);
    appendLE(out, 2, 2);
    appendLE(out, 16, 2);
    out.append("data");
    appendLE(out, static_cast<uint32_t>(samples.size()), 4);
    out.append(samples);
    return out;
}

// Samples of a loud square wave, the given number of seconds long.
inline QByteArray toneSamples(double seconds)
{
    const int count = static_cast<int>(seconds * 16000);
    QByteArray samples;
    samples.reserve(count * 2);
    for (int i = 0; i < count; ++i) {
        // The sign flips every 20 samples, so a full wave takes 40 samples, which is 400 Hz at 16
        // kHz.
        const int16_t value = ((i / 20) % 2) ? 8000 : -8000;
        appendLE(samples, static_cast<uint16_t>(value), 2);
    }
    return samples;
}

// Generated whisper.cpp test models, made once per test program.
inline QString generatedModel(const QString &name, const QStringList &generatorArguments)
{
    // `name` alone decides whether a model is reused, so it must differ whenever the generator
    // arguments do. The folder goes away when the program exits normally.
    static QTemporaryDir folder(QStringLiteral(QUILVO_TEST_BUILD_DIR "/generated-models-XXXXXX"));
    const QString path = folder.path() + QLatin1Char('/') + name;
    if (QFileInfo::exists(path))
        return path;
    const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                  : QStringLiteral("python3");
    QStringList arguments{QStringLiteral(QUILVO_TEST_SOURCE_DIR "/tests/tools/make_test_models.py")};
    // The first argument is the generator's subcommand and must be present; the output path goes
    // right after it, as in `vad <path> --speech`.
    arguments << generatorArguments.first() << path << generatorArguments.mid(1);
    const ProgramResult result = runProgram(python, arguments);
    if (!result.finished || result.exitCode != 0)
        return {};
    return path;
}

// A scripted model that hears `words` in `language`, and a VAD model that
// finds speech everywhere.
inline QString scriptedWhisperModel(const QString &language, const QStringList &words)
{
    // The words " hello" and " world" in "en" give the name whisper-en-hello_world.bin.
    return generatedModel(QStringLiteral("whisper-%1-%2.bin").arg(language, words.join(QString()).simplified().replace(QLatin1Char(' '), QLatin1Char('_'))),
                          QStringList{QStringLiteral("whisper"), QStringLiteral("--lang"), language,
                                      QStringLiteral("--words")} + words);
}

inline QString speechEverywhereVad()
{
    return generatedModel(QStringLiteral("vad-speech.bin"), {QStringLiteral("vad"), QStringLiteral("--speech")});
}

// Polls without running an event loop, so it also works off the main thread.
inline bool pollUntil(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    // The condition is tested before the time limit, so it runs at least once and once more after
    // the last sleep. Only the sleeps count towards the limit, not the time the condition takes.
    for (int waited = 0; !condition(); waited += 5) {
        if (waited >= timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Signal 0 delivers nothing and only looks the process up. An exited child that nobody has waited
// for still exists, so true also means it was reaped. `pid` must be positive, as -1 addresses many
// processes.
inline bool processIsGone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace RecognitionTest
