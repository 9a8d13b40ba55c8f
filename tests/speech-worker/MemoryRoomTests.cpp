#include "MemoryRoom.h"

#include "IsolatedFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

constexpr std::uint64_t mib = 1024 * 1024;

const char *const unifiedMount =
    "30 24 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";
// A hybrid system: the unified hierarchy without the memory controller, and
// the v1 memory hierarchy beside a v1 hierarchy of other controllers.
const char *const hybridMounts =
    "30 24 0:26 / /sys/fs/cgroup/unified rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 rw\n"
    "34 25 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid,nodev,noexec,relatime shared:14 - cgroup cgroup rw,cpu,cpuacct\n"
    "35 25 0:30 / /sys/fs/cgroup/memory rw,nosuid,nodev,noexec,relatime shared:15 - cgroup cgroup rw,memory\n";
const char *const meminfo = "MemTotal:        8000000 kB\n"
                            "MemFree:          500000 kB\n"
                            "MemAvailable:    3000000 kB\n"
                            "SwapTotal:       2000000 kB\n"
                            "SwapFree:        1000000 kB\n";
constexpr std::uint64_t systemRoom = (3000000ull + 1000000ull) * 1024;

class MemoryRoomTest : public IsolatedTest {
protected:
    std::string system(const std::map<std::string, std::string> &files)
    {
        const QString root = folders.path(QStringLiteral("system-%1").arg(++m_systems));
        for (const auto &[path, text] : files) {
            const QString file = root + QString::fromStdString(path);
            QDir().mkpath(QFileInfo(file).path());
            QFile out(file);
            EXPECT_TRUE(out.open(QIODevice::WriteOnly)) << path;
            out.write(text.data(), qint64(text.size()));
        }
        return QFile::encodeName(root).toStdString();
    }
    int m_systems = 0;
};

std::string bytes(std::uint64_t value)
{
    return std::to_string(value) + "\n";
}

TEST_F(MemoryRoomTest, TheTightestOfTheSystemAndEveryControlGroupAboveCounts)
{
    // A desktop's unified hierarchy, unless a case says otherwise.
    const std::map<std::string, std::string> desktop{{"/proc/meminfo", meminfo},
                                                     {"/proc/self/mountinfo", unifiedMount},
                                                     {"/proc/self/cgroup", "0::/user.slice/app.scope\n"}};
    const std::string app = "/sys/fs/cgroup/user.slice/app.scope";
    const std::string slice = "/sys/fs/cgroup/user.slice";
    const std::string v1 = "/sys/fs/cgroup/memory/docker/abc";
    const struct {
        const char *name;
        std::map<std::string, std::string> files;
        std::optional<std::uint64_t> room;
    } cases[] = {
        {"no group sets a limit", {{app + "/memory.max", "max\n"}, {app + "/memory.current", bytes(400 * mib)}},
         systemRoom},
        {"the group's limit, with the file pages it may drop",
         {{app + "/memory.max", bytes(600 * mib)},
          {app + "/memory.current", bytes(500 * mib)},
          {app + "/memory.stat", "anon 400000000\nfile 90000000\nactive_file 10\ninactive_file " + bytes(40 * mib)},
          {slice + "/memory.max", bytes(2048 * mib)},
          {slice + "/memory.current", bytes(600 * mib)}},
         140 * mib},
        {"a group above is tighter",
         {{app + "/memory.max", bytes(600 * mib)},
          {app + "/memory.current", bytes(100 * mib)},
          {slice + "/memory.max", bytes(1024 * mib)},
          {slice + "/memory.current", bytes(974 * mib)}},
         50 * mib},
        {"a group over its limit", {{app + "/memory.max", bytes(600 * mib)}, {app + "/memory.current", bytes(700 * mib)}},
         0},
        {"a v1 memory hierarchy, unlimited at its top",
         {{"/proc/self/mountinfo", hybridMounts},
          {"/proc/self/cgroup", "4:memory:/docker/abc\n3:cpu,cpuacct:/docker/abc\n0::/docker/abc\n"},
          {v1 + "/memory.limit_in_bytes", bytes(512 * mib)},
          {v1 + "/memory.usage_in_bytes", bytes(312 * mib)},
          {v1 + "/memory.stat", "cache 9000000\ninactive_file 1\ntotal_inactive_file " + bytes(8 * mib)},
          {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"/sys/fs/cgroup/memory/memory.usage_in_bytes", bytes(5000 * mib)}},
         208 * mib},
        {"a container that sees its own group at the top",
         {{"/proc/self/mountinfo",
           "40 30 0:26 /docker/abc /sys/fs/cgroup ro,nosuid,nodev,noexec,relatime - cgroup2 cgroup rw\n"},
          {"/proc/self/cgroup", "0::/docker/abc\n"},
          {"/sys/fs/cgroup/memory.max", bytes(300 * mib)},
          {"/sys/fs/cgroup/memory.current", bytes(100 * mib)}},
         200 * mib},
        {"a tight system",
         {{"/proc/meminfo", "MemAvailable:      20480 kB\nSwapFree:              0 kB\n"},
          {app + "/memory.max", bytes(600 * mib)},
          {app + "/memory.current", bytes(100 * mib)}},
         20 * mib},
        {"nothing readable sets a bound",
         {{"/proc/meminfo", "MemTotal: 8000000 kB\n"}, {"/proc/self/mountinfo", ""}},
         std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> files = c.files;
        files.insert(desktop.begin(), desktop.end()); // keeps what the case gives
        const MemoryRoom room = MemoryRoom::measure(system(files));
        EXPECT_EQ(room.memory, c.room);
        // The tests run without an address-space limit.
        EXPECT_EQ(room.addressSpace, std::nullopt);
    }
}

// After a load that failed, what the worker itself holds more (whisper.cpp
// keeps the weights of a failed load) is no memory others took; what the
// rest of the system took meanwhile still counts.
TEST_F(MemoryRoomTest, AFreshMeasureDoesNotCountTheWorkersOwnGrowth)
{
    std::map<std::string, std::string> before{{"/proc/meminfo", meminfo}, {"/proc/self/mountinfo", ""}};
    before["/proc/self/status"] = "VmSize:   900000 kB\nVmRSS:    60000 kB\nRssAnon:   50000 kB\n";
    // The worker wrote 300 000 kB more of its own; others took 100 000 kB.
    std::map<std::string, std::string> after = before;
    after["/proc/self/status"] = "VmSize:  1300000 kB\nVmRSS:   360000 kB\nRssAnon:  350000 kB\n";
    after["/proc/meminfo"] = "MemAvailable:    2600000 kB\nSwapFree:        1000000 kB\n";

    const MemoryRoom earlier = MemoryRoom::measure(system(before));
    EXPECT_EQ(earlier.written, 50000ull * 1024);
    EXPECT_EQ(earlier.mapped, 900000ull * 1024);
    const MemoryRoom now = MemoryRoom::measureSince(earlier, system(after));
    EXPECT_EQ(now.memory, systemRoom - 100000ull * 1024);
}

} // namespace
