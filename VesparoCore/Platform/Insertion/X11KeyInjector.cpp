#include "Platform/Insertion/X11KeyInjector.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <algorithm>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

constexpr int kModifierWaitMs = 1500;
constexpr int kModifierPollMs = 15;
// Long enough for the target to have read its keymap and the keys typed.
constexpr int kUnbindDelayMs = 800;
// Bindings of keys made ready but not sent yet (the caller looks at the
// field first) are kept at least this long.
constexpr int kPreparedBindingMs = 10000;
constexpr int kRebindPauseMs = 50;

std::optional<unsigned long> keysymFor(char32_t codePoint)
{
    if (codePoint == U'\n' || codePoint == U'\r')
        return XK_Return;
    if (codePoint == U'\t')
        return XK_Tab;
    if (codePoint < 0x20 || (codePoint >= 0x7f && codePoint < 0xa0))
        return std::nullopt;
    if (codePoint < 0x100)
        return codePoint;
    return 0x01000000UL | codePoint;
}

} // namespace

X11KeyInjector::X11KeyInjector(X11Connection &connection, std::function<void(int)> wait, QObject *parent)
    : QObject(parent), m_connection(connection), m_wait(std::move(wait))
{
    if (m_connection.isOpen()) {
        int event = 0, error = 0, major = 0, minor = 0;
        m_available = XTestQueryExtension(m_connection.display(), &event, &error, &major, &minor);
    }
    m_unbindTimer.setSingleShot(true);
    m_unbindTimer.setInterval(kUnbindDelayMs);
    connect(&m_unbindTimer, &QTimer::timeout, this, &X11KeyInjector::unbindAll);
}

X11KeyInjector::~X11KeyInjector()
{
    unbindAll();
}

bool X11KeyInjector::keyboardGrabbedElsewhere()
{
    if (!m_connection.isOpen())
        return false;
    X11Connection::ErrorTrap trap(m_connection);
    Display *display = m_connection.display();
    const int status = XGrabKeyboard(display, m_connection.root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status == GrabSuccess) {
        XUngrabKeyboard(display, CurrentTime);
        XFlush(display);
    }
    return status == AlreadyGrabbed;
}

QList<int> X11KeyInjector::modifierKeys()
{
    XModifierKeymap *map = XGetModifierMapping(m_connection.display());
    if (!map)
        return {};
    QList<int> keys;
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
        if (map->modifiermap[i])
            keys.append(map->modifiermap[i]);
    }
    XFreeModifiermap(map);
    return keys;
}

QList<int> X11KeyInjector::heldModifiers(const QList<int> &modifierKeys)
{
    char keys[32] = {};
    XQueryKeymap(m_connection.display(), keys);
    QList<int> down;
    for (int key : modifierKeys) {
        if (keys[key / 8] & (1 << (key % 8)))
            down.append(key);
    }
    return down;
}

void X11KeyInjector::waitForModifiersUp()
{
    const QList<int> modifiers = modifierKeys();
    QElapsedTimer waited;
    waited.start();
    while (!heldModifiers(modifiers).isEmpty() && waited.elapsed() < kModifierWaitMs)
        m_wait(kModifierPollMs);
}

void X11KeyInjector::send(const QList<int> &stillDown, const QList<int> &modifiers, const QList<int> &keys)
{
    Display *display = m_connection.display();
    // Still down after the wait: lifted for the target, never pressed again.
    for (int key : stillDown)
        XTestFakeKeyEvent(display, unsigned(key), False, CurrentTime);
    for (int modifier : modifiers)
        XTestFakeKeyEvent(display, unsigned(modifier), True, CurrentTime);
    for (int key : keys) {
        XTestFakeKeyEvent(display, unsigned(key), True, CurrentTime);
        XTestFakeKeyEvent(display, unsigned(key), False, CurrentTime);
    }
    for (auto it = modifiers.crbegin(); it != modifiers.crend(); ++it)
        XTestFakeKeyEvent(display, unsigned(*it), False, CurrentTime);
    XSync(display, False);
}

