#include "UnixSignalWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_fds[2] = {-1, -1};

void forwardSignal(int number)
{
    const unsigned char byte = static_cast<unsigned char>(number);
    // Nothing else is async-signal-safe here; a full pipe just drops the byte.
    [[maybe_unused]] ssize_t written = ::write(g_fds[0], &byte, 1);
}

} // namespace

UnixSignalWatcher::UnixSignalWatcher(std::initializer_list<int> signalNumbers, QObject *parent)
    : QObject(parent)
{
    if (g_fds[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) != 0)
            return;
    }
    if (::pipe2(m_stop, O_CLOEXEC) != 0)
        return;
    // Started before the signals are let through, with them still held, so
    // the reader is never the thread they interrupt.
    m_reader = std::thread([this] { readSignals(); });

    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t watched;
    sigemptyset(&watched);
    for (int number : signalNumbers) {
        ::sigaction(number, &action, nullptr);
        sigaddset(&watched, number);
    }
    pthread_sigmask(SIG_UNBLOCK, &watched, nullptr);
}

UnixSignalWatcher::~UnixSignalWatcher()
{
    if (m_reader.joinable()) {
        [[maybe_unused]] ssize_t written = ::write(m_stop[1], "x", 1);
        m_reader.join();
    }
    for (int fd : m_stop) {
        if (fd >= 0)
            ::close(fd);
    }
}

void UnixSignalWatcher::holdUntilWatched(std::initializer_list<int> signalNumbers)
{
    sigset_t held;
    sigemptyset(&held);
    for (int number : signalNumbers)
        sigaddset(&held, number);
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

void UnixSignalWatcher::setImmediateHandler(std::function<void(int)> handler)
{
    std::lock_guard guard(m_handlerLock);
    m_immediate = std::move(handler);
}

void UnixSignalWatcher::readSignals()
{
    // Every signal stays held on this thread.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
        pollfd fds[2] = {{g_fds[1], POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents != 0)
            return;
        unsigned char byte = 0;
        while (::read(g_fds[1], &byte, 1) == 1) {
            const int number = byte;
            std::function<void(int)> immediate;
            {
                std::lock_guard guard(m_handlerLock);
                immediate = m_immediate;
            }
            if (immediate)
                immediate(number);
            QMetaObject::invokeMethod(this, [this, number] { emit signalReceived(number); }, Qt::QueuedConnection);
        }
    }
}
