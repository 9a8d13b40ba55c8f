#include "Platform/Portal/PortalPasteKeys.h"

#include "Platform/Portal/DesktopPortals.h"

#include <QDeadlineTimer>

namespace {

constexpr int pollMs = 15;

} // namespace

PortalPasteKeys::PortalPasteKeys(KeyboardOf keyboard, Wait wait)
    : m_keyboard(std::move(keyboard)), m_wait(std::move(wait))
{
}

PortalPasteKeys::PortalPasteKeys(Wait wait)
    : PortalPasteKeys(
          []() -> PortalRemoteKeyboard * {
              DesktopPortals *portals = DesktopPortals::shared();
              return portals ? &portals->keyboard() : nullptr;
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
    }
    // Releases take milliseconds unless the portal stalls; post() tells
    // when they are still on their way.
    while ((keyboard = m_keyboard()) && keyboard->isGranted() && keyboard->isReleasing() && !deadline.hasExpired())
        m_wait(pollMs);
    return keyboard && keyboard->isGranted() ? KeyPost::posted : KeyPost::failed;
}

KeyPost PortalPasteKeys::post(const std::function<bool()> &stillTarget, const PortalRemoteKeyboard::Chord &chord)
{
    using Result = PortalRemoteKeyboard::ChordResult;
    PortalRemoteKeyboard *keyboard = m_keyboard();
    if (!keyboard)
        return KeyPost::failed;
    switch (keyboard->postChord(chord, stillTarget)) {
    case Result::sent:
        return KeyPost::posted;
    case Result::sentUnconfirmed:
        return KeyPost::postedUnconfirmed;
    case Result::notSent:
        return KeyPost::failed;
    case Result::withheld:
        return KeyPost::windowChanged;
    case Result::busy:
        return KeyPost::busy;
    }
    return KeyPost::failed;
}