KeyPost X11KeyInjector::preparePaste(PasteKeys keys)
{
    m_prepared.reset();
    if (!m_available)
        return KeyPost::failed;
    X11Connection::ErrorTrap trap(m_connection);
    Display *display = m_connection.display();
    // What this post binds stays bound until the keys went out, and a while
    // after (a timer that ends with no post left to send them unbinds them).
    m_unbindTimer.stop();
    const auto unbindLater = qScopeGuard([this] {
        if (!m_bound.isEmpty())
            m_unbindTimer.start(kPreparedBindingMs);
    });
    QList<KeySym> modifiers{XK_Control_L};
    KeySym key = XK_v;
    if (keys == PasteKeys::controlShiftV)
        modifiers.append(XK_Shift_L);
    if (keys == PasteKeys::shiftInsert) {
        modifiers = {XK_Shift_L};
        key = XK_Insert;
    }
    Prepared prepared;
    prepared.paste = keys;
    for (const KeySym modifier : std::as_const(modifiers))
        prepared.modifiers.append(XKeysymToKeycode(display, modifier));
    int pressed = XKeysymToKeycode(display, key);
    if (!pressed) {
        // A layout without the key: bound to a spare keycode for the moment.
        const auto bound = keycodeFor(key, {});
        applyMapping(m_pending);
        m_pending.clear();
        pressed = bound.value_or(0);
        if (pressed)
            prepared.bindings.insert(pressed, key);
    }
    if (!pressed || prepared.modifiers.contains(0))
        return KeyPost::failed;
    prepared.keys = {pressed};
    waitForModifiersUp();
    m_prepared = std::move(prepared);
    return KeyPost::posted;
}

KeyPost X11KeyInjector::postPaste(PasteKeys keys, const LastLook &stillTarget)
{
    Prepared expected;
    expected.paste = keys;
    return post(expected, stillTarget);
}

KeyPost X11KeyInjector::post(const Prepared &expected, const LastLook &stillTarget)
{
    const std::optional<Prepared> prepared = std::exchange(m_prepared, std::nullopt);
    if (!m_available || !prepared || prepared->paste != expected.paste || prepared->text != expected.text)
        return KeyPost::failed;
    // A binding given up meanwhile would type another character.
    for (auto it = prepared->bindings.cbegin(); it != prepared->bindings.cend(); ++it) {
        if (m_bound.value(it.value(), 0) != it.key())
            return KeyPost::failed;
    }
    X11Connection::ErrorTrap trap(m_connection);
    m_unbindTimer.stop();
    const auto unbindLater = qScopeGuard([this] {
        if (!m_bound.isEmpty())
            m_unbindTimer.start(kUnbindDelayMs);
    });
    const QList<int> stillDown = heldModifiers(modifierKeys());
    if (!stillTarget())
        return KeyPost::windowChanged;
    send(stillDown, prepared->modifiers, prepared->keys);
    return KeyPost::posted;
}

QList<int> X11KeyInjector::spareKeycodes()
{
    if (m_spareScanned)
        return m_spare;
    m_spareScanned = true;
    Display *display = m_connection.display();
    int minimum = 0, maximum = 0;
    XDisplayKeycodes(display, &minimum, &maximum);
    int perKeycode = 0;
    KeySym *map = XGetKeyboardMapping(display, KeyCode(minimum), maximum - minimum + 1, &perKeycode);
    if (!map)
        return m_spare;
    // From the top down: the high keycodes are the ones layouts leave empty.
    for (int keycode = maximum; keycode >= minimum; --keycode) {
        const KeySym *syms = map + (keycode - minimum) * perKeycode;
        bool empty = true;
        for (int i = 0; i < perKeycode; ++i)
            empty = empty && syms[i] == NoSymbol;
        if (empty)
            m_spare.append(keycode);
    }
    XFree(map);
    return m_spare;
}

