/*
 * Feeds EvdevKeyDevice through a pipe and points EvdevKeySource at an empty folder, so neither
 * test needs a real keyboard. Records written to one end of the pipe come back through the key
 * callback as code and value pairs, and closing that end fires the loss callback.
 */
#include "PlatformTestSupport.h"

#include "Platform/Evdev/EvdevKeySource.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

namespace {

input_event keyEvent(quint16 type, quint16 code, qint32 value)
{
    // Zeroing the struct leaves the timestamp at 0; the test compares codes and values only.
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
}

} // namespace

// A pipe stands in for an event device: same records, same non-blocking reads.
TEST(EvdevKeyDevice, ReadsKeyRecordsAndNoticesTheDeviceGoing)
{
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    std::vector<std::pair<int, int>> keys;
    bool lost = false;
    std::unique_ptr<EvdevKeyDevice> device = std::make_unique<EvdevKeyDevice>(
        fds[0], [&](int code, int value) { keys.emplace_back(code, value); },
        [&](EvdevKeyDevice *gone) {
            // This comparison has to come before the reset, which leaves device.get() null.
            EXPECT_EQ(gone, device.get());
            lost = true;
            device.reset(); // a handler may drop the device it is told about
        });
    EXPECT_FALSE(EvdevKeyDevice::isKeyboard(fds[0])) << "a pipe answers no capability query";

    // Of these eight records only the five EV_KEY ones may reach the callback, with value 1 for a
    // press, 2 for autorepeat and 0 for a release.
    const input_event records[] = {
        keyEvent(EV_MSC, MSC_SCAN, 0x70004), keyEvent(EV_KEY, KEY_RIGHTALT, 1), keyEvent(EV_SYN, SYN_REPORT, 0),
        keyEvent(EV_KEY, KEY_A, 1),          keyEvent(EV_KEY, KEY_A, 2),        keyEvent(EV_KEY, KEY_A, 0),
        keyEvent(EV_KEY, KEY_RIGHTALT, 0),   keyEvent(EV_SYN, SYN_REPORT, 0),
    };
    // The batch is far smaller than PIPE_BUF, so even this non-blocking write goes through whole
    // or not at all.
    ASSERT_EQ(write(fds[1], records, sizeof(records)), ssize_t(sizeof(records)));
    spinUntil([&] { return keys.size() == 5; });
    EXPECT_EQ(keys, (std::vector<std::pair<int, int>>{
                        {KEY_RIGHTALT, 1}, {KEY_A, 1}, {KEY_A, 2}, {KEY_A, 0}, {KEY_RIGHTALT, 0}}));

    // With the only write end closed, the reader gets end of file, which plays the part of an
    // unplugged device.
    close(fds[1]);
    spinUntil([&] { return lost; });
    EXPECT_TRUE(lost);
    EXPECT_FALSE(device);
}

TEST(EvdevKeySource, AFolderWithoutKeyboardsGivesNoSource)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    EXPECT_FALSE(EvdevKeySource::hasReadableKeyboard(folder.path()));
    EvdevKeySource source(folder.path());
    // The handler can stay empty, since a source that fails to start has no events to deliver.
    EXPECT_FALSE(source.start([](const ShortcutKeyEvent &) {}));
    EXPECT_FALSE(source.isRunning());
    EXPECT_FALSE(source.grabEscape()) << "evdev never withholds a key";
}
