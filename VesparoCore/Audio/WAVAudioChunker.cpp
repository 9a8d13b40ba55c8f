#include "Audio/WAVAudioChunker.h"

#include "Audio/AudioFileError.h"
#include "Audio/PrivateFileSystem.h"
#include "Platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringView>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

quint32 chunkU32(const QByteArray &bytes, qint64 at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

qint16 readS16(const QByteArray &bytes, qint64 at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return static_cast<qint16>(quint16(p[0]) | (quint16(p[1]) << 8));
}

bool hasMark(const QByteArray &bytes, qint64 at, const char mark[4])
{
    return std::memcmp(bytes.constData() + at, mark, 4) == 0;
}

void appendU32(QByteArray &out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

void appendU16(QByteArray &out, quint16 value)
{
    out.append(static_cast<char>(value & 0xff));
    out.append(static_cast<char>(value >> 8));
}

// Start of the first "data" chunk's body and its declared size, walking from
// offset 12; nothing when the chunks end first.
std::optional<std::pair<qint64, quint32>> findDataChunk(const QByteArray &contents)
{
    const qint64 length = contents.size();
    qint64 offset = 12;
    while (offset + 8 <= length) {
        const quint32 size = chunkU32(contents, offset + 4);
        if (hasMark(contents, offset, "data"))
            return std::make_pair(offset + 8, size);
        offset += 8 + qint64(size) + qint64(size % 2);
    }
    return std::nullopt;
}

std::optional<QByteArray> readQuietly(const QString &file)
{
    QByteArray bytes;
    if (PrivateFiles::readAll(file, bytes, WAVAudioChunker::maximumFileBytes) != 0)
        return std::nullopt;
    return bytes;
}

QStringList spaceSeparatedWords(const QString &text)
{
    QStringList result;
    QString current;
    const QList<uint> codePoints = text.toUcs4();
    for (const uint cp : codePoints) {
        if (QChar::isSpace(char32_t(cp))) {
            if (!current.isEmpty())
                result.append(current);
            current.clear();
        } else {
            current.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&cp), 1));
        }
    }
    if (!current.isEmpty())
        result.append(current);
    return result;
}

// A word as the overlap comparison sees it: lower case, without punctuation
// at either end.
QString comparable(const QString &word)
{
    const QList<uint> codePoints = word.toLower().toUcs4();
    qsizetype first = 0;
    qsizetype last = codePoints.size();
    while (first < last && QChar::isPunct(char32_t(codePoints[first])))
        ++first;
    while (last > first && QChar::isPunct(char32_t(codePoints[last - 1])))
        --last;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData() + first),
                             last - first);
}

} // namespace

bool WAVAudioChunker::captureLooksComplete(double recordedDuration, double elapsed)
{
    if (elapsed < 2.0)
        return recordedDuration > 0;
    return recordedDuration >= std::max(elapsed - 0.35, 0.0) * 0.85;
}

bool WAVAudioChunker::needsChunking(qint64 fileSize, std::optional<double> duration)
{
    if (duration && *duration > longSessionDurationThreshold)
        return true;
    return fileSize >= workerSizeThresholdBytes;
}

WAVAudioChunker::PCMPayload WAVAudioChunker::pcmPayloadBounds(const QByteArray &contents)
{
    const qint64 length = contents.size();
    if (length < headerSize || !hasMark(contents, 0, "RIFF") || !hasMark(contents, 8, "WAVE"))
        throw AudioFileError::invalidWAVFile();
    if (const auto data = findDataChunk(contents))
        return {data->first, std::min(length - data->first, qint64(data->second))};
    return {headerSize, std::max<qint64>(length - headerSize, 0)};
}

bool WAVAudioChunker::hasAudibleEnergy(const QString &wavFile, int silencePeak)
{
    const auto contents = readQuietly(wavFile);
    if (!contents || contents->size() < headerSize + 1)
        return false;
    const auto data = findDataChunk(*contents);
    if (!data)
        return false;
    const qint64 start = data->first;
    const qint64 end = std::min(start + qint64(data->second), qint64(contents->size()));
    for (qint64 i = start; i + 1 < end; i += 2) {
        const int magnitude = std::abs(int(readS16(*contents, i)));
        if (magnitude >= silencePeak)
            return true;
    }
    return false;
}

