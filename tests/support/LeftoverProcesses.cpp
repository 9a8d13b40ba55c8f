#include "LeftoverProcesses.h"

#include "ProcessTable.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::set<pid_t> g_kept;
bool g_anyLeft = false;

// The living children of this process, with their names.
std::set<pid_t> livingChildren(std::string *names = nullptr)
{
    std::set<pid_t> found;
    for (const ProcessTable::Process &child : ProcessTable::childrenOf(::getpid())) {
        if (child.zombie)
            continue;
        found.insert(child.pid);
        if (names)
            *names += " " + std::to_string(child.pid) + " (" + child.name + ")";
    }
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
