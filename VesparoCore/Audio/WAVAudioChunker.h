#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// Helpers for the recordings' audio format: WAV, 16 kHz, one channel, 16-bit
// signed little-endian samples. Readers walk the RIFF chunks to "data" and
// never assume a 44-byte header; writers use the plain 44-byte header.
//
// Everything is static and stateless and may run on any thread. Functions that
// throw, throw AudioFileError: `invalidWAV` for a file that is no WAV, and
// `fileSystem` for read and write failures.
class WAVAudioChunker {
public:
    WAVAudioChunker() = delete;

    static constexpr double longSessionDurationThreshold = 60.0;
    static constexpr qint64 workerSizeThresholdBytes = 1'600'000;
    static constexpr double chunkDurationSeconds = 55.0;
    static constexpr double overlapSeconds = 1.5;
    static constexpr int sampleRate = 16000;
    static constexpr int bytesPerSample = 2;
    static constexpr int bytesPerSecond = 32000;
    static constexpr qint64 chunkBytes = 1'760'000;   // chunkDurationSeconds of samples
    static constexpr qint64 overlapBytes = 48'000;    // overlapSeconds of samples
    static constexpr int headerSize = 44;
    // The largest file a RIFF header can describe; no reader takes more.
    static constexpr qint64 maximumFileBytes = 8 + qint64(0xFFFFFFFF);

    // Whether a take's journalled audio covers its wall-clock length well
    // enough: `recordedDuration` is the sum of the segment durations,
    // `elapsed` the take's length, both in seconds.
    static bool captureLooksComplete(double recordedDuration, double elapsed);

    // Whether a file must be cut before recognition: a duration above 60 s, or
    // a file of 1,600,000 bytes or more.
    static bool needsChunking(qint64 fileSize, std::optional<double> duration = std::nullopt);

    // True when a sample of the "data" chunk has a magnitude of at least
    // `silencePeak`. Unreadable files and files without a "data" chunk: false.
    static bool hasAudibleEnergy(const QString &wavFile, int silencePeak);

    // True when at least 8 windows of 20 ms (not necessarily consecutive) are
    // louder than -60 dBFS RMS. Unreadable or invalid files: false.
    static bool hasSustainedAudio(const QString &wavFile);

    // Cuts a recording with more than 55 s of samples into chunks of at most
    // 55 s that overlap by 1.5 s, written as "<base>-chunk-%04d.wav" into
    // `jobFolder` (an existing private folder the caller owns and deletes
    // afterwards, such as a QTemporaryDir; the input's own folder is never
    // written). A shorter recording gives a list holding only `wavFile`.
    // The input file is left unchanged. On a write error the chunks written
    // before stay in the job folder.
    static QStringList splitIntoOverlappingChunks(const QString &wavFile, const QString &jobFolder);

    // Joins the chunks' transcripts in order, dropping blank ones and the
    // words that each chunk repeats from the end of the text before it.
    static QString joinTranscripts(const QStringList &texts);

    // One joining step: `next` appended to `previous` without the longest run
    // (3 to 40 words) at its start that repeats the end of `previous`,
    // compared without case and surrounding punctuation.
    static QString mergeChunkOverlap(const QString &previous, const QString &next);

    // Where the samples lie in a WAV file's contents.
    struct PCMPayload {
        qint64 offset = 0;
        qint64 byteCount = 0;
        bool operator==(const PCMPayload &) const = default;
    };
    // Walks the chunks to the first "data" chunk; its size is cut to the bytes
    // present. Without a "data" chunk the samples are taken to follow a
    // 44-byte header. Throws `invalidWAV` for fewer than 44 bytes or a missing
    // "RIFF"/"WAVE" mark.
    static PCMPayload pcmPayloadBounds(const QByteArray &contents);

    // The 44-byte header for `sampleBytes` bytes of samples.
    static QByteArray pcm16MonoWAVHeader(quint32 sampleBytes);

    // Writes header and samples atomically to `file` (created 0600).
    static void writePCM16MonoWAV(const QByteArray &samples, const QString &file);
};
