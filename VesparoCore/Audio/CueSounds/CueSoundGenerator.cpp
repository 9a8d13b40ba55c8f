// Writes the application's cue sounds into the folder given as the only
// argument: one short tone per cue name ("Tink.wav", "Pop.wav", ...), WAV,
// 44.1 kHz, mono, 16-bit. Run at build time; the files are compiled in as
// resources. Everything is computed, so the output is the same on every run.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Signal lengths, phases, the final fade and the WAV header all derive from this rate, so changing
// it keeps pitch and timing and only alters the number of samples.
constexpr int sampleRate = 44100;
constexpr double pi = 3.14159265358979323846;

using Signal = std::vector<double>;

Signal silence(double seconds)
{
    // The length is truncated to whole samples: 0.5 s gives 22050 zeros.
    return Signal(static_cast<std::size_t>(seconds * sampleRate), 0.0);
}

// Adds `source` into `target` starting at `at` seconds, growing it as needed.
void mixInto(Signal &target, const Signal &source, double at, double gain = 1.0)
{
    // Only growth is possible, so a cue can start from an empty Signal and place its notes in
    // order; gaps between notes stay zero.
    const std::size_t start = static_cast<std::size_t>(at * sampleRate);
    if (target.size() < start + source.size())
        target.resize(start + source.size(), 0.0);
    for (std::size_t i = 0; i < source.size(); ++i)
        target[start + i] += gain * source[i];
}

struct Partial {
    double frequency;
    double gain;
};

// A struck tone: partials under a short attack and an exponential decay.
Signal bell(const std::vector<Partial> &partials, double seconds, double decay, double attack = 0.002)
{
    Signal out = silence(seconds);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / sampleRate;
        // The linear attack starts at zero, which avoids a click. `decay` is a time constant, not
        // a length: after that many seconds the tone is down to about 37 %, so `seconds` should
        // span several of them.
        const double envelope = std::min(1.0, t / attack) * std::exp(-t / decay);
        double value = 0;
        for (const Partial &p : partials)
            value += p.gain * std::sin(2 * pi * p.frequency * t);
        out[i] = envelope * value;
    }
    return out;
}

// A tone whose pitch glides from `from` to `to` (Hz) over `glide` seconds.
Signal glide(double from, double to, double glideSeconds, double seconds, double decay)
{
    Signal out = silence(seconds);
    double phase = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / sampleRate;
        const double progress = std::min(1.0, t / glideSeconds);
        const double frequency = from + (to - from) * progress;
        // The phase is summed step by step because the frequency changes; multiplying the current
        // frequency by t would bend the pitch wrongly. For pop() it falls from 900 Hz through 570
        // Hz at 17.5 ms to 240 Hz at 35 ms, then holds there.
        phase += 2 * pi * frequency / sampleRate;
        const double envelope = std::min(1.0, t / 0.002) * std::exp(-t / decay);
        out[i] = envelope * (std::sin(phase) + 0.25 * std::sin(2 * phase));
    }
    return out;
}

// A steady tone with soft edges, shaped by `shape` (phase in, sample out).
Signal steady(double frequency, double seconds, const std::function<double(double)> &shape, double edge = 0.006)
{
    Signal out = silence(seconds);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / sampleRate;
        // The smallest of the three terms wins: rise, plateau or fall. A 0.06 s tone with the
        // default edge is at full level from 6 ms to 54 ms.
        const double envelope = std::min({1.0, t / edge, (seconds - t) / edge});
        out[i] = std::max(0.0, envelope) * shape(2 * pi * frequency * t);
    }
    return out;
}

double softSquare(double phase)
{
    // The first three terms of a square wave's Fourier series: odd harmonics, each weakened by its
    // number.
    return std::sin(phase) + std::sin(3 * phase) / 3 + std::sin(5 * phase) / 5;
}

double richTone(double phase)
{
    return std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.3 * std::sin(3 * phase) + 0.15 * std::sin(4 * phase);
}

Signal tink()
{
    return bell({{3150, 1.0}, {6300, 0.25}, {9450, 0.08}}, 0.18, 0.028);
}

Signal pop()
{
    return glide(900, 240, 0.035, 0.09, 0.018);
}

