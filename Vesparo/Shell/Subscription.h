#pragma once

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// A subscription to published properties, as the shell keeps them: the
// action runs once at once (with the values as they are) and again after
// every change signal it was given. The handle ends the subscription when
// it is destroyed or reset; so does the destruction of the context object
// (the subscriber, held weakly). Main thread.
class Subscription {
public:
    Subscription() = default;
    Subscription(Subscription &&other) noexcept : m_connections(std::exchange(other.m_connections, {})) {}
    Subscription &operator=(Subscription &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_connections = std::exchange(other.m_connections, {});
        }
        return *this;
    }
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription() { reset(); }

    void reset()
    {
        for (const QMetaObject::Connection &connection : std::as_const(m_connections))
            QObject::disconnect(connection);
        m_connections.clear();
    }
    bool isActive() const { return !m_connections.isEmpty(); }

    // Runs `action` after each emission of `changed` by `sender`.
    template <typename Sender, typename Signal>
    Subscription &on(const Sender *sender, Signal changed, const QObject *context, const std::function<void()> &action)
    {
        m_connections << QObject::connect(sender, changed, context, [action] { action(); });
        return *this;
    }

private:
    QList<QMetaObject::Connection> m_connections;
};

// Subscribes `action` to the signals of one sender and runs it once now.
template <typename Sender, typename... Signals>
[[nodiscard]] Subscription subscribe(const Sender *sender, const QObject *context, const std::function<void()> &action,
                                     Signals... changed)
{
    Subscription subscription;
    (subscription.on(sender, changed, context, action), ...);
    action();
    return subscription;
}

// An action that passes a value on only when it differs from the one passed
// before (and, with `skipFirst`, not the very first one).
template <typename T>
std::function<void()> whenChanged(std::function<T()> read, std::function<void(const T &)> act, bool skipFirst = false)
{
    auto last = std::make_shared<std::optional<T>>();
    return [read = std::move(read), act = std::move(act), last, skipFirst] {
        T value = read();
        if (last->has_value() && **last == value)
            return;
        const bool first = !last->has_value();
        *last = value;
        if (first && skipFirst)
            return;
        act(value);
    };
}
