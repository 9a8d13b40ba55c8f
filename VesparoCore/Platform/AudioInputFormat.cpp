#include "Platform/AudioInputFormat.h"

int AudioInputFormat::bytesPerSample() const
{
    switch (sampleFormat) {
    case AudioSampleFormat::uint8:
        return 1;
    case AudioSampleFormat::int16:
        return 2;
    case AudioSampleFormat::int32:
    case AudioSampleFormat::float32:
        return 4;
    case AudioSampleFormat::unknown:
        break;
    }
    return 0;
}

QString AudioInputFormat::description() const
{
    const char *encoding = "unknown";
    switch (sampleFormat) {
    case AudioSampleFormat::uint8:
        encoding = "uint8";
        break;
    case AudioSampleFormat::int16:
        encoding = "int16";
        break;
    case AudioSampleFormat::int32:
        encoding = "int32";
        break;
    case AudioSampleFormat::float32:
        encoding = "float32";
        break;
    case AudioSampleFormat::unknown:
        break;
    }
    return QStringLiteral("%1 Hz, %2 channel%3, %4")
        .arg(sampleRate)
        .arg(channelCount)
        .arg(channelCount == 1 ? "" : "s")
        .arg(QLatin1String(encoding));
}
