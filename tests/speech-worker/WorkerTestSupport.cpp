#include "WorkerTestSupport.h"

#include "TestConfig.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

const QByteArray readyLine = QByteArrayLiteral("{\"ready\":true}");

namespace {

void appendU16(QByteArray &bytes, std::uint16_t value)
{
    bytes.append(char(value & 0xff));
    bytes.append(char(value >> 8));
}

void appendU32(QByteArray &bytes, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((value >> shift) & 0xff));
}

} // namespace

QString TestModels::path(const char *name)
{
    return QStringLiteral(SPEECH_WORKER_TEST_MODELS) + QLatin1Char('/') + QLatin1String(name);
}

QString TestModels::realVad()
{
    const QString file = QStringLiteral(QUILVO_TEST_SHARED_MODELS_DIR "/ggml-silero-v6.2.0.bin");
    return QFileInfo::exists(file) ? file : QString();
}

QByteArray Wav::chunkHeader(const QByteArray &id, std::uint32_t size)
{
    QByteArray bytes = id;
    appendU32(bytes, size);
    return bytes;
}

QByteArray Wav::chunk(const QByteArray &id, const QByteArray &body)
{
    QByteArray bytes = chunkHeader(id, std::uint32_t(body.size())) + body;
    if (body.size() % 2)
        bytes.append('\0');
    return bytes;
}

QByteArray Wav::fmtBody(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                        int extraBytes)
{
    QByteArray body;
    appendU16(body, format);
    appendU16(body, channels);
    appendU32(body, rate);
    appendU32(body, rate * channels * bits / 8);
    appendU16(body, std::uint16_t(channels * bits / 8));
    appendU16(body, bits);
    body.append(QByteArray(extraBytes, '\0'));
    return body;
}

QByteArray Wav::samples(const std::vector<std::int16_t> &values)
{
    QByteArray bytes;
    bytes.reserve(int(values.size() * 2));
    for (const std::int16_t value : values)
        appendU16(bytes, std::uint16_t(value));
    return bytes;
}

QByteArray Wav::riff(const QByteArray &chunks)
{
    QByteArray bytes("RIFF");
    appendU32(bytes, std::uint32_t(4 + chunks.size()));
    return bytes + "WAVE" + chunks;
}

QByteArray Wav::file(const std::vector<std::int16_t> &values)
{
    return riff(chunk("fmt ", fmtBody()) + chunk("data", samples(values)));
}

QByteArray Wav::silence(int sampleCount)
{
    return file(std::vector<std::int16_t>(std::size_t(sampleCount), 0));
}

QByteArray Wav::tone(int sampleCount)
{
    std::vector<std::int16_t> values(static_cast<std::size_t>(sampleCount));
    for (int i = 0; i < sampleCount; ++i)
        values[std::size_t(i)] = std::int16_t(12000 * std::sin(2 * M_PI * 440.0 * i / 16000.0));
    return file(values);
}

bool Wav::write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray requestLine(const QString &id, const QString &audio, const QByteArray &extraMembers)
{
    QByteArray line = "{\"id\":\"" + id.toUtf8() + "\",\"audio\":\"" + audio.toUtf8() + "\"";
    if (!extraMembers.isEmpty())
        line += ',' + extraMembers;
    return line + "}\n";
}

ProgramResult runWorker(const QString &speechModel, const QString &vadModel, const QByteArray &input, int timeoutMs)
{
    return runProgram(builtProgram(QStringLiteral("quilvo-speech-worker")), {speechModel, vadModel}, input,
                      timeoutMs);
}

QList<QByteArray> outputLines(const QByteArray &output)
{
    QList<QByteArray> lines = output.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