std::optional<int> X11KeyInjector::keycodeFor(unsigned long keysym, const QList<int> &inUse)
{
    if (const auto found = m_bound.constFind(keysym); found != m_bound.constEnd()) {
        m_recentlyUsed.removeOne(*found);
        m_recentlyUsed.append(*found);
        return *found;
    }
    const QList<int> spare = spareKeycodes();
    std::optional<int> keycode;
    for (int candidate : spare) {
        if (!m_recentlyUsed.contains(candidate)) {
            keycode = candidate;
            break;
        }
    }
    if (!keycode) {
        // Every spare keycode carries a character: take the least recent one
        // that this run does not need, once the target had time to read it.
        for (int candidate : std::as_const(m_recentlyUsed)) {
            if (!inUse.contains(candidate)) {
                keycode = candidate;
                break;
            }
        }
        if (!keycode)
            return std::nullopt;
        m_wait(kRebindPauseMs);
        m_bound.remove(m_bound.key(*keycode));
        m_recentlyUsed.removeOne(*keycode);
    }
    m_bound.insert(keysym, *keycode);
    m_recentlyUsed.append(*keycode);
    m_pending.insert(*keycode, keysym);
    return keycode;
}

void X11KeyInjector::applyMapping(const QHash<int, unsigned long> &changes)
{
    if (changes.isEmpty())
        return;
    // One change for the whole span: every client reloads its keymap after
    // each change, so one per character would cost them dearly.
    Display *display = m_connection.display();
    int first = 255, last = 0;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        first = std::min(first, it.key());
        last = std::max(last, it.key());
    }
    int perKeycode = 0;
    KeySym *current = XGetKeyboardMapping(display, KeyCode(first), last - first + 1, &perKeycode);
    if (!current)
        return;
    const int width = std::max(perKeycode, 2);
    std::vector<KeySym> rows(size_t((last - first + 1) * width), NoSymbol);
    for (int keycode = first; keycode <= last; ++keycode) {
        KeySym *row = rows.data() + (keycode - first) * width;
        if (const auto change = changes.constFind(keycode); change != changes.constEnd()) {
            row[0] = row[1] = KeySym(*change);
        } else {
            for (int i = 0; i < perKeycode; ++i)
                row[i] = current[(keycode - first) * perKeycode + i];
        }
    }
    XFree(current);
    XChangeKeyboardMapping(display, first, width, rows.data(), last - first + 1);
}

KeyPost X11KeyInjector::prepareTyping(const QString &text)
{
    m_prepared.reset();
    if (!m_available)
        return KeyPost::failed;
    X11Connection::ErrorTrap trap(m_connection);
    Display *display = m_connection.display();
    m_unbindTimer.stop();
    const auto unbindLater = qScopeGuard([this] {
        if (!m_bound.isEmpty())
            m_unbindTimer.start(kPreparedBindingMs);
    });
    Prepared prepared;
    prepared.text = text;
    const QList<uint> codePoints = text.toUcs4();
    for (qsizetype i = 0; i < codePoints.size(); ++i) {
        // A CR LF pair is one line break.
        if (codePoints[i] == U'\r' && i + 1 < codePoints.size() && codePoints[i + 1] == U'\n')
            continue;
        const auto keysym = keysymFor(char32_t(codePoints[i]));
        if (!keysym)
            return KeyPost::failed;
        const auto keycode = keycodeFor(*keysym, prepared.keys);
        if (!keycode) {
            applyMapping(m_pending); // what was bound stays known, to be unbound later
            m_pending.clear();
            return KeyPost::failed;
        }
        prepared.keys.append(*keycode);
        prepared.bindings.insert(*keycode, *keysym);
    }
    applyMapping(m_pending);
    m_pending.clear();
    XSync(display, False);
    waitForModifiersUp();
    m_prepared = std::move(prepared);
    return KeyPost::posted;
}

KeyPost X11KeyInjector::typeText(const QString &text, const LastLook &stillTarget)
{
    Prepared expected;
    expected.text = text;
    return post(expected, stillTarget);
}

void X11KeyInjector::unbindAll()
{
    m_unbindTimer.stop();
    if (m_bound.isEmpty() || !m_connection.isOpen())
        return;
    X11Connection::ErrorTrap trap(m_connection);
    QHash<int, unsigned long> cleared;
    for (int keycode : std::as_const(m_bound))
        cleared.insert(keycode, NoSymbol);
    applyMapping(cleared);
    XSync(m_connection.display(), False);
    m_bound.clear();
    m_recentlyUsed.clear();
}
