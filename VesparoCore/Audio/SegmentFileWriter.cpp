#include "Audio/SegmentFileWriter.h"

#include "Audio/WAVAudioChunker.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 headerSize = WAVAudioChunker::headerSize;
// The data size must fit the header's 32 bits along with the RIFF size.
constexpr qint64 maximumSampleBytes = 0xFFFFFFFFLL - (headerSize - 8);

void putU32(char *at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = char((value >> (8 * i)) & 0xff);
}

} // namespace

std::unique_ptr<SegmentFileWriter> SegmentFileWriter::create(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("Could not create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    std::unique_ptr<SegmentFileWriter> writer(new SegmentFileWriter(fd, path));
    // An existing file keeps its mode through O_CREAT; recordings are private.
    const QByteArray header = WAVAudioChunker::pcm16MonoWAVHeader(0);
    if (::fchmod(fd, 0600) != 0 || !writer->writeAt(header.constData(), header.size(), 0)) {
        if (error)
            *error = QStringLiteral("Could not write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    return writer;
}

SegmentFileWriter::SegmentFileWriter(int fd, const QString &path)
    : m_fd(fd)
    , m_path(path)
{
}

SegmentFileWriter::~SegmentFileWriter()
{
    ::close(m_fd);
}

bool SegmentFileWriter::append(const QByteArray &samples)
{
    const qint64 size = samples.size() - samples.size() % 2;
    if (size == 0)
        return true;
    if (m_sampleBytes + size > maximumSampleBytes) {
        m_lastError = EFBIG;
        return false;
    }
    // Samples first, sizes second: a kill in between leaves the sizes of the
    // samples before, and readers cut the data at the declared size.
    if (!writeAt(samples.constData(), size, headerSize + m_sampleBytes))
        return false;
    const qint64 total = m_sampleBytes + size;
    char field[4];
    putU32(field, quint32(total + headerSize - 8));
    if (!writeAt(field, 4, 4))
        return false;
    putU32(field, quint32(total));
    if (!writeAt(field, 4, headerSize - 4))
        return false;
    m_sampleBytes = total;
    return true;
}

bool SegmentFileWriter::writeAt(const char *data, qint64 size, qint64 offset)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(m_fd, data, size_t(size), off_t(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            m_lastError = errno;
            return false;
        }
        if (written == 0) {
            m_lastError = EIO;
            return false;
        }
        data += written;
        size -= written;
        offset += written;
    }
    return true;
}
