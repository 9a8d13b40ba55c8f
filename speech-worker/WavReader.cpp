/*
 * Turns a 16 kHz mono 16-bit PCM WAV file into float samples. The path is opened as a regular
 * file, the RIFF chunks are walked until "data", and the samples are then read from there in
 * blocks. Each failure throws a RequestFailure, and the file handle closes itself on every way
 * out.
 */
#include "WavReader.h"

#include "RequestFailure.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void fail(FailureReason reason)
{
    throw RequestFailure(reason);
}

std::uint16_t u16(const unsigned char *p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t u32(const unsigned char *p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A short read counts as failure, so end of file and a read error look the same to the caller.
bool readExactly(std::FILE *file, void *buffer, std::size_t size)
{
    return std::fread(buffer, 1, size, file) == size;
}

// Only regular files: opening a FIFO or a device could block the worker
// forever, and no recording is ever anything else.
File openRegularFile(const std::string &path)
{
    // A name with a NUL byte would silently open the file named by its start.
    if (path.find('\0') != std::string::npos)
        fail(FailureReason::invalidAudio);
    // O_NONBLOCK lets the open of a FIFO return at once, so the type check below gets its turn;
    // checking the descriptor rather than the path means the file checked is the file read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        fail(FailureReason::invalidAudio);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        fail(FailureReason::invalidAudio);
    }
    // On success the stream owns the descriptor; on failure it is still ours to close.
    std::FILE *file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        fail(FailureReason::invalidAudio);
    }
    return File(file);
}

} // namespace

std::vector<float> WavReader::read(const std::string &path)
{
    File file = openRegularFile(path);

    unsigned char riff[12];
    if (!readExactly(file.get(), riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0
        || std::memcmp(riff + 8, "WAVE", 4) != 0)
        fail(FailureReason::invalidAudio);

    // Stays false unless a "fmt " chunk comes before "data", since the walk ends at "data".
    bool formatAccepted = false;
    std::uint32_t dataBytes = 0;
    for (;;) {
        unsigned char header[8];
        if (!readExactly(file.get(), header, sizeof header))
            fail(FailureReason::invalidAudio);
        const std::uint32_t size = u32(header + 4);
        // 64 bits wide, so the padding byte cannot overflow a size of 0xFFFFFFFF.
        std::uint64_t skip = 0;
        if (std::memcmp(header, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            if (size < sizeof fmt || !readExactly(file.get(), fmt, sizeof fmt))
                fail(FailureReason::invalidAudio);
            formatAccepted = u16(fmt) == 1 && u16(fmt + 2) == 1 && u32(fmt + 4) == 16000
                && u16(fmt + 14) == 16;
            skip = size - sizeof fmt;
        } else if (std::memcmp(header, "data", 4) == 0) {
            dataBytes = size;
            break;
        } else {
            skip = size;
        }
        skip += size % 2; // chunks are padded to an even length
        // Seeking past the end succeeds; the next header read then fails.
        if (skip > 0 && ::fseeko(file.get(), static_cast<off_t>(skip), SEEK_CUR) != 0)
            fail(FailureReason::invalidAudio);
        if (std::ferror(file.get()))
            fail(FailureReason::invalidAudio);
    }

    // Checked before the allocation, which the file's own size field would otherwise decide.
    if (!formatAccepted || dataBytes > maxDataBytes || dataBytes % 2 != 0)
        fail(FailureReason::invalidAudioWindow);

    // An empty data chunk gives an empty vector, not a failure.
    std::vector<float> samples(dataBytes / 2);
    unsigned char chunk[8192];
    std::size_t done = 0;
    while (done < samples.size()) {
        const std::size_t count = std::min(samples.size() - done, sizeof chunk / 2);
        if (!readExactly(file.get(), chunk, count * 2))
            fail(FailureReason::truncatedAudio);
        // Bytes 00 80 give 0x8000, as signed -32768, hence -1.0; 0x7FFF gives just under 1.0.
        for (std::size_t i = 0; i < count; ++i)
            samples[done + i] = static_cast<float>(static_cast<std::int16_t>(u16(chunk + 2 * i))) / 32768.0f;
        done += count;
    }
    return samples;
}
