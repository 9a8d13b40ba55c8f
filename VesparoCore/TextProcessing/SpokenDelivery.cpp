#include "SpokenDelivery.h"

#include "Localization/LocalizedStrings.h"
#include "Platform/PrivateFiles.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kFrameLength = 320; // 20 ms
constexpr int kFrameHop = 160;    // 10 ms
constexpr qint64 kMaxSampleBytes = 640'000; // 20 s
constexpr double kVoicedLevel = 0.02;

struct Measures {
    double speechSeconds = 0;
    double pauseRatio = 0;
    double medianLevel = 0;
    double loudLevel = 0;
    double onsetRate = 0;
    double medianPitch = 0;
};

quint32 littleEndian32(const char *bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

// The samples of the first "data" chunk, as value / 32768. Offsets stay in
// 64 bits and the walk ends when a chunk header no longer fits, so no size
// field can make it loop or read past the end of the file.
std::vector<double> pcmSamples(const QString &path)
{
    int fd = -1;
    if (PrivateFiles::openForReading(path, fd) != 0)
        return {};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    const qint64 length = file.size();
    if (length <= 44)
        return {};

    qint64 offset = 12;
    while (true) {
        if (length - offset < 8)
            return {};
        char header[8];
        if (!file.seek(offset) || file.read(header, 8) != 8)
            return {};
        const qint64 size = littleEndian32(header + 4);
        if (std::memcmp(header, "data", 4) == 0) {
            const qint64 start = offset + 8;
            const qint64 available = std::min(start + size, length) - start;
            const qint64 wanted = std::min(available, kMaxSampleBytes) / 2 * 2;
            const QByteArray bytes = file.read(wanted);
            std::vector<double> samples;
            samples.reserve(std::size_t(bytes.size() / 2));
            const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
            for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
                const auto value = static_cast<qint16>(quint16(p[i]) | (quint16(p[i + 1]) << 8));
                samples.push_back(value / 32768.0);
            }
            return samples;
        }
        offset += 8 + size + (size % 2);
    }
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto last = qint64(values.size()) - 1;
    const qint64 index = std::clamp<qint64>(std::llround(double(last) * p), 0, last);
    return values[std::size_t(index)];
}

// The period of a loud frame: the lag (40…200 samples, 400…80 Hz) with the
// strongest positive autocorrelation, when it is clear enough.
std::optional<double> pitch(const double *frame, double energy)
{
    int bestLag = 0;
    double bestSum = 0;
    for (int lag = 40; lag <= 200; ++lag) {
        double sum = 0;
        for (int i = 0; i + lag < kFrameLength; ++i)
            sum += frame[i] * frame[i + lag];
        if (sum > 0 && (bestLag == 0 || sum > bestSum)) {
            bestLag = lag;
            bestSum = sum;
        }
    }
    if (bestLag == 0 || bestSum <= 0.25 * energy)
        return std::nullopt;
    return 16000.0 / bestLag;
}

Measures read(const QStringList &paths)
{
    int voicedFrames = 0;
    int pauseFrames = 0;
    int onsets = 0;
    bool previousVoiced = false;
    std::vector<double> levels;
    std::vector<double> pitches;

    for (const QString &path : paths) {
        const std::vector<double> samples = pcmSamples(path);
        for (std::size_t start = 0; start + kFrameLength <= samples.size(); start += kFrameHop) {
            const double *frame = samples.data() + start;
            double energy = 0;
            for (int i = 0; i < kFrameLength; ++i)
                energy += frame[i] * frame[i];
            const double level = std::sqrt(energy / kFrameLength);
            const bool voiced = level >= kVoicedLevel;
            if (!voiced) {
                // Silence before the first voiced frame is no pause.
                if (voicedFrames > 0)
                    ++pauseFrames;
            } else {
                levels.push_back(level);
                if (!previousVoiced)
                    ++onsets;
                ++voicedFrames;
                if (energy > 0.4) {
                    if (const auto hz = pitch(frame, energy))
                        pitches.push_back(*hz);
                }
            }
            previousVoiced = voiced;
        }
    }

    Measures m;
    m.speechSeconds = voicedFrames * 0.01;
    const int counted = voicedFrames + pauseFrames;
    m.pauseRatio = counted > 0 ? double(pauseFrames) / counted : 0;
    m.medianLevel = percentile(levels, 0.5);
    m.loudLevel = percentile(levels, 0.9);
    m.onsetRate = m.speechSeconds > 0 ? onsets / m.speechSeconds : 0;
    m.medianPitch = percentile(pitches, 0.5);
    return m;
}

} // namespace

std::optional<QString> SpokenDelivery::summary(const QStringList &wavFiles)
{
    const Measures m = read(wavFiles);
    if (!(m.speechSeconds >= 0.7))
        return std::nullopt;

    QString volume;
    if (m.loudLevel >= 0.14)
        volume = QStringLiteral("raised");
    else if (m.medianPitch >= 210 && m.medianLevel >= 0.04)
        volume = QStringLiteral("raised");
    else if (m.medianLevel < 0.035)
        volume = QStringLiteral("quiet");
    else
        volume = QStringLiteral("even");

    QString pace;
    if (m.pauseRatio > 0.42)
        pace = QStringLiteral("hesitant");
    else if (m.onsetRate >= 6.2)
        pace = QStringLiteral("quick");
    else if (m.onsetRate > 0 && m.onsetRate <= 3.1)
        pace = QStringLiteral("unhurried");
    else
        pace = QStringLiteral("steady");

    QString details;
    const bool evenVolume = volume == QLatin1String("even");
    const bool steadyPace = pace == QLatin1String("steady");
    if (evenVolume && steadyPace)
        details = QStringLiteral("steady");
    else if (evenVolume)
        details = pace;
    else if (steadyPace)
        details = volume;
    else
        details = volume + QStringLiteral(" and ") + pace;

    return LocalizedStrings::linuxWording(QStringLiteral("How you said it: ") + details
                                          + QStringLiteral(". Stays on this Mac."));
}
