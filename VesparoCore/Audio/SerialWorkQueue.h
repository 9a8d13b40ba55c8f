#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// A thread of its own that runs jobs one at a time in the order they were
// submitted. The destructor runs the jobs still waiting, then ends the thread.
class SerialWorkQueue {
public:
    // `threadName`: at most 15 characters, shown by ps and debuggers.
    explicit SerialWorkQueue(std::string threadName);
    ~SerialWorkQueue();
    SerialWorkQueue(const SerialWorkQueue &) = delete;
    SerialWorkQueue &operator=(const SerialWorkQueue &) = delete;

    // Any thread; returns at once.
    void async(std::function<void()> job);
    // Runs `job` after every job submitted before and waits for it. Never
    // call it from a job of the same queue.
    void sync(const std::function<void()> &job);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_quit = false;
    std::string m_name;
    std::thread m_thread;
};
