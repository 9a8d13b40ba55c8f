#include "MemoryRoom.h"

#include "ModelMemoryNeed.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using Bytes = std::uint64_t;

// Control groups v1 write "no limit" as a number near 2^63.
constexpr Bytes noLimit = Bytes(1) << 62;

std::optional<std::string> firstLine(const std::string &path)
{
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line))
        return std::nullopt;
    return line;
}

std::optional<Bytes> number(const std::string &text)
{
    try {
        std::size_t used = 0;
        const unsigned long long value = std::stoull(text, &used);
        if (used == 0 || text[0] == '-')
            return std::nullopt;
        return static_cast<Bytes>(value);
    } catch (...) {
        return std::nullopt;
    }
}

// A "Key:   123 kB" line of /proc/meminfo or /proc/self/status, in bytes.
std::optional<Bytes> kilobytesField(const std::string &path, const std::string &key)
{
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(key + ':', 0) != 0)
            continue;
        const std::optional<Bytes> value = number(line.substr(key.size() + 1));
        return value ? std::optional<Bytes>(*value * 1024) : std::nullopt;
    }
    return std::nullopt;
}

// The "key value" lines of a control group's memory.stat.
std::map<std::string, Bytes> statFields(const std::string &path)
{
    std::map<std::string, Bytes> fields;
    std::ifstream file(path);
    std::string name;
    Bytes value = 0;
    while (file >> name >> value)
        fields.emplace(name, value);
    return fields;
}

Bytes field(const std::map<std::string, Bytes> &fields, const std::string &key)
{
    const auto it = fields.find(key);
    return it == fields.end() ? 0 : it->second;
}

// The sum of the memory zones' low watermarks, which the kernel keeps of the
// file cache and of the reclaimable slab when it counts available memory.
std::optional<Bytes> lowWatermark(const std::string &root)
{
    std::ifstream file(root + "/proc/zoneinfo");
    std::string line;
    std::optional<Bytes> pages;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string name;
        Bytes value = 0;
        if (words >> name >> value && name == "low")
            pages = pages.value_or(0) + value;
    }
    if (!pages)
        return std::nullopt;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return *pages * static_cast<Bytes>(pageSize > 0 ? pageSize : 4096);
}

// What of a group's memory the kernel can take back, counted as it counts
// the system's available memory: the file cache on both lists and the
// reclaimable slab, each less the smaller of its half and the low watermark
// (half when the watermark is unknown). A model file read twice sits on the
// active list: it counts too.
Bytes reclaimable(const std::string &statPath, bool unified, std::optional<Bytes> watermark)
{
    const std::map<std::string, Bytes> stat = statFields(statPath);
    const std::string prefix = unified ? "" : "total_";
    const auto less = [&](Bytes bytes) { return bytes - std::min(bytes / 2, watermark.value_or(bytes / 2)); };
    // Control groups v1 give no slab figure.
    return less(field(stat, prefix + "active_file") + field(stat, prefix + "inactive_file"))
        + less(field(stat, "slab_reclaimable"));
}

std::optional<Bytes> least(std::optional<Bytes> a, std::optional<Bytes> b)
{
    if (a && b)
        return std::min(*a, *b);
    return a ? a : b;
}

struct Hierarchy {
    bool unified = false;
    std::string mountRoot; // the group the mount shows at its top
    std::string mountPoint;
};

// The mounted control-group hierarchies that limit memory.
std::vector<Hierarchy> memoryHierarchies(const std::string &root)
{
    std::vector<Hierarchy> found;
    std::ifstream file(root + "/proc/self/mountinfo");
    std::string line;
    while (std::getline(file, line)) {
        const std::size_t separator = line.find(" - ");
        if (separator == std::string::npos)
            continue;
        std::istringstream mount(line.substr(0, separator));
        std::string id, parent, device, mountRoot, mountPoint;
        mount >> id >> parent >> device >> mountRoot >> mountPoint;
        std::istringstream filesystem(line.substr(separator + 3));
        std::string type, source, options;
        filesystem >> type >> source >> options;
        const bool memoryController = ("," + options + ",").find(",memory,") != std::string::npos;
        if (type == "cgroup2" || (type == "cgroup" && memoryController))
            found.push_back({type == "cgroup2", mountRoot, mountPoint});
    }
    return found;
}

