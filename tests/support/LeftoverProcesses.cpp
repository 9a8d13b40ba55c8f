#include "LeftoverProcesses.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

std::set<pid_t> g_kept;
bool g_anyLeft = false;

// The living children of this process, with their names.
std::set<pid_t> livingChildren(std::string *names = nullptr)
{
    std::set<pid_t> found;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return found;
    const pid_t self = ::getpid();
    while (dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == self)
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
        const char *close = std::strrchr(stat, ')');
        char state = 0;
        long parent = 0;
        if (!close || std::sscanf(close + 1, " %c %ld", &state, &parent) != 2 || parent != self || state == 'Z')
            continue;
        found.insert(pid_t(pid));
        if (names) {
            const char *open = std::strchr(stat, '(');
            *names += " " + std::to_string(pid) + " " + std::string(open, close + 1);
        }
    }
    ::closedir(proc);
    return found;
}

class Guard : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { m_before = livingChildren(); }

    void OnTestEnd(const ::testing::TestInfo &test) override
    {
        std::string names;
        const std::set<pid_t> now = livingChildren(&names);
        bool left = false;
        for (const pid_t pid : now) {
            if (!m_before.count(pid) && !g_kept.count(pid)) {
                // The test's own objects are gone by now: nobody else will end it.
                ::kill(pid, SIGKILL);
                left = true;
            }
        }
        if (left) {
            g_anyLeft = true;
            std::fprintf(stderr, "%s.%s left processes running; they were killed. Children then:%s\n",
                         test.test_suite_name(), test.name(), names.c_str());
        }
    }

    std::set<pid_t> m_before;
};

} // namespace

namespace LeftoverProcesses {

void install()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new Guard);
}

bool anyLeft()
{
    return g_anyLeft;
}

KeptForTheRun::KeptForTheRun() : m_before(livingChildren()) {}

KeptForTheRun::~KeptForTheRun()
{
    for (const pid_t pid : livingChildren()) {
        if (!m_before.count(pid))
            g_kept.insert(pid);
    }
}

} // namespace LeftoverProcesses