bool WAVAudioChunker::hasSustainedAudio(const QString &wavFile)
{
    const auto contents = readQuietly(wavFile);
    if (!contents)
        return false;
    PCMPayload payload;
    try {
        payload = pcmPayloadBounds(*contents);
    } catch (const AudioFileError &) {
        return false;
    }
    constexpr qint64 windowBytes = 640;
    constexpr int windowSamples = 320;
    constexpr int windowsNeeded = 8;
    int loudWindows = 0;
    for (qint64 window = payload.offset; window + windowBytes <= payload.offset + payload.byteCount;
         window += windowBytes) {
        double sum = 0;
        for (int i = 0; i < windowSamples; ++i) {
            const double s = readS16(*contents, window + 2 * i) / 32768.0;
            sum += s * s;
        }
        if (sum / windowSamples >= 0.000001 && ++loudWindows == windowsNeeded)
            return true;
    }
    return false;
}

QByteArray WAVAudioChunker::pcm16MonoWAVHeader(quint32 sampleBytes)
{
    QByteArray header;
    header.reserve(headerSize);
    header.append("RIFF", 4);
    appendU32(header, 36 + sampleBytes);
    header.append("WAVE", 4);
    header.append("fmt ", 4);
    appendU32(header, 16);
    appendU16(header, 1);
    appendU16(header, 1);
    appendU32(header, sampleRate);
    appendU32(header, bytesPerSecond);
    appendU16(header, bytesPerSample);
    appendU16(header, 16);
    header.append("data", 4);
    appendU32(header, sampleBytes);
    return header;
}

void WAVAudioChunker::writePCM16MonoWAV(const QByteArray &samples, const QString &file)
{
    constexpr qint64 largest = qint64(std::numeric_limits<quint32>::max()) - 36;
    if (samples.size() > largest)
        throw AudioFileError(AudioFileError::Kind::invalidData,
                             QStringLiteral("Too much audio for one WAV file: %1").arg(file));
    PrivateFileSystem::writeAtomically(file, pcm16MonoWAVHeader(quint32(samples.size())) + samples);
}

QStringList WAVAudioChunker::splitIntoOverlappingChunks(const QString &wavFile, const QString &jobFolder)
{
    const QByteArray contents = PrivateFileSystem::readAll(wavFile, maximumFileBytes);
    if (contents.size() < headerSize + 1)
        return {wavFile};
    const PCMPayload payload = pcmPayloadBounds(contents);
    if (payload.byteCount <= chunkBytes)
        return {wavFile};

    const QString base = QFileInfo(wavFile).completeBaseName();
    const QDir folder(jobFolder);
    constexpr qint64 step = chunkBytes - overlapBytes;
    QStringList chunks;
    for (qint64 k = 0;; ++k) {
        const qint64 start = k * step;
        qint64 end = std::min(payload.byteCount, start + chunkBytes);
        end -= (end - start) % 2;
        // One substitution pass: a "%1" or "%2" in the input's name stays text.
        const QString name = QStringLiteral("%1-chunk-%2.wav")
                                 .arg(base, QStringLiteral("%1").arg(k, 4, 10, QLatin1Char('0')));
        const QString chunk = folder.filePath(name);
        writePCM16MonoWAV(contents.mid(payload.offset + start, end - start), chunk);
        chunks.append(chunk);
        if (start + chunkBytes >= payload.byteCount)
            break;
    }
    return chunks;
}

QString WAVAudioChunker::mergeChunkOverlap(const QString &previous, const QString &next)
{
    const QStringList before = spaceSeparatedWords(previous);
    const QStringList after = spaceSeparatedWords(next);
    const qsizetype longest = std::min<qsizetype>({before.size(), after.size(), 40});
    if (longest >= 3) {
        for (qsizetype k = longest; k >= 3; --k) {
            bool same = true;
            for (qsizetype i = 0; i < k && same; ++i)
                same = comparable(before[before.size() - k + i]) == comparable(after[i]);
            if (!same)
                continue;
            const QString rest = after.mid(k).join(QLatin1Char(' '));
            return rest.isEmpty() ? previous : previous + QLatin1Char(' ') + rest;
        }
    }
    return previous + QLatin1Char(' ') + next;
}

QString WAVAudioChunker::joinTranscripts(const QStringList &texts)
{
    QString result;
    for (const QString &text : texts) {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            continue;
        result = result.isEmpty() ? trimmed : mergeChunkOverlap(result, trimmed);
    }
    return result;
}