Signal ping()
{
    return bell({{1760, 1.0}, {3520, 0.2}, {5280, 0.05}}, 0.75, 0.17);
}

Signal glass()
{
    return bell({{1318.5, 1.0}, {2637, 0.5}, {3990, 0.3}, {5350, 0.12}}, 0.95, 0.24);
}

Signal bottle()
{
    Signal out = glide(320, 540, 0.07, 0.28, 0.07);
    // Starts at 20 ms and ends at 220 ms, inside the 280 ms glide, so `out` does not grow.
    mixInto(out, bell({{640, 0.5}, {1280, 0.1}}, 0.2, 0.05, 0.01), 0.02);
    return out;
}

Signal submarine()
{
    Signal out = silence(1.25);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / sampleRate;
        // Swings the level between 0.6 and 1.0 six times a second.
        const double tremolo = 0.8 + 0.2 * std::sin(2 * pi * 6 * t);
        const double envelope = std::min(1.0, t / 0.02) * std::exp(-t / 0.38) * tremolo;
        out[i] = envelope * (std::sin(2 * pi * 523 * t) + 0.3 * std::sin(2 * pi * 1046 * t));
    }
    return out;
}

Signal hero()
{
    Signal out;
    const double notes[] = {523.25, 659.25, 783.99, 1046.5};
    for (int n = 0; n < 4; ++n) {
        // The last note rings for 0.5 s, the others for 0.15 s. As notes start 0.085 s apart, each
        // one overlaps the next.
        const double ring = n == 3 ? 0.45 : 0.1;
        mixInto(out, bell({{notes[n], 1.0}, {notes[n] * 2, 0.3}, {notes[n] * 3, 0.12}}, ring + 0.05, ring * 0.6, 0.004),
                0.085 * n);
    }
    return out;
}

Signal funk()
{
    Signal out;
    mixInto(out, bell({{196, 1.0}, {392, 0.6}, {588, 0.35}, {784, 0.2}}, 0.14, 0.04, 0.003), 0.0);
    mixInto(out, bell({{147, 1.0}, {294, 0.6}, {441, 0.35}, {588, 0.2}}, 0.2, 0.06, 0.003), 0.13);
    return out;
}

Signal morse()
{
    Signal out;
    // Beeps of 60 ms start every 100 ms, leaving 40 ms of silence between them.
    for (int n = 0; n < 3; ++n)
        mixInto(out, steady(880, 0.06, softSquare), 0.1 * n, 0.6);
    return out;
}

Signal purr()
{
    Signal out = silence(0.5);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / sampleRate;
        const double flutter = 0.55 + 0.45 * std::sin(2 * pi * 22 * t);
        // Full level lasts from 60 ms to 380 ms. The 0.5 here has to match the length passed to
        // silence(), or the fade-out misses the end of the sound.
        const double envelope = std::min({1.0, t / 0.06, (0.5 - t) / 0.12});
        out[i] = std::max(0.0, envelope) * flutter * richTone(2 * pi * 110 * t);
    }
    return out;
}

Signal basso()
{
    return bell({{98, 1.0}, {196, 0.55}, {294, 0.3}, {392, 0.12}}, 0.85, 0.32, 0.01);
}

Signal blow()
{
    Signal out = silence(0.45);
    // The fixed seed makes the noise identical on every run.
    std::uint32_t state = 0x1234567u;
    double low = 0;
    double band = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Relies on unsigned 32-bit wraparound, which is well defined. The upper 24 bits are then
        // mapped to -1 up to just below 1.
        state = state * 1664525u + 1013904223u;
        const double noise = double(state >> 8) / double(1u << 24) * 2 - 1;
        // Two smoothing filters in a row: `low` follows the noise, `band` follows `low` more
        // slowly. Their difference drops both the harsh highs and the slow drift.
        low += 0.08 * (noise - low);
        band += 0.3 * (low - band);
        const double t = double(i) / sampleRate;
        const double envelope = std::min({1.0, t / 0.09, (0.45 - t) / 0.25});
        out[i] = std::max(0.0, envelope) * (low - band) * 6;
    }
    return out;
}

