#include "Platform/Portal/PortalPasteKeys.h"

#include "Platform/Portal/DesktopPortals.h"
#include "Platform/Portal/PortalGlobalShortcuts.h"

#include <QDeadlineTimer>

namespace {

constexpr int pollMs = 15;

} // namespace

PortalPasteKeys::PortalPasteKeys(KeyboardOf keyboard, ShortcutsOf shortcuts, Wait wait)
    : m_keyboard(std::move(keyboard)), m_shortcuts(std::move(shortcuts)), m_wait(std::move(wait))
{
}

PortalPasteKeys::PortalPasteKeys(Wait wait)
    : PortalPasteKeys(
          []() -> PortalRemoteKeyboard * {
              DesktopPortals *portals = DesktopPortals::shared();
              return portals ? &portals->keyboard() : nullptr;
          },
          []() -> const PortalGlobalShortcuts * {
              DesktopPortals *portals = DesktopPortals::shared();
              return portals ? &portals->shortcuts() : nullptr;
          },
          std::move(wait))
{
}

KeyPost PortalPasteKeys::prepare()
{
    using State = PortalRemoteKeyboard::State;
    const QDeadlineTimer deadline(waitMs);
    // Asked afresh after each wait: the event loop ran.
    PortalRemoteKeyboard *keyboard = m_keyboard();
    if (!keyboard)
        return KeyPost::failed;
    if (!keyboard->isGranted()) {
        // A refusal stands until the user asks again on purpose; a request
        // the desktop failed was none.
        const State state = keyboard->state();
        if ((state == State::notAsked || state == State::failed) && !keyboard->hasDeclined())
            keyboard->request();
        while ((keyboard = m_keyboard()) && keyboard->state() == State::asking && !deadline.hasExpired())
            m_wait(pollMs);
        if (!keyboard || !keyboard->isGranted())
            return KeyPost::failed;
    }
    return KeyPost::posted;
}

KeyPost PortalPasteKeys::post(const std::function<bool()> &stillTarget, const PortalRemoteKeyboard::Chord &chord)
{
    PortalRemoteKeyboard *keyboard = m_keyboard();
    if (!keyboard)
        return KeyPost::failed;
    // Nothing waits between the look and the last key.
    if (!stillTarget())
        return KeyPost::windowChanged;
    return keyboard->postChord(chord) ? KeyPost::posted : KeyPost::failed;
}
