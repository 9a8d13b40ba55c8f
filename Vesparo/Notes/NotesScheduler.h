#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

// When the Notes page's deferred steps run: a step on the next turn of the
// event loop, a step after a delay (the debounced save), and the current
// time. Main thread only; tests run the steps by hand.
class NotesScheduler {
public:
    // A delayed step still waiting; destroying it cancels the step.
    class Pending {
    public:
        virtual ~Pending() = default;
    };

    virtual ~NotesScheduler() = default;

    virtual void post(std::function<void()> step) = 0;
    [[nodiscard]] virtual std::unique_ptr<Pending> after(int milliseconds, std::function<void()> step) = 0;
    virtual QDateTime now() const = 0;
};

// The event loop, QTimer and the system time. Steps not yet run when the
// scheduler is destroyed never run.
class QtNotesScheduler final : public NotesScheduler {
public:
    QtNotesScheduler();
    ~QtNotesScheduler() override;

    void post(std::function<void()> step) override;
    std::unique_ptr<Pending> after(int milliseconds, std::function<void()> step) override;
    QDateTime now() const override { return QDateTime::currentDateTime(); }

private:
    std::unique_ptr<QObject> m_context;
};
