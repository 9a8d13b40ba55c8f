#include "Platform/Insertion/UinputKeyboard.h"

#include <QDir>
#include <QElapsedTimer>

#include <cstring>
#include <vector>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int kModifierWaitMs = 1500;
constexpr int kModifierPollMs = 15;
constexpr int kModifierKeys[] = {KEY_LEFTCTRL,  KEY_RIGHTCTRL, KEY_LEFTSHIFT, KEY_RIGHTSHIFT,
                                 KEY_LEFTALT,   KEY_RIGHTALT,  KEY_LEFTMETA,  KEY_RIGHTMETA};

// Whether any readable keyboard reports a modifier key as down.
bool modifierHeld()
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

} // namespace

UinputKeyboard::UinputKeyboard(std::function<void(int)> wait) : m_wait(std::move(wait))
{
    const int fd = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x5175; // any value: the device is ours alone
    setup.id.product = 0x0001;
    std::strncpy(setup.name, "Quilvo virtual keyboard", UINPUT_MAX_NAME_SIZE - 1);
    const bool made = ioctl(fd, UI_SET_EVBIT, EV_KEY) >= 0 && ioctl(fd, UI_SET_EVBIT, EV_SYN) >= 0
        && ioctl(fd, UI_SET_KEYBIT, KEY_LEFTCTRL) >= 0 && ioctl(fd, UI_SET_KEYBIT, KEY_LEFTSHIFT) >= 0
        && ioctl(fd, UI_SET_KEYBIT, KEY_V) >= 0 && ioctl(fd, UI_SET_KEYBIT, KEY_INSERT) >= 0
        && ioctl(fd, UI_DEV_SETUP, &setup) >= 0 && ioctl(fd, UI_DEV_CREATE) >= 0;
    if (!made) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

UinputKeyboard::~UinputKeyboard()
{
    if (m_fd < 0)
        return;
    ioctl(m_fd, UI_DEV_DESTROY);
    ::close(m_fd);
}

bool UinputKeyboard::emitEvent(int type, int code, int value)
{
    input_event event{};
    event.type = static_cast<__u16>(type);
    event.code = static_cast<__u16>(code);
    event.value = value;
    return ::write(m_fd, &event, sizeof event) == ssize_t(sizeof event);
}

void UinputKeyboard::waitForModifiersReleased()
{
    // Keys of another device cannot be lifted from here; only waiting helps.
    QElapsedTimer waited;
    waited.start();
    while (modifierHeld() && waited.elapsed() < kModifierWaitMs)
        m_wait(kModifierPollMs);
}

bool UinputKeyboard::postPaste(PasteKeys keys)
{
    if (m_fd < 0)
        return false;
    waitForModifiersReleased();
    std::vector<std::pair<int, int>> steps;
    switch (keys) {
    case PasteKeys::controlV:
        steps = {{KEY_LEFTCTRL, 1}, {KEY_V, 1}, {KEY_V, 0}, {KEY_LEFTCTRL, 0}};
        break;
    case PasteKeys::controlShiftV:
        steps = {{KEY_LEFTCTRL, 1}, {KEY_LEFTSHIFT, 1}, {KEY_V, 1}, {KEY_V, 0}, {KEY_LEFTSHIFT, 0}, {KEY_LEFTCTRL, 0}};
        break;
    case PasteKeys::shiftInsert:
        steps = {{KEY_LEFTSHIFT, 1}, {KEY_INSERT, 1}, {KEY_INSERT, 0}, {KEY_LEFTSHIFT, 0}};
        break;
    }
    bool posted = true;
    for (const auto &[key, value] : steps) {
        // The key-ups go out even after a failed write, so nothing stays down.
        posted = emitEvent(EV_KEY, key, value) && posted;
        posted = emitEvent(EV_SYN, SYN_REPORT, 0) && posted;
    }
    return posted;
}
