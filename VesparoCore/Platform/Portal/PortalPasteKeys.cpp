#include "Platform/Portal/PortalPasteKeys.h"

#include "Platform/Portal/DesktopPortals.h"
#include "Platform/Portal/PortalRemoteKeyboard.h"

PortalPasteKeys::PortalPasteKeys(std::function<PortalRemoteKeyboard *()> keyboard) : m_keyboard(std::move(keyboard)) {}

PortalPasteKeys::PortalPasteKeys()
    : PortalPasteKeys([]() -> PortalRemoteKeyboard * {
          DesktopPortals *portals = DesktopPortals::shared();
          return portals ? &portals->keyboard() : nullptr;
      })
{
}

bool PortalPasteKeys::postPaste()
{
    PortalRemoteKeyboard *keyboard = m_keyboard();
    if (!keyboard)
        return false;
    if (keyboard->postPaste())
        return true;
    if (keyboard->state() == PortalRemoteKeyboard::State::notAsked && !keyboard->hasDeclined())
        keyboard->request();
    return false;
}
