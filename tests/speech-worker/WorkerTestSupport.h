#pragma once

#include "ProgramRunner.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

// Generated test models (see CMakeLists.txt).
namespace TestModels {
QString path(const char *name);
inline QString scriptedEnglish() { return path("scripted-en.bin"); }     // says " hello world"
inline QString scriptedGerman() { return path("scripted-de.bin"); }      // detects de, says " grüße dich"
inline QString scriptedNotUtf8() { return path("scripted-not-utf8.bin"); } // says " \xff" "A"
// Says " hello world"; its decoder's key-value cache for five sequences
// (80 MiB) dwarfs what else a decode adds.
inline QString deepDecoder() { return path("scripted-en-deep-decoder.bin"); }
inline QString vadSpeech() { return path("vad-speech.bin"); }            // speech in every window
inline QString vadSilence() { return path("vad-silence.bin"); }          // speech nowhere
// Speech for the worker's pre-check (threshold 0.5), none for the decoder's own (0.55).
inline QString vadBetween() { return path("vad-between.bin"); }
// The real Silero model when the shared folder is there, else empty.
QString realVad();
}

// Builds WAV files chunk by chunk, including malformed ones.
namespace Wav {
QByteArray chunk(const QByteArray &id, const QByteArray &body); // adds the pad byte for odd sizes
QByteArray chunkHeader(const QByteArray &id, std::uint32_t size);
QByteArray fmtBody(std::uint16_t format = 1, std::uint16_t channels = 1, std::uint32_t rate = 16000,
                   std::uint16_t bits = 16, int extraBytes = 0);
QByteArray samples(const std::vector<std::int16_t> &values);
QByteArray riff(const QByteArray &chunks); // "RIFF" size "WAVE" + chunks
// A plain 16 kHz mono file.
QByteArray file(const std::vector<std::int16_t> &values);
QByteArray silence(int sampleCount);
// A tone loud and long enough for any "speech everywhere" model.
QByteArray tone(int sampleCount);
bool write(const QString &path, const QByteArray &bytes);
}

// One request line, with members in the given order.
QByteArray requestLine(const QString &id, const QString &audio, const QByteArray &extraMembers = {});

// Runs the built worker with the two model files and the given standard input.
ProgramResult runWorker(const QString &speechModel, const QString &vadModel, const QByteArray &input,
                        int timeoutMs = 120000);

// The lines of a program's output, without line feeds; a last line lacking
// its line feed is kept (and flagged by the caller's exact comparisons).
QList<QByteArray> outputLines(const QByteArray &output);

extern const QByteArray readyLine; // without line feed
