#include "ModelMemoryNeed.h"

#include "DecoderParameters.h"

#include <pthread.h>

// The sizes follow what whisper.cpp 1.9.1 allocates on the CPU with its
// default context parameters (flash attention on) and the worker's beam
// search. Against the worker's own peaks while it loaded and decoded 30 s
// with a long prompt (VmPeak, VmHWM), for widths 16 to 1280, 80 and 128 mels
// and text contexts 64 to 448, the estimate before the margin lay 1 to 10 %
// above the address space taken with six threads and 7 to 40 % above what
// was written to (measured again with the beams' cache at its full size,
// for the tiny, base and small shapes and one of 32 narrow text layers).

namespace {

using Bytes = std::uint64_t;

constexpr Bytes mib = 1024 * 1024;

// Each compute buffer holds a graph's bookkeeping besides its tensors.
constexpr Bytes graphBookkeeping = 1'600'000;
// A graph scheduler sets aside room for 4096 nodes with up to 60 inputs
// each (336-byte tensors) and its tables: about 83 MiB, barely written to.
// whisper.cpp keeps four (convolution, encoder, cross-attention, decoder).
constexpr Bytes scheduler = 84 * mib;
constexpr int speechSchedulers = 4;
// Reading the weights (the loader's buffers, the vocabulary): 12 MiB measured.
constexpr Bytes loading = 16 * mib;
// What a decode adds to the process's own heap (the spectrogram, the
// beams' token lists): up to 45 MiB measured, at a width of 1280.
constexpr Bytes decoding = 64 * mib;
// The worker's code and libraries, the pages of the schedulers written to.
constexpr Bytes residentBase = 32 * mib;
// glibc gives each thread that allocates an arena of its own, mapped whole:
// 64 MiB on 64-bit systems, and twice that for a moment while it is mapped.
constexpr Bytes arena = 2 * 4 * 1024 * 1024 * sizeof(long);
// The voice model: under 1 MB of weights, 1.6 MB of compute buffer and a
// scheduler of its own (87 MiB measured in all).
constexpr ModelMemoryNeed voiceModel{scheduler + 8 * mib, 4 * mib};

// Key and value caches are kept in 16-bit floats.
constexpr Bytes cacheBytes(Bytes layers, Bytes width, Bytes positions)
{
    return 2 * 2 * layers * width * ((positions + 255) / 256 * 256);
}

Bytes threadStack()
{
    pthread_attr_t attributes;
    std::size_t size = 8 * mib;
    if (pthread_getattr_default_np(&attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    return size;
}

} // namespace

ModelMemoryNeed ModelMemoryNeed::speechModel(const ModelHeader::SpeechShape &shape, int threads)
{
    const Bytes width = static_cast<Bytes>(shape.width);
    const Bytes audio = static_cast<Bytes>(shape.audioContext);
    const Bytes text = static_cast<Bytes>(shape.textContext);
    const Bytes vocabulary = static_cast<Bytes>(shape.vocabulary);
    const Bytes mels = static_cast<Bytes>(shape.mels);
    const Bytes layers = static_cast<Bytes>(shape.textLayers);

    // At its first decode with more than one sequence, whisper.cpp replaces
    // the self-attention cache of one sequence with one for two more than
    // the beams (against fragmentation), and writes all of it; then
    // cross-attention, and the padding cache of one layer.
    const Bytes sequences = DecoderParameters::beamSize > 1 ? DecoderParameters::beamSize + 2 : 1;
    const Bytes caches = sequences * cacheBytes(layers, width, text) + cacheBytes(layers, width, audio)
        + cacheBytes(1, width, audio);
    // The compute buffers as whisper.cpp sizes them for these numbers (they
    // match what it reports to within 0.5 MB); the decoder's is mostly the
    // logits of a whole text context, which are kept once more beside it.
    const Bytes convolution = 16 * audio * width + 20 * audio * mels + graphBookkeeping;
    const Bytes encoder = 28 * audio * width + graphBookkeeping;
    const Bytes crossAttention = 4 * audio * width + graphBookkeeping;
    const Bytes decoder = 4 * vocabulary * text + 8 * text * width + graphBookkeeping;
    const Bytes logits = 4 * vocabulary * text;
    const Bytes state = caches + convolution + encoder + crossAttention + decoder + logits;

    // The weights take the file's size in memory.
    const Bytes weights = shape.fileBytes;
    ModelMemoryNeed need;
    need.resident = weights + state + residentBase;
    // Each decoding thread but the calling one has a stack and an arena.
    const Bytes helpers = threads > 1 ? static_cast<Bytes>(threads - 1) * (threadStack() + arena) + arena : 0;
    need.addressSpace = weights + loading + state + speechSchedulers * scheduler + decoding + helpers;
    // A margin for what the measurements did not meet (another C library,
    // allocator rounding).
    need.resident += need.resident / 8;
    need.addressSpace += need.addressSpace / 8;
    return need;
}

ModelMemoryNeed ModelMemoryNeed::vadModel()
{
    return voiceModel;
}
