#pragma once

#include "Platform/OnDeviceModel.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

// An on-device model for tests: answers from a script and records what it
// was asked. Timed replies are served by timers on the main thread; use it
// there only.
class ScriptedOnDeviceModel : public OnDeviceModel {
public:
    struct Reply {
        QString answer;
        // Set: the call fails with OnDeviceModelError and this message.
        std::optional<QString> failure;
        // How long the model takes (0: the reply is ready at once).
        int delayMs = 0;
        // How long a cancelled call takes to end, with CancellationError.
        int cancelDelayMs = 0;
    };
    struct Call {
        QString instructions;
        QString prompt;
    };

    ScriptedOnDeviceModel();
    ~ScriptedOnDeviceModel() override;

    void setAvailable(bool available) { m_available = available; }
    bool isAvailable() const override;
    // How often availability was asked.
    int availabilityChecks() const { return m_availabilityChecks; }

    // Every call gets this reply (an empty answer until set).
    void setReply(Reply reply);
    // Or a reply chosen per call.
    void setScript(std::function<Reply(const Call &)> script) { m_script = std::move(script); }

    const QList<Call> &calls() const { return m_calls; }
    // Calls whose future has not finished yet.
    int unfinishedCalls() const { return int(m_pending.size()); }

    QFuture<QString> respond(const QString &instructions, const QString &prompt,
                             const CancellationToken &cancellation) override;

private:
    struct PendingCall;
    void finish(const std::shared_ptr<PendingCall> &call, const std::function<void()> &settle);

    bool m_available = true;
    mutable int m_availabilityChecks = 0;
    std::function<Reply(const Call &)> m_script;
    QList<Call> m_calls;
    QList<std::shared_ptr<PendingCall>> m_pending;
    QObject m_timers; // context of the reply timers; they die with the model
};
