// The feeder that stands in for a microphone in the desktop tests: samples
// go into a small FIFO in real time, a reader that comes late gets what it
// missed as soon as it reads again, and a reader that comes back after a
// long pause gets the present, not a burst of the silence it missed.
#include "PipeSourceFeeder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int bytesPerSecond = 32000;

// The reading end of a FIFO, read on a thread of its own while it is not
// paused, as a sound server's pipe source reads.
class FifoReader {
public:
    explicit FifoReader(const QString &path)
    {
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
            return;
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd >= 0)
            m_thread = std::thread([this] { run(); });
    }
    ~FifoReader()
    {
        m_quit = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool isOpen() const { return m_fd >= 0; }
    void setPaused(bool paused) { m_paused = paused; }
    QByteArray received() const
    {
        const std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    void run()
    {
        char buffer[4096];
        while (!m_quit) {
            if (m_paused) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            pollfd readable{m_fd, POLLIN, 0};
            if (::poll(&readable, 1, 5) <= 0)
                continue;
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got > 0) {
                const std::lock_guard lock(m_mutex);
                m_received.append(buffer, got);
            }
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_paused{false};
    mutable std::mutex m_mutex;
    QByteArray m_received;
    std::thread m_thread;
};

// Samples that are never zero, so the silence around them can be cut off.
QByteArray ramp(int seconds)
{
    QByteArray samples;
    for (int i = 0; i < seconds * bytesPerSecond / 2; ++i) {
        const qint16 value = qint16(1 + i % 1000);
        samples.append(reinterpret_cast<const char *>(&value), sizeof value);
    }
    return samples;
}

QByteArray withoutSilence(const QByteArray &bytes)
{
    qsizetype first = 0;
    qsizetype last = bytes.size();
    while (first + 1 < last && bytes[first] == 0 && bytes[first + 1] == 0)
        first += 2;
    while (last - 2 >= first && bytes[last - 1] == 0 && bytes[last - 2] == 0)
        last -= 2;
    return bytes.mid(first, last - first);
}

// The reader's behaviour over time: reading, then paused for so long.
void keep(std::chrono::milliseconds time)
{
    std::this_thread::sleep_for(time);
}

bool receivedWithin(const FifoReader &reader, const QByteArray &samples, std::chrono::milliseconds timeout)
{
    QElapsedTimer clock;
    clock.start();
    while (withoutSilence(reader.received()).size() < samples.size()) {
        if (clock.elapsed() > timeout.count())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

// A reader that stops for over a second in the middle of the samples still
// has them all, in order, by the time they would have ended in real time
// (with a margin for a busy machine well below the pause).
TEST(PipeSourceFeeder, AReaderThatPausesGetsWhatItMissedAsSoonAsItReadsAgain)
{
    QTemporaryDir folder;
    FifoReader reader(folder.filePath(QStringLiteral("microphone")));
    ASSERT_TRUE(reader.isOpen());
    PipeSourceFeeder feeder(folder.filePath(QStringLiteral("microphone")));
    ASSERT_TRUE(feeder.isOpen());

    const QByteArray samples = ramp(3);
    QElapsedTimer clock;
    clock.start();
    feeder.play(samples);
    keep(std::chrono::milliseconds(500));
    reader.setPaused(true);
    keep(std::chrono::milliseconds(1200));
    reader.setPaused(false);
    ASSERT_TRUE(feeder.waitUntilPlayed(10000));
    const qint64 played = clock.elapsed();

    EXPECT_LT(played, 3000 + 900) << "ms to play 3 s with a pause of 1.2 s in the reading";
    EXPECT_EQ(feeder.droppedSteps(), 0);
    EXPECT_TRUE(feeder.playedBytes() == samples);
    ASSERT_TRUE(receivedWithin(reader, samples, std::chrono::seconds(5)));
    EXPECT_TRUE(withoutSilence(reader.received()) == samples) << "the reader did not get every sample in order";
}

// A reader that read nothing for a while (nobody recorded) gets silence in
// real time once it reads again: the FIFO's few steps, then one step per
// 10 ms, never the silence of the pause.
TEST(PipeSourceFeeder, AReaderBackFromALongPauseGetsThePresent)
{
    QTemporaryDir folder;
    FifoReader reader(folder.filePath(QStringLiteral("microphone")));
    ASSERT_TRUE(reader.isOpen());
    reader.setPaused(true);
    PipeSourceFeeder feeder(folder.filePath(QStringLiteral("microphone")));
    ASSERT_TRUE(feeder.isOpen());
    keep(std::chrono::milliseconds(1500));

    QElapsedTimer clock;
    clock.start();
    reader.setPaused(false);
    keep(std::chrono::milliseconds(1000));
    const qint64 read = reader.received().size();
    const qint64 elapsed = clock.elapsed();
    // The FIFO holds 4096 bytes; the pause's silence would be 48,000 more.
    EXPECT_LE(read, 4096 + elapsed * bytesPerSecond / 1000 + bytesPerSecond / 4);
    EXPECT_GT(read, 0);
}
