#include "Platform/Insertion/UinputKeyboard.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstring>
#include <vector>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

UinputKeyboard::UinputKeyboard(int fd, KeyLookup lookup) : m_lookup(std::move(lookup)), m_fd(fd)
{
}

UinputKeyboard::UinputKeyboard(KeyLookup lookup) : m_lookup(std::move(lookup))
{
    const int fd = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x5175; // any value: the device is ours alone
    setup.id.product = 0x0001;
    std::strncpy(setup.name, "Quilvo virtual keyboard", UINPUT_MAX_NAME_SIZE - 1);
    bool made = ioctl(fd, UI_SET_EVBIT, EV_KEY) >= 0 && ioctl(fd, UI_SET_EVBIT, EV_SYN) >= 0;
    // Any key of the main block may be the one the keyboard map needs.
    for (int key = KEY_ESC; made && key <= KEY_MICMUTE; ++key)
        made = ioctl(fd, UI_SET_KEYBIT, key) >= 0;
    made = made && ioctl(fd, UI_DEV_SETUP, &setup) >= 0 && ioctl(fd, UI_DEV_CREATE) >= 0;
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
    ioctl(m_fd, UI_DEV_DESTROY); // fails harmlessly on anything but a device
    ::close(m_fd);
}

std::optional<std::vector<int>> UinputKeyboard::chord(PasteKeys keys) const
{
    std::vector<quint32> symbols;
    switch (keys) {
    case PasteKeys::controlV:
        symbols = {XKB_KEY_Control_L, XKB_KEY_v};
        break;
    case PasteKeys::controlShiftV:
        // Shift turns the "v" key into "V": the key is still the one of "v".
        symbols = {XKB_KEY_Control_L, XKB_KEY_Shift_L, XKB_KEY_v};
        break;
    case PasteKeys::shiftInsert:
        symbols = {XKB_KEY_Shift_L, XKB_KEY_Insert};
        break;
    }
    std::vector<int> codes;
    for (const quint32 symbol : symbols) {
        const auto code = m_lookup ? m_lookup(symbol) : std::nullopt;
        if (!code)
            return std::nullopt;
        codes.push_back(*code);
    }
    return codes;
}

bool UinputKeyboard::canPost(PasteKeys keys) const
{
    return m_fd >= 0 && chord(keys).has_value();
}

bool UinputKeyboard::emitEvent(int type, int code, int value)
{
    input_event event{};
    event.type = static_cast<__u16>(type);
    event.code = static_cast<__u16>(code);
    event.value = value;
    return ::write(m_fd, &event, sizeof event) == ssize_t(sizeof event);
}

KeyPost UinputKeyboard::postPaste(PasteKeys keys, const std::function<bool()> &stillTarget)
{
    const auto codes = m_fd >= 0 ? chord(keys) : std::nullopt;
    if (!codes)
        return KeyPost::failed;
    if (!stillTarget())
        return KeyPost::windowChanged;
    // Down in order, up in reverse.
    std::vector<std::pair<int, int>> steps;
    for (const int code : *codes)
        steps.emplace_back(code, 1);
    for (auto code = codes->crbegin(); code != codes->crend(); ++code)
        steps.emplace_back(*code, 0);
    bool posted = true;
    for (const auto &[key, value] : steps) {
        // The key-ups go out even after a failed write, so nothing stays down.
        posted = emitEvent(EV_KEY, key, value) && posted;
        posted = emitEvent(EV_SYN, SYN_REPORT, 0) && posted;
    }
    return posted ? KeyPost::posted : KeyPost::failed;
}
