#include "GuiStallWatch.h"

#include "Platform/TakeTiming.h"

#include <QMetaObject>

#include <algorithm>
#include <condition_variable>
#include <mutex>

struct GuiStallWatch::State {
    std::chrono::milliseconds interval;
    double thresholdMs = 0;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool quit = false;
    quint64 answered = 0;
    double answeredAt = 0;
    QList<Stall> stalls;
    double longestWait = 0;
};

GuiStallWatch::GuiStallWatch(std::chrono::milliseconds interval, std::chrono::milliseconds threshold)
    : m_state(std::make_shared<State>()), m_receiver(std::make_unique<QObject>())
{
    m_state->interval = interval;
    m_state->thresholdMs = double(threshold.count());
    m_thread = std::thread([this] { probe(); });
}

GuiStallWatch::~GuiStallWatch()
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->quit = true;
    }
    m_state->changed.notify_all();
    m_thread.join();
    // Calls still queued for the receiver are dropped with it.
}

void GuiStallWatch::probe()
{
    const std::shared_ptr<State> state = m_state;
    QObject *receiver = m_receiver.get();
    quint64 sequence = 0;
    std::unique_lock lock(state->mutex);
    while (!state->quit) {
        const quint64 sent = ++sequence;
        const double postedAt = TakeTiming::nowMs();
        lock.unlock();
        QMetaObject::invokeMethod(
            receiver,
            [state, sent] {
                const double now = TakeTiming::nowMs();
                {
                    const std::lock_guard guard(state->mutex);
                    state->answered = sent;
                    state->answeredAt = now;
                }
                state->changed.notify_all();
            },
            Qt::QueuedConnection);
        lock.lock();
        state->changed.wait(lock, [&] { return state->quit || state->answered == sent; });
        if (state->quit)
            return;
        const double waited = state->answeredAt - postedAt;
        state->longestWait = std::max(state->longestWait, waited);
        if (waited > state->thresholdMs)
            state->stalls.append({postedAt, waited});
        state->changed.wait_for(lock, state->interval, [&] { return state->quit; });
    }
}

void GuiStallWatch::reset()
{
    const std::lock_guard lock(m_state->mutex);
    m_state->stalls.clear();
    m_state->longestWait = 0;
}

QList<GuiStallWatch::Stall> GuiStallWatch::stalls() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->stalls;
}

std::optional<GuiStallWatch::Stall> GuiStallWatch::longest() const
{
    const std::lock_guard lock(m_state->mutex);
    const auto found = std::max_element(m_state->stalls.cbegin(), m_state->stalls.cend(),
                                        [](const Stall &a, const Stall &b) { return a.lengthMs < b.lengthMs; });
    if (found == m_state->stalls.cend())
        return std::nullopt;
    return *found;
}

double GuiStallWatch::longestWaitMs() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->longestWait;
}
