/*
 * Builds WAV bytes from the inside out, little-endian numbers first, then chunks, then the RIFF
 * frame, and writes and reads the files for the tests. The sizes follow from the bodies unless a
 * test sets one itself.
 */
#include "WAVTestFiles.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace WAVTestFiles {

QByteArray le32(quint32 value)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
    return out;
}

QByteArray le16(quint16 value)
{
    return QByteArray() + char(value & 0xff) + char(value >> 8);
}

// The pad byte follows the real body, not the size field, so a false size leaves the layout
// intact.
QByteArray chunkWithSize(const QByteArray &id, quint32 sizeField, const QByteArray &body)
{
    QByteArray out = id + le32(sizeField) + body;
    if (body.size() % 2)
        out.append('\0');
    return out;
}

QByteArray chunk(const QByteArray &id, const QByteArray &body)
{
    return chunkWithSize(id, quint32(body.size()), body);
}

QByteArray fmtChunk()
{
    return chunk("fmt ", le16(1) + le16(1) + le32(16000) + le32(32000) + le16(2) + le16(16));
}

QByteArray riff(const QByteArray &chunks)
{
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

QByteArray samples(const QList<qint16> &values)
{
    QByteArray out;
    for (const qint16 v : values)
        out += le16(quint16(v));
    return out;
}

QByteArray silence(qint64 sampleCount)
{
    return QByteArray(sampleCount * 2, '\0');
}

QByteArray wav(const QByteArray &sampleBytes)
{
    return riff(fmtChunk() + chunk("data", sampleBytes));
}

QByteArray positionalSamples(qint64 byteCount)
{
    QByteArray out(byteCount, '\0');
    for (qint64 i = 0; i + 1 < byteCount; i += 2) {
        // The tags repeat after 65,521 samples, or 131,042 bytes. Being prime, that period does
        // not line up with round chunk sizes, so a wrong cut shows.
        const quint16 tag = quint16((i / 2) % 65521);
        out[i] = char(tag & 0xff);
        out[i + 1] = char(tag >> 8);
    }
    return out;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A failed assertion leaves just this helper; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

unsigned mode(const QString &path)
{
    struct stat st {};
    // 0xFFFF cannot be a masked mode, so a missing file never matches an expected one.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0xFFFF;
    return st.st_mode & 0777;
}

} // namespace WAVTestFiles
