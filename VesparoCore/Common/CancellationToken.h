#pragma once

#include <functional>
#include <memory>

// Cancellation shared between the one who starts work and the work itself.
// Copies share one state. Handlers registered by the work run once, on the
// thread that cancels (or at once, when registered after cancellation).
class CancellationToken {
public:
    CancellationToken();

    void cancel() const;
    bool isCancelled() const;
    // Throws CancellationError when cancelled.
    void throwIfCancelled() const;

    // Keeps a handler registered for its lifetime.
    class Registration {
    public:
        Registration() = default;
        Registration(Registration &&other) noexcept;
        Registration &operator=(Registration &&other) noexcept;
        Registration(const Registration &) = delete;
        Registration &operator=(const Registration &) = delete;
        ~Registration();
        void reset();

    private:
        friend class CancellationToken;
        std::shared_ptr<struct CancellationState> m_state;
        unsigned long m_id = 0;
    };

    [[nodiscard]] Registration onCancel(std::function<void()> handler) const;

private:
    std::shared_ptr<struct CancellationState> m_state;
};
