#include "UnprivilegedThread.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace {

bool dropFileAccessOverride()
{
    if (::geteuid() != 0)
        return true;
    constexpr int capabilities[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};
    // Out of the bounding set too: a program started as root would get them back.
    for (const int capability : capabilities) {
        if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
            return false;
    }
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const int capability : capabilities) {
        data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
        data[CAP_TO_INDEX(capability)].permitted &= ~CAP_TO_MASK(capability);
        data[CAP_TO_INDEX(capability)].inheritable &= ~CAP_TO_MASK(capability);
    }
    // The raw call changes the calling thread alone.
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

bool UnprivilegedThread::run(const std::function<void()> &work)
{
    bool dropped = false;
    std::thread thread([&] {
        dropped = dropFileAccessOverride();
        if (dropped)
            work();
    });
    thread.join();
    return dropped;
}
