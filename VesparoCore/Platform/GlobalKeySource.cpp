#include "GlobalKeySource.h"

#include "Platform/DesktopSession.h"
#include "Platform/Evdev/EvdevKeySource.h"
#include "Platform/X11/X11KeySource.h"

std::unique_ptr<GlobalKeySource> createGlobalKeySource()
{
    switch (desktopSessionKind()) {
    case DesktopSessionKind::x11:
        return std::make_unique<X11KeySource>();
    case DesktopSessionKind::wayland:
        return std::make_unique<EvdevKeySource>();
    case DesktopSessionKind::none:
        break;
    }
    return nullptr;
}