Signal frog()
{
    Signal croak = silence(0.13);
    for (std::size_t i = 0; i < croak.size(); ++i) {
        const double t = double(i) / sampleRate;
        // Runs from 0 to 1 34 times a second; the envelope jumps up at each restart and decays to
        // under 1 % before the next, which makes the rattle.
        const double pulse = std::fmod(t * 34, 1.0);
        const double envelope = std::min({1.0, t / 0.01, (0.13 - t) / 0.03}) * std::exp(-pulse * 5);
        croak[i] = std::max(0.0, envelope) * richTone(2 * pi * (330 - 60 * t / 0.13) * t);
    }
    Signal out;
    mixInto(out, croak, 0.0);
    // The same croak again, slightly quieter, after a pause of 70 ms.
    mixInto(out, croak, 0.2, 0.85);
    return out;
}

Signal sosumi()
{
    Signal out;
    mixInto(out, bell({{1046.5, 1.0}, {2093, 0.25}}, 0.14, 0.07), 0.0);
    mixInto(out, bell({{784, 1.0}, {1568, 0.3}, {2352, 0.1}}, 0.4, 0.13), 0.11);
    return out;
}

// Peak at `level` (0.7 is -3 dBFS), a short fade at the end, then 16-bit samples.
std::vector<std::int16_t> finish(Signal signal, double level)
{
    double peak = 0;
    for (double v : signal)
        peak = std::max(peak, std::abs(v));
    // Builders may exceed 1.0 freely, since the peak is scaled here: a peak of 1.4 at level 0.7
    // gives a gain of 0.5. An all-zero signal gets gain 0 instead of a division by zero.
    const double gain = peak > 0 ? level / peak : 0;
    const std::size_t fade = std::min<std::size_t>(signal.size(), sampleRate / 100);
    std::vector<std::int16_t> samples(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i) {
        double v = signal[i] * gain;
        const std::size_t fromEnd = signal.size() - i;
        // Covers the last 441 samples (10 ms), or the whole signal if shorter; the final sample is
        // multiplied by exactly 0, so the sound ends without a click.
        if (fromEnd <= fade)
            v *= double(fromEnd - 1) / double(fade);
        samples[i] = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
    }
    return samples;
}

void putU32(std::ofstream &out, std::uint32_t value)
{
    // Lowest byte first, as WAV requires, whatever the byte order of the machine: 44100 (0xAC44)
    // becomes 44 AC 00 00.
    for (int i = 0; i < 4; ++i)
        out.put(static_cast<char>((value >> (8 * i)) & 0xff));
}

void putU16(std::ofstream &out, std::uint16_t value)
{
    out.put(static_cast<char>(value & 0xff));
    out.put(static_cast<char>(value >> 8));
}

bool writeWAV(const std::string &path, const std::vector<std::int16_t> &samples)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size excludes its own 8-byte header: 4 bytes for "WAVE", 24 for the format chunk
    // and 8 for the data chunk's header make 36.
    putU32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    putU32(out, 16);
    putU16(out, 1);
    putU16(out, 1);
    putU32(out, sampleRate);
    putU32(out, sampleRate * 2);
    putU16(out, 2);
    putU16(out, 16);
    out.write("data", 4);
    putU32(out, dataBytes);
    for (std::int16_t s : samples)
        putU16(out, static_cast<std::uint16_t>(s));
    // Closing flushes the buffer, so a write error that shows only then, such as a full disk,
    // still reaches the check below. A failed open is reported there too.
    out.close();
    return !out.fail();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::pair<const char *, Signal (*)()> cues[] = {
        {"Tink", tink},   {"Pop", pop},   {"Ping", ping},     {"Glass", glass}, {"Bottle", bottle},
        {"Submarine", submarine}, {"Hero", hero}, {"Funk", funk}, {"Morse", morse}, {"Purr", purr},
        {"Basso", basso}, {"Blow", blow}, {"Frog", frog},     {"Sosumi", sosumi},
    };
    for (const auto &[name, make] : cues) {
        const std::string path = folder + "/" + name + ".wav";
        // The square-ish beeps sound louder than the rest at the same peak.
        const double level = std::string(name) == "Morse" ? 0.45 : 0.7;
        // The first failure ends the run with status 1; files written before it stay. The folder
        // must already exist, as opening a file does not create it.
        if (!writeWAV(path, finish(make(), level))) {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