// The process's group in each hierarchy: "0::/path" (v2), "4:memory:/path" (v1).
std::optional<std::string> groupPath(const std::string &root, bool unified)
{
    std::ifstream file(root + "/proc/self/cgroup");
    std::string line;
    while (std::getline(file, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const bool match = unified ? line.compare(0, first, "0") == 0 && controllers.empty()
                                   : ("," + controllers + ",").find(",memory,") != std::string::npos;
        if (match)
            return line.substr(second + 1);
    }
    return std::nullopt;
}

// The room below the limits of the group and of every group above it that
// the mount shows.
std::optional<Bytes> groupRoom(const std::string &root, const Hierarchy &hierarchy, std::optional<Bytes> watermark)
{
    std::optional<std::string> group = groupPath(root, hierarchy.unified);
    if (!group)
        return std::nullopt;
    // A mount of a subtree shows the group below the subtree's top.
    std::string relative = *group;
    if (hierarchy.mountRoot != "/" && relative.rfind(hierarchy.mountRoot, 0) == 0)
        relative.erase(0, hierarchy.mountRoot.size());
    while (!relative.empty() && relative.back() == '/')
        relative.pop_back();

    const std::string top = root + hierarchy.mountPoint;
    std::optional<Bytes> room;
    for (;;) {
        const std::string folder = top + relative;
        const std::optional<std::string> limitText =
            firstLine(folder + (hierarchy.unified ? "/memory.max" : "/memory.limit_in_bytes"));
        const std::optional<Bytes> limit = limitText ? number(*limitText) : std::nullopt; // "max": none
        if (limit && *limit < noLimit) {
            const std::optional<std::string> usageText =
                firstLine(folder + (hierarchy.unified ? "/memory.current" : "/memory.usage_in_bytes"));
            const Bytes usage = usageText ? number(*usageText).value_or(0) : 0;
            const Bytes droppable = reclaimable(folder + "/memory.stat", hierarchy.unified, watermark);
            const Bytes free = *limit > usage ? *limit - usage : 0;
            room = least(room, std::min(*limit, free + droppable));
        }
        if (relative.empty())
            return room;
        const std::size_t parent = relative.rfind('/');
        relative.erase(parent == std::string::npos ? 0 : parent);
    }
}

} // namespace

MemoryRoom MemoryRoom::measure(const std::string &root)
{
    MemoryRoom room;

    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const Bytes mapped = kilobytesField(root + "/proc/self/status", "VmSize").value_or(0);
        const Bytes allowed = static_cast<Bytes>(limit.rlim_cur);
        room.addressSpace = allowed > mapped ? allowed - mapped : 0;
    }

    const std::string meminfo = root + "/proc/meminfo";
    if (const std::optional<Bytes> available = kilobytesField(meminfo, "MemAvailable"))
        room.memory = *available + kilobytesField(meminfo, "SwapFree").value_or(0);
    const std::optional<Bytes> watermark = lowWatermark(root);
    for (const Hierarchy &hierarchy : memoryHierarchies(root))
        room.memory = least(room.memory, groupRoom(root, hierarchy, watermark));

    const std::string status = root + "/proc/self/status";
    room.mapped = kilobytesField(status, "VmSize").value_or(0);
    room.written = kilobytesField(status, "RssAnon").value_or(0);
    return room;
}

MemoryRoom MemoryRoom::measureSince(const MemoryRoom &before, const std::string &root)
{
    MemoryRoom room = measure(root);
    if (room.addressSpace && room.mapped > before.mapped)
        *room.addressSpace += room.mapped - before.mapped;
    if (room.memory && room.written > before.written)
        *room.memory += room.written - before.written;
    return room;
}

bool MemoryRoom::fits(const ModelMemoryNeed &need) const
{
    return (!addressSpace || need.addressSpace <= *addressSpace) && (!memory || need.resident <= *memory);
}
