#pragma once

#include "PermissionProbes.h"
#include "Platform/DesktopSession.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

// The permission probes of a Linux desktop:
// - microphone: Qt Multimedia has a default audio input;
// - accessibility: the AT-SPI bus launcher (org.a11y.Bus on the session bus)
//   answers with a bus address and its org.a11y.Status.IsEnabled is true;
//   reading never starts the launcher, enabling may;
// - input monitoring: on X11 the display has XInput 2.1 or later, elsewhere
//   a keyboard under /dev/input is readable;
// - keyboard control: X11 has XTest; on Wayland /dev/uinput is writable.
// Each D-Bus call waits at most half a second. Main thread only.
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

    bool microphoneAvailable() override;
    bool accessibilityEnabled() override;
    bool inputMonitoringAvailable() override;
    void enableAccessibility() override;
    bool keyboardControlAvailable() override;

private:
    Environment m_environment;
    bool m_xinput2Seen = false;
};
