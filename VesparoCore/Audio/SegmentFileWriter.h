#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

// One segment file being recorded: a 44-byte WAV header (16 kHz, mono,
// 16-bit) followed by the samples. The RIFF and data sizes are rewritten
// after every append, so a recording cut short by a crash or a kill stays a
// valid file holding every sample appended before.
//
// Not thread-safe: used by one thread at a time (the capture's processing
// queue). Closed by its destructor.
class SegmentFileWriter {
public:
    // Creates (or truncates) the file with mode 0600 and writes the header.
    // None when it cannot be created; `error` then holds the reason.
    static std::unique_ptr<SegmentFileWriter> create(const QString &path, QString *error = nullptr);
    ~SegmentFileWriter();
    SegmentFileWriter(const SegmentFileWriter &) = delete;
    SegmentFileWriter &operator=(const SegmentFileWriter &) = delete;

    const QString &path() const { return m_path; }
    // Bytes of samples in the file.
    qint64 sampleBytes() const { return m_sampleBytes; }

    // Appends little-endian 16-bit samples and refreshes the sizes. False
    // when the write failed; the file then keeps what it had before.
    bool append(const QByteArray &samples);
    // The errno of the last failed append (EFBIG past the format's size limit).
    int lastError() const { return m_lastError; }

private:
    SegmentFileWriter(int fd, const QString &path);
    bool writeAt(const char *data, qint64 size, qint64 offset);

    int m_fd = -1;
    QString m_path;
    qint64 m_sampleBytes = 0;
    int m_lastError = 0;
};
