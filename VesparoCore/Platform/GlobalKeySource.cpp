#include "GlobalKeySource.h"

#include "Platform/DesktopSession.h"
#include "Platform/Evdev/EvdevKeySource.h"
#if QUILVO_WITH_X11
#include "Platform/X11/X11KeySource.h"
#endif

std::unique_ptr<GlobalKeySource> createGlobalKeySource()
{
    switch (desktopSessionKind()) {
    case DesktopSessionKind::x11:
#if QUILVO_WITH_X11
        return std::make_unique<X11KeySource>();
#else
        return std::make_unique<EvdevKeySource>();
#endif
    case DesktopSessionKind::wayland:
        return std::make_unique<EvdevKeySource>();
    case DesktopSessionKind::none:
        break;
    }
    return nullptr;
}
