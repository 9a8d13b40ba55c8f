#include "Platform/Portal/PortalPasteKeys.h"

#include "Platform/Portal/DesktopPortals.h"

PortalPasteKeys::PortalPasteKeys(std::function<PortalRemoteKeyboard *()> keyboard) : m_keyboard(std::move(keyboard)) {}

PortalPasteKeys::PortalPasteKeys()
    : PortalPasteKeys([]() -> PortalRemoteKeyboard * {
          DesktopPortals *portals = DesktopPortals::shared();
          return portals ? &portals->keyboard() : nullptr;
      })
{
}

bool PortalPasteKeys::postPaste(const PortalRemoteKeyboard::Chord &chord)
{
    PortalRemoteKeyboard *keyboard = m_keyboard();
    if (!keyboard)
        return false;
    if (keyboard->postChord(chord))
        return true;
    // A failed request was no refusal: the next paste asks again.
    const auto state = keyboard->state();
    if ((state == PortalRemoteKeyboard::State::notAsked || state == PortalRemoteKeyboard::State::failed)
        && !keyboard->hasDeclined())
        keyboard->request();
    return false;
}
