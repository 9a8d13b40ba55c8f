#pragma once

#include "PermissionProbes.h"
#include "Platform/DesktopSession.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QDBusMessage;

// The permission probes of a Linux desktop:
// - microphone: Qt Multimedia has a default audio input (false while the
//   sound server has not answered; its answer runs the change handler);
// - accessibility: the AT-SPI bus launcher (org.a11y.Bus on the session bus)
//   answers with a bus address and its org.a11y.Status.IsEnabled is true;
//   reading never starts the launcher, enabling may. Both are asked without
//   waiting (each call times out after half a second): a read answers what
//   was last learnt and asks again, and a change runs the change handler;
// - input monitoring: on X11 the display has XInput 2.1 or later, elsewhere
//   a keyboard under /dev/input is readable;
// - keyboard control: X11 has XTest; on Wayland /dev/uinput is writable.
// Main thread only.
class SystemPermissionProbes final : public PermissionProbes {
public:
    struct Environment {
        QDBusConnection sessionBus = QDBusConnection::sessionBus();
        DesktopSessionKind session = desktopSessionKind();
        QByteArray displayName;                          // empty: $DISPLAY
        QString inputFolder = QStringLiteral("/dev/input");
        QString uinputDevice = QStringLiteral("/dev/uinput");
    };

    SystemPermissionProbes();
    explicit SystemPermissionProbes(Environment environment);
    ~SystemPermissionProbes() override;

    bool microphoneAvailable() override;
    bool accessibilityEnabled() override;
    bool inputMonitoringAvailable() override;
    void enableAccessibility() override;
    bool keyboardControlAvailable() override;
    void turnOnAccessibility(std::function<void(bool enabled)> done) override;

private:
    // Reads the flag and the address; `done` gets the answer.
    void readAccessibility(std::function<void(bool enabled)> done);
    void send(const QDBusMessage &message, int timeoutMs, std::function<void(const QDBusMessage &reply)> done);
    void learnAccessibility(bool enabled);

    Environment m_environment;
    bool m_xinput2Seen = false;
    bool m_accessibility = false;
    bool m_accessibilityAsked = false;
    // What the last microphone look said; none before the first.
    std::optional<bool> m_microphone;
    // Replies arrive through it; none arrives once the probes are gone.
    std::unique_ptr<QObject> m_replies;
};
