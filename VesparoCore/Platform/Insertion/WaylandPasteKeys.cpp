#include "Platform/Insertion/WaylandPasteKeys.h"

#include "Platform/Insertion/UinputKeyboard.h"
#include "Platform/Portal/PortalPasteKeys.h"

#include <QDeadlineTimer>
#include <QDir>

#include <algorithm>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int kHeldKeysPollMs = 15;
constexpr int kModifierKeys[] = {KEY_LEFTCTRL, KEY_RIGHTCTRL, KEY_LEFTSHIFT, KEY_RIGHTSHIFT,
                                 KEY_LEFTALT,  KEY_RIGHTALT,  KEY_LEFTMETA,  KEY_RIGHTMETA};

// The same keys through the portal's remote keyboard, by key symbol.
PortalRemoteKeyboard::Chord portalChord(PasteKeys keys)
{
    using Keyboard = PortalRemoteKeyboard;
    switch (keys) {
    case PasteKeys::controlShiftV:
        return {{Keyboard::controlKeysym, Keyboard::shiftKeysym}, Keyboard::vKeysym};
    case PasteKeys::shiftInsert:
        return {{Keyboard::shiftKeysym}, Keyboard::insertKeysym};
    case PasteKeys::controlV:
        break;
    }
    return Keyboard::pasteChord();
}

} // namespace

WaylandPasteKeys::WaylandPasteKeys(std::unique_ptr<UinputKeyboard> uinput, std::unique_ptr<PortalPasteKeys> portal,
                                   QList<HeldKeys> held, Wait wait)
    : m_uinput(std::move(uinput)), m_portal(std::move(portal)), m_held(std::move(held)), m_wait(std::move(wait))
{
}

WaylandPasteKeys::~WaylandPasteKeys() = default;

bool WaylandPasteKeys::modifierDownOnReadableKeyboard()
{
    const QStringList devices = QDir(QStringLiteral("/dev/input")).entryList({QStringLiteral("event*")}, QDir::System);
    for (const QString &name : devices) {
        const QByteArray path = QByteArrayLiteral("/dev/input/") + name.toLatin1();
        const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        unsigned char keys[KEY_MAX / 8 + 1] = {};
        const bool read = ioctl(fd, EVIOCGKEY(sizeof keys), keys) >= 0;
        ::close(fd);
        if (!read)
            continue;
        for (int key : kModifierKeys) {
            if (keys[key / 8] & (1 << (key % 8)))
                return true;
        }
    }
    return false;
}

bool WaylandPasteKeys::uinputCanPost(PasteKeys keys) const
{
    // Key positions only where the keyboard map says which ones they are;
    // the portal's keyboard takes key symbols.
    return m_uinput && m_uinput->canPost(keys);
}

KeyPost WaylandPasteKeys::prepare(PasteKeys keys)
{
    if (!uinputCanPost(keys)) {
        if (!m_portal)
            return KeyPost::failed;
        if (const KeyPost grant = m_portal->prepare(); grant != KeyPost::posted)
            return grant;
    }
    const auto anyHeld = [this] {
        return std::any_of(m_held.cbegin(), m_held.cend(), [](const HeldKeys &held) { return held && held(); });
    };
    const QDeadlineTimer deadline(heldKeysWaitMs);
    while (anyHeld() && !deadline.hasExpired())
        m_wait(kHeldKeysPollMs);
    return KeyPost::posted;
}

KeyPost WaylandPasteKeys::post(PasteKeys keys, const std::function<bool()> &stillTarget)
{
    if (uinputCanPost(keys))
        return m_uinput->postPaste(keys, stillTarget);
    if (m_portal)
        return m_portal->post(stillTarget, portalChord(keys));
    return KeyPost::failed;
}
