#pragma once

// The processes whose parent is a given one, read from /proc. Plain C++ (no
// Qt): the test launcher uses it too.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace ProcessTable {

struct Process {
    pid_t pid = 0;
    std::string name;
    bool zombie = false; // ended, not yet reaped: holds nothing open
};

inline std::vector<Process> childrenOf(pid_t parent)
{
    std::vector<Process> found;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0)
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char stat[512];
        const ssize_t length = ::read(fd, stat, sizeof stat - 1);
        ::close(fd);
        if (length <= 0)
            continue;
        stat[length] = '\0';
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const char *open = std::strchr(stat, '(');
        const char *close = std::strrchr(stat, ')');
        char state = 0;
        long ppid = 0;
        if (!open || !close || std::sscanf(close + 1, " %c %ld", &state, &ppid) != 2 || ppid != parent)
            continue;
        found.push_back({pid_t(pid), std::string(open + 1, close), state == 'Z'});
    }
    ::closedir(proc);
    return found;
}

} // namespace ProcessTable
