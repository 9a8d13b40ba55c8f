#include "ModelTensorTable.h"

#include <ggml.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Bytes = std::uint64_t;

// No token of whisper's vocabularies and no tensor name comes near these.
constexpr std::uint32_t maxTokenBytes = 1024;
constexpr std::int32_t maxNameBytes = 256;
// The library reads the first three numbers of a record and stops when the
// file ended within them: fewer bytes than these after the last record are
// no record.
constexpr Bytes recordStart = 3 * 4;

// Reads a file front to back through a small buffer and skips what is not
// needed, so the weights themselves are never read.
class FileWalk {
public:
    FileWalk(int fd, Bytes size) : m_fd(fd), m_size(size), m_buffer(16 * 1024) {}

    Bytes remaining() const { return m_size - m_position; }
    // The errno of a read that failed, or 0.
    int error() const { return m_error; }

    // False when the file ends first or a read fails.
    bool read(void *out, std::size_t size)
    {
        if (size > remaining() || !buffer(size))
            return false;
        std::memcpy(out, m_buffer.data() + (m_position - m_bufferStart), size);
        m_position += size;
        return true;
    }
    bool readNumber(std::int32_t &value)
    {
        unsigned char bytes[4];
        if (!read(bytes, sizeof bytes))
            return false;
        std::uint32_t raw = 0;
        for (int i = 3; i >= 0; --i)
            raw = (raw << 8) | bytes[i];
        value = static_cast<std::int32_t>(raw);
        return true;
    }
    // False when fewer than `size` bytes are left.
    bool skip(Bytes size)
    {
        if (size > remaining())
            return false;
        m_position += size;
        return true;
    }

private:
    // Makes the `size` bytes at the position available in the buffer.
    bool buffer(std::size_t size)
    {
        if (m_position >= m_bufferStart && m_position + size <= m_bufferStart + m_bufferLength)
            return true;
        if (m_buffer.size() < size)
            m_buffer.resize(size);
        const std::size_t wanted = static_cast<std::size_t>(std::min<Bytes>(m_buffer.size(), remaining()));
        std::size_t got = 0;
        while (got < wanted) {
            const ssize_t n = ::pread(m_fd, m_buffer.data() + got, wanted - got, static_cast<off_t>(m_position + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A file that shrank since it was measured ends early.
                m_error = n < 0 ? errno : 0;
                m_bufferLength = 0;
                return false;
            }
            got += static_cast<std::size_t>(n);
        }
        m_bufferStart = m_position;
        m_bufferLength = got;
        return got >= size;
    }

    int m_fd;
    Bytes m_size;
    Bytes m_position = 0;
    std::vector<unsigned char> m_buffer;
    Bytes m_bufferStart = 0;
    std::size_t m_bufferLength = 0;
    int m_error = 0;
};

struct Tensor {
    std::int64_t ne[3];
    ggml_type type;
    bool seen = false;

