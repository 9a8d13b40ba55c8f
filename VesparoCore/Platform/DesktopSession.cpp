#include "DesktopSession.h"

#include <QString>

DesktopSessionKind desktopSessionKind()
{
    static const DesktopSessionKind kind = [] {
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
            || qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0)
            return DesktopSessionKind::wayland;
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            return DesktopSessionKind::x11;
        return DesktopSessionKind::none;
    }();
    return kind;
}
