#include "ModelHeader.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t ggmlMagic = 0x67676d6c;

// Only a regular file is read: opened without waiting, so a FIFO or a device
// in a model's place is a wrong file instead of a read that never ends.
// Returns 0 when all `size` bytes were read, the errno when opening or
// reading failed, and -1 when the file is missing, shorter or not regular.
// The file's size goes to fileBytes when given.
int readHeader(const std::string &path, unsigned char *buffer, std::size_t size, std::uint64_t *fileBytes = nullptr)
{
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? -1 : errno;
    struct stat info {};
    int result = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? 0 : -1;
    if (result == 0 && fileBytes)
        *fileBytes = static_cast<std::uint64_t>(info.st_size);
    std::size_t got = 0;
    while (result == 0 && got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            result = errno;
        else if (n == 0)
            result = -1;
        else
            got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return result;
}

ModelHeader::Check failed(int readResult)
{
    if (readResult > 0)
        return {ModelHeader::Verdict::unreadable, readResult};
    return {ModelHeader::Verdict::refused, 0};
}

ModelHeader::Check verdict(bool accepted)
{
    return {accepted ? ModelHeader::Verdict::accepted : ModelHeader::Verdict::refused, 0};
}

std::uint32_t u32(const unsigned char *p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

} // namespace

ModelHeader::Check ModelHeader::checkSpeechModel(const std::string &path, SpeechShape *shape)
{
    // magic, then n_vocab, n_audio_ctx, n_audio_state, n_audio_head,
    // n_audio_layer, n_text_ctx, n_text_state, n_text_head, n_text_layer,
    // n_mels, ftype, then the filter bank's n_mel and n_fft.
    unsigned char header[4 * 14];
    std::uint64_t fileBytes = 0;
    if (const int read = readHeader(path, header, sizeof header, &fileBytes))
        return failed(read);
    if (u32(header) != ggmlMagic)
        return verdict(false);
    const auto field = [&](int index) { return static_cast<std::int32_t>(u32(header + 4 + 4 * index)); };
    const std::int32_t vocabulary = field(0), audioContext = field(1), audioState = field(2), audioHeads = field(3),
                       audioLayers = field(4), textContext = field(5), textState = field(6), textHeads = field(7),
                       textLayers = field(8), mels = field(9), fileType = field(10), filterMels = field(11),
                       filterBins = field(12);
    if (vocabulary < 51864 || vocabulary > 51866)
        return verdict(false);
    // The library divides by these and sizes its buffers from them without
    // checking, so a damaged header would crash it instead of failing to load.
    const auto within = [](std::int32_t value, std::int32_t low, std::int32_t high) {
        return value >= low && value <= high;
    };
    const bool accepted = within(audioContext, 1, 4096) && within(textContext, 1, 4096)
        && within(audioState, 1, 8192) && textState == audioState && within(audioHeads, 1, audioState)
        && audioState % audioHeads == 0 && within(textHeads, 1, textState) && textState % textHeads == 0
        && within(audioLayers, 1, 256) && within(textLayers, 1, 256) && (mels == 80 || mels == 128)
        && filterMels == mels && filterBins == 201 && within(fileType % 1000, 0, 40) && within(fileType / 1000, 0, 10);
    if (accepted && shape)
        *shape = {vocabulary, audioContext, audioState, audioLayers, textContext, textLayers, mels, fileType, fileBytes};
    return verdict(accepted);
}

ModelHeader::Check ModelHeader::checkVadModel(const std::string &path)
{
    static constexpr char type[] = "silero-16k";
    constexpr std::size_t typeLength = sizeof type - 1;
    unsigned char header[8 + typeLength];
    if (const int read = readHeader(path, header, sizeof header))
        return failed(read);
    return verdict(u32(header) == ggmlMagic && u32(header + 4) == typeLength
                   && std::memcmp(header + 8, type, typeLength) == 0);
}
