#include "MemoryRoom.h"
#include "ModelMemoryNeed.h"

#include "IsolatedFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include <unistd.h>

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
// The low watermarks of two zones, 64 MiB in all: what the kernel keeps of
// the file cache and of the reclaimable slab when it counts them as room.
const std::uint64_t pageSize = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
const std::string zoneinfo = "Node 0, zone      DMA\n  pages free     3000\n        min      10\n        low      "
    + std::to_string(4 * mib / pageSize) + "\n        high     20\nNode 0, zone   Normal\n  pages free     90000\n"
    "        min      10000\n        low      " + std::to_string(60 * mib / pageSize) + "\n        high     20000\n"
    "  protection: (0, 0, 0, 0)\n";

// A desktop's unified hierarchy, with the app in a scope of its own.
const std::map<std::string, std::string> desktop{{"/proc/meminfo", meminfo},
                                                 {"/proc/zoneinfo", zoneinfo},
                                                 {"/proc/self/mountinfo", unifiedMount},
                                                 {"/proc/self/cgroup", "0::/user.slice/app.scope\n"}};
const std::string app = "/sys/fs/cgroup/user.slice/app.scope";
const std::string slice = "/sys/fs/cgroup/user.slice";

std::string bytes(std::uint64_t value)
{
    return std::to_string(value) + "\n";
}

// A group limited to 6 GiB on a roomy system, 1.5 GiB below its limit: of
// what it holds, the file cache of a 3.1 GB model read at the last load is
// on the active list.
std::map<std::string, std::string> cachedModelGroup(const std::string &zones)
{
    return {{"/proc/meminfo", "MemAvailable:   12000000 kB\nSwapFree:              0 kB\n"},
            {"/proc/zoneinfo", zones},
            {app + "/memory.max", bytes(6144 * mib)},
            {app + "/memory.current", bytes(4608 * mib)},
            {app + "/memory.stat", "anon 600000000\nactive_file " + std::to_string(3300 * mib) + "\ninactive_file "
                 + std::to_string(400 * mib) + "\nslab_reclaimable " + bytes(200 * mib)}};
}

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

TEST_F(MemoryRoomTest, TheTightestOfTheSystemAndEveryControlGroupAboveCounts)
{
    const std::string v1 = "/sys/fs/cgroup/memory/docker/abc";
    const struct {
        const char *name;
        std::map<std::string, std::string> files;
        std::optional<std::uint64_t> room;
    } cases[] = {
        {"no group sets a limit", {{app + "/memory.max", "max\n"}, {app + "/memory.current", bytes(400 * mib)}},
         systemRoom},
        {"the group's limit, with half its file cache and slab it may drop",
         {{app + "/memory.max", bytes(600 * mib)},
          {app + "/memory.current", bytes(500 * mib)},
          {app + "/memory.stat", "anon 300000000\nfile 90000000\nactive_file " + std::to_string(30 * mib)
               + "\ninactive_file " + std::to_string(10 * mib) + "\nslab_reclaimable " + bytes(8 * mib)},
          {slice + "/memory.max", bytes(2048 * mib)},
          {slice + "/memory.current", bytes(600 * mib)}},
         (100 + 20 + 4) * mib},
        {"a large file cache, all but the watermarks", cachedModelGroup(zoneinfo),
         (1536 + (3700 - 64) + (200 - 64)) * mib},
        {"the same, the watermarks unknown: half", cachedModelGroup(""), (1536 + 1850 + 100) * mib},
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
          {v1 + "/memory.stat", "cache 9000000\nactive_file 1\ninactive_file 1\ntotal_active_file "
               + std::to_string(4 * mib) + "\ntotal_inactive_file " + bytes(8 * mib)},
          {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"/sys/fs/cgroup/memory/memory.usage_in_bytes", bytes(5000 * mib)}},
         (200 + 6) * mib},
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
        files.insert(desktop.begin(), desktop.end()); // the desktop's, unless the case gives its own
        const MemoryRoom room = MemoryRoom::measure(system(files));
        EXPECT_EQ(room.memory, c.room);
        // The tests run without an address-space limit.
        EXPECT_EQ(room.addressSpace, std::nullopt);
    }
}

// Counted as the kernel counts available memory, a group's cache of the
// model file read at the last load is room for the next load: large-v3 fits,
// where the inactive list alone held too little.
TEST_F(MemoryRoomTest, AModelWhoseFileIsCachedStillFits)
{
    ModelHeader::SpeechShape largeV3{51866, 1500, 1280, 32, 448, 32, 128, 1, 3'100'000'000};
    const ModelMemoryNeed need = ModelMemoryNeed::speechModel(largeV3, 6) + ModelMemoryNeed::vadModel();
    std::map<std::string, std::string> files = cachedModelGroup(zoneinfo);
    files.insert(desktop.begin(), desktop.end());
    EXPECT_TRUE(MemoryRoom::measure(system(files)).fits(need));
    EXPECT_GT(need.resident, (1536 + 400) * mib) << "the room below the limit and the inactive list would hold it";
}

// After a load that failed, what the worker itself holds more (whisper.cpp
// keeps the weights of a failed load) is no memory others took; what the
// rest of the system took meanwhile still counts.
TEST_F(MemoryRoomTest, AFreshMeasureDoesNotCountTheWorkersOwnGrowth)
{
    std::map<std::string, std::string> before = desktop;
    before["/proc/self/mountinfo"] = "";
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