    std::int64_t elements() const { return ne[0] * ne[1] * ne[2]; }
    // Rows are whole blocks: the header's width was checked against the type.
    Bytes bytes() const
    {
        return ggml_type_size(type) * static_cast<Bytes>(ne[0] / ggml_blck_size(type)) * static_cast<Bytes>(ne[1])
            * static_cast<Bytes>(ne[2]);
    }
};

// The tensors whisper.cpp 1.9.1 makes for a model of this shape, by name,
// with the shape and type it gives each (ne[0] varies fastest).
std::unordered_map<std::string, Tensor> expectedTensors(const ModelHeader::SpeechShape &shape, ggml_type weights)
{
    const ggml_type f32 = GGML_TYPE_F32;
    const ggml_type convolution = weights == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16;
    const std::int64_t d = shape.width;
    std::unordered_map<std::string, Tensor> tensors;
    const auto add = [&](std::string name, ggml_type type, std::int64_t ne0, std::int64_t ne1 = 1,
                         std::int64_t ne2 = 1) { tensors.emplace(std::move(name), Tensor{{ne0, ne1, ne2}, type}); };
    const auto attention = [&](const std::string &prefix) {
        add(prefix + "_ln.weight", f32, d);
        add(prefix + "_ln.bias", f32, d);
        for (const char *part : {".query", ".value", ".out"}) {
            add(prefix + part + ".weight", weights, d, d);
            add(prefix + part + ".bias", f32, d);
        }
        add(prefix + ".key.weight", weights, d, d);
    };
    const auto block = [&](const std::string &prefix) {
        add(prefix + "mlp_ln.weight", f32, d);
        add(prefix + "mlp_ln.bias", f32, d);
        add(prefix + "mlp.0.weight", weights, d, 4 * d);
        add(prefix + "mlp.0.bias", f32, 4 * d);
        add(prefix + "mlp.2.weight", weights, 4 * d, d);
        add(prefix + "mlp.2.bias", f32, d);
        attention(prefix + "attn");
    };

    add("encoder.positional_embedding", f32, d, shape.audioContext);
    add("encoder.conv1.weight", convolution, 3, shape.mels, d);
    add("encoder.conv1.bias", f32, 1, d);
    add("encoder.conv2.weight", convolution, 3, d, d);
    add("encoder.conv2.bias", f32, 1, d);
    add("encoder.ln_post.weight", f32, d);
    add("encoder.ln_post.bias", f32, d);
    for (int i = 0; i < shape.audioLayers; ++i)
        block("encoder.blocks." + std::to_string(i) + '.');

    add("decoder.positional_embedding", f32, d, shape.textContext);
    add("decoder.token_embedding.weight", weights, d, shape.vocabulary);
    add("decoder.ln.weight", f32, d);
    add("decoder.ln.bias", f32, d);
    for (int i = 0; i < shape.textLayers; ++i) {
        const std::string prefix = "decoder.blocks." + std::to_string(i) + '.';
        block(prefix);
        attention(prefix + "cross_attn");
    }
    return tensors;
}

// The weights' type of a file type, when ggml knows it: for any other value
// ggml's own conversion aborts the process.
bool weightType(std::int32_t fileType, ggml_type &type)
{
    const std::int32_t base = fileType % 1000;
    if (base < GGML_FTYPE_ALL_F32 || base > GGML_FTYPE_MOSTLY_Q1_0 || base == GGML_FTYPE_MOSTLY_Q4_1_SOME_F16
        || base == 5 || base == 6)
        return false;
    type = ggml_ftype_to_ggml_type(static_cast<ggml_ftype>(base));
    return type != GGML_TYPE_COUNT;
}

// A type the library can size: removed types keep a place in its tables with no size.
bool sizedType(std::int32_t type)
{
    return type >= 0 && type < GGML_TYPE_COUNT && ggml_blck_size(static_cast<ggml_type>(type)) > 0
        && ggml_type_size(static_cast<ggml_type>(type)) > 0;
}

ModelHeader::Check verdict(bool accepted)
{
    return {accepted ? ModelHeader::Verdict::accepted : ModelHeader::Verdict::refused, 0};
}

ModelHeader::Check walkTable(FileWalk &walk, const ModelHeader::SpeechShape &shape)
{
    ggml_type weights = GGML_TYPE_COUNT;
    if (!weightType(shape.fileType, weights) || shape.width % ggml_blck_size(weights) != 0)
        return verdict(false);

    // The header and its filter bank were checked already.
    const Bytes header = 4 * 14;
    const Bytes filterBank = 4 * static_cast<Bytes>(shape.mels) * 201;
    std::int32_t tokens = 0;
    if (!walk.skip(header + filterBank) || !walk.readNumber(tokens))
        return verdict(false);
    // More tokens than the header's vocabulary would have the library read
    // its logits past their end.
    if (tokens < 0 || tokens > shape.vocabulary)
        return verdict(false);
    for (std::int32_t i = 0; i < tokens; ++i) {
        std::int32_t length = 0;
        if (!walk.readNumber(length) || static_cast<std::uint32_t>(length) > maxTokenBytes
            || !walk.skip(static_cast<std::uint32_t>(length)))
            return verdict(false);
    }

    std::unordered_map<std::string, Tensor> tensors = expectedTensors(shape, weights);
    std::size_t found = 0;
    while (walk.remaining() >= recordStart) {
        std::int32_t dimensions = 0, nameLength = 0, type = 0;
        if (!walk.readNumber(dimensions) || !walk.readNumber(nameLength) || !walk.readNumber(type))
            return verdict(false);
        if (dimensions < 1 || dimensions > 4 || nameLength < 1 || nameLength > maxNameBytes || !sizedType(type))
            return verdict(false);
        // The library counts the elements in 32 bits.
        std::int64_t ne[4] = {1, 1, 1, 1};
        std::int64_t elements = 1;
        for (std::int32_t i = 0; i < dimensions; ++i) {
            std::int32_t size = 0;
            if (!walk.readNumber(size) || size < 1)
                return verdict(false);
            ne[i] = size;
            elements *= size;
            if (elements > std::numeric_limits<std::int32_t>::max())
                return verdict(false);
        }
        std::string name(static_cast<std::size_t>(nameLength), '\0');
        if (!walk.read(name.data(), name.size()))
            return verdict(false);
        const auto expected = tensors.find(name);
        if (expected == tensors.end() || expected->second.seen)
            return verdict(false);
        Tensor &tensor = expected->second;
        if (ne[0] != tensor.ne[0] || ne[1] != tensor.ne[1] || ne[2] != tensor.ne[2] || elements != tensor.elements())
            return verdict(false);
        // The record's own type must give the data the size the library
        // reads for the tensor, as it checks.
        const Bytes bytes = tensor.bytes();
        if (static_cast<Bytes>(elements) * ggml_type_size(static_cast<ggml_type>(type))
                / static_cast<Bytes>(ggml_blck_size(tensor.type))
            != bytes)
            return verdict(false);
        if (!walk.skip(bytes))
            return verdict(false);
        tensor.seen = true;
        ++found;
    }
    return verdict(found == tensors.size());
}

} // namespace

ModelHeader::Check ModelTensorTable::check(const std::string &path, const ModelHeader::SpeechShape &shape)
{
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        return error == ENOENT || error == ENOTDIR ? verdict(false)
                                                   : ModelHeader::Check{ModelHeader::Verdict::unreadable, error};
    }
    struct stat info {};
    ModelHeader::Check result = verdict(false);
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        FileWalk walk(fd, static_cast<Bytes>(info.st_size));
        result = walkTable(walk, shape);
        if (walk.error() != 0)
            result = {ModelHeader::Verdict::unreadable, walk.error()};
    }
    ::close(fd);
    return result;
}
