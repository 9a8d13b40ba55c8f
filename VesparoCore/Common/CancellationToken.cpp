/*
 * Keeps one cancel flag and its handlers behind a mutex, in a state shared by copies of a token
 * and by the registrations it hands out. cancel() sets the flag and runs the handlers filed so
 * far, while onCancel() files a handler or, once the flag is set, runs it itself. Both decide
 * under the lock and call handlers outside it, since the mutex is not recursive and a handler may
 * come back to the token.
 */
#include "CancellationToken.h"

#include "DictationError.h"

#include <map>
#include <mutex>
#include <vector>

struct CancellationState {
    std::mutex mutex;
    bool cancelled = false;
    unsigned long nextId = 1;
    std::map<unsigned long, std::function<void()>> handlers;
};

CancellationToken::CancellationToken() : m_state(std::make_shared<CancellationState>()) {}

void CancellationToken::cancel() const
{
    std::vector<std::function<void()>> toRun;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled)
            return;
        m_state->cancelled = true;
        for (auto &entry : m_state->handlers)
            toRun.push_back(std::move(entry.second));
        m_state->handlers.clear();
    }
    for (auto &handler : toRun)
        handler();
}

bool CancellationToken::isCancelled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancellationError();
}

CancellationToken::Registration CancellationToken::onCancel(std::function<void()> handler) const
{
    Registration registration;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled) {
            registration.m_state = m_state;
            // Ids start at 1, which leaves 0 to mean a registration that holds nothing.
            registration.m_id = m_state->nextId++;
            m_state->handlers.emplace(registration.m_id, std::move(handler));
            return registration;
        }
    }
    // Cancelled already: the registration goes back empty, so its reset() has nothing to remove.
    handler();
    return registration;
}

CancellationToken::Registration::Registration(Registration &&other) noexcept
    : m_state(std::move(other.m_state)), m_id(other.m_id)
{
    other.m_id = 0;
}

CancellationToken::Registration &CancellationToken::Registration::operator=(Registration &&other) noexcept
{
    if (this != &other) {
        // The handler held until now is unregistered first; otherwise it would stay in the map
        // with nobody left to remove it.
        reset();
        m_state = std::move(other.m_state);
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

CancellationToken::Registration::~Registration()
{
    reset();
}

void CancellationToken::Registration::reset()
{
    if (m_state) {
        std::lock_guard lock(m_state->mutex);
        // Erasing an id that cancel() has cleared already does nothing.
        m_state->handlers.erase(m_id);
    }
    m_state.reset();
    m_id = 0;
}
