/*
 * Recognises the two kinds of model file from their first bytes alone, 8 for a speech model and 18
 * for a voice-activity model. Both checks need the same leading magic number and then differ in
 * what follows it.
 */
#include "ModelHeader.h"

#include <cstdint>
#include <cstring>
#include <fstream>

namespace {

constexpr std::uint32_t ggmlMagic = 0x67676d6c;

bool readHeader(const std::string &path, unsigned char *buffer, std::size_t size)
{
    std::ifstream file(path, std::ios::binary);
    // A file that is missing or shorter than size fails here.
    return file.read(reinterpret_cast<char *>(buffer), static_cast<std::streamsize>(size)).good();
}

std::uint32_t u32(const unsigned char *p)
{
    // Assembled low byte first, so the result doesn't depend on the host's byte order.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

} // namespace

bool ModelHeader::isSpeechModel(const std::string &path)
{
    unsigned char header[8];
    if (!readHeader(path, header, sizeof header) || u32(header) != ggmlMagic)
        return false;
    const auto vocabulary = static_cast<std::int32_t>(u32(header + 4));
    return vocabulary >= 51864 && vocabulary <= 51866;
}

bool ModelHeader::isVadModel(const std::string &path)
{
    static constexpr char type[] = "silero-16k";
    constexpr std::size_t typeLength = sizeof type - 1;
    unsigned char header[8 + typeLength];
    if (!readHeader(path, header, sizeof header) || u32(header) != ggmlMagic)
        return false;
    // The stored length must be exactly 10, which rejects a longer name that merely starts with
    // this one.
    return u32(header + 4) == typeLength && std::memcmp(header + 8, type, typeLength) == 0;
}
