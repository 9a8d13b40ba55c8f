// Records an endless loud signal through the live capture pipeline into
// "segment-0000.wav" of a folder, and after each buffer has reached the file
// prints "written <samples>". The capture tests kill it with SIGKILL and read
// back what the file kept.
//
//   quilvo-capture-crash-writer <session folder>
//
// Sample n of the recording is CaptureCrashWriter::sample(n), loud enough
// that the gain leaves every buffer as it is.

#include "Audio/LiveCapture.h"
#include "Audio/SegmentFileWriter.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

qint16 sample(qint64 n)
{
    return qint16(quint16((quint64(n) * 2654435761u) >> 11));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/segment-0000.wav");
    auto file = SegmentFileWriter::create(path);
    if (!file)
        return 1;
    LiveCapture capture(QString::fromLocal8Bit(argv[1]), std::move(file), path);
    constexpr qint64 frames = 1600;
    for (qint64 written = 0;; written += frames) {
        QByteArray buffer(frames * 2, Qt::Uninitialized);
        for (qint64 i = 0; i < frames; ++i) {
            const qint16 value = sample(written + i);
            std::memcpy(buffer.data() + i * 2, &value, 2);
        }
        capture.consume({AudioInputFormat::speech(), buffer});
        capture.waitUntilProcessed();
        std::printf("written %lld\n", static_cast<long long>(written + frames));
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
}
