#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

// Builders for WAV files in the tests: any chunk layout, any samples.
namespace WAVTestFiles {

QByteArray le32(quint32 value);
QByteArray le16(quint16 value);
// A chunk: identifier, size field, body and the pad byte of an odd body.
QByteArray chunk(const QByteArray &id, const QByteArray &body);
QByteArray chunkWithSize(const QByteArray &id, quint32 sizeField, const QByteArray &body);
QByteArray fmtChunk();
// "RIFF" + size + "WAVE" followed by the given chunks.
QByteArray riff(const QByteArray &chunks);
QByteArray samples(const QList<qint16> &values);
QByteArray silence(qint64 sampleCount);
// A plain 44-byte-header file around the samples.
QByteArray wav(const QByteArray &sampleBytes);
// Sample bytes whose every pair of bytes tells its own position, so a chunk
// can be traced back to where it was cut.
QByteArray positionalSamples(qint64 byteCount);

void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);
// Permission bits (mode & 0777) of the item itself, links not followed.
unsigned mode(const QString &path);

} // namespace WAVTestFiles

// Readable failure messages for Qt strings.
#include <QStringList>
#include <ostream>
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &texts, std::ostream *out)
{
    *out << '[' << texts.join(QStringLiteral(", ")).toStdString() << ']';
}
