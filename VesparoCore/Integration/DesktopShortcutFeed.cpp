#include "Integration/DesktopShortcutFeed.h"

#include "Platform/ShortcutKeyEvent.h"

#include <QHash>

namespace {

const QString translateId = QStringLiteral("translate");
const QString cancelId = QStringLiteral("cancel-take");

// Key names of the desktop's notation (the xkb keysym names) by stored key code.
const QHash<qint64, QString> &keyNames()
{
    static const QHash<qint64, QString> names = [] {
        QHash<qint64, QString> table;
        const std::pair<qint64, const char *> named[] = {
            {0, "a"}, {1, "s"}, {2, "d"}, {3, "f"}, {4, "h"}, {5, "g"}, {6, "z"}, {7, "x"}, {8, "c"}, {9, "v"},
            {11, "b"}, {12, "q"}, {13, "w"}, {14, "e"}, {15, "r"}, {16, "y"}, {17, "t"}, {31, "o"}, {32, "u"},
            {34, "i"}, {35, "p"}, {37, "l"}, {38, "j"}, {40, "k"}, {45, "n"}, {46, "m"},
            {18, "1"}, {19, "2"}, {20, "3"}, {21, "4"}, {22, "6"}, {23, "5"}, {25, "9"}, {26, "7"}, {28, "8"},
            {29, "0"}, {24, "equal"}, {27, "minus"}, {30, "bracketright"}, {33, "bracketleft"}, {39, "apostrophe"},
            {41, "semicolon"}, {42, "backslash"}, {43, "comma"}, {44, "slash"}, {47, "period"}, {50, "grave"},
            {36, "Return"}, {48, "Tab"}, {49, "space"}, {51, "BackSpace"}, {53, "Escape"}, {114, "Insert"},
            {115, "Home"}, {116, "Prior"}, {117, "Delete"}, {119, "End"}, {121, "Next"}, {123, "Left"},
            {124, "Right"}, {125, "Down"}, {126, "Up"},
            {122, "F1"}, {120, "F2"}, {99, "F3"}, {118, "F4"}, {96, "F5"}, {97, "F6"}, {98, "F7"}, {100, "F8"},
            {101, "F9"}, {109, "F10"}, {103, "F11"}, {111, "F12"}, {105, "F13"}, {107, "F14"}, {113, "F15"},
            {106, "F16"}, {64, "F17"}, {79, "F18"}, {80, "F19"}, {90, "F20"},
            {54, "Super_R"}, {55, "Super_L"}, {56, "Shift_L"}, {57, "Caps_Lock"}, {58, "Alt_L"}, {59, "Control_L"},
            {60, "Shift_R"}, {61, "Alt_R"}, {62, "Control_R"},
        };
        for (const auto &[code, name] : named)
            table.insert(code, QString::fromLatin1(name));
        return table;
    }();
    return names;
}

// The modifier bit a modifier key itself sets.
quint64 ownModifierBit(qint64 code)
{
    switch (code) {
    case ShortcutKeyCodes::rightCommand:
    case ShortcutKeyCodes::leftCommand:
        return ModifierFlags::command;
    case ShortcutKeyCodes::leftShift:
    case ShortcutKeyCodes::rightShift:
        return ModifierFlags::shift;
    case ShortcutKeyCodes::leftOption:
    case ShortcutKeyCodes::rightOption:
        return ModifierFlags::option;
    case ShortcutKeyCodes::leftControl:
    case ShortcutKeyCodes::rightControl:
        return ModifierFlags::control;
    default:
        return 0;
    }
}

std::optional<DesktopShortcut> shortcutOf(const QString &id)
{
    if (id == DesktopShortcutFeed::dictationId)
        return DesktopShortcut::dictation;
    if (id == translateId)
        return DesktopShortcut::translate;
    if (id == cancelId)
        return DesktopShortcut::cancel;
    return std::nullopt;
}

} // namespace

const QString DesktopShortcutFeed::dictationId = QStringLiteral("dictation");

const QString DesktopShortcutFeed::modifierKeyStandIn = QStringLiteral("CTRL+ALT+space");

QString DesktopShortcutFeed::preferredTrigger(const ShortcutConfiguration &configuration)
{
    if (configuration.keyCodes.isEmpty())
        return {};
    // Of several keys (both Alt keys) one can be suggested: the last listed.
    const qint64 key = configuration.keyCodes.constLast();
    quint64 modifiers = configuration.requiredModifiers;
    QString keyName;
    if (configuration.triggerType == ShortcutConfiguration::TriggerType::modifierOnly) {
        if (!keyNames().contains(key))
            return {};
        // A trigger is modifiers and a key: no desktop binds a modifier on
        // its own as exactly that key (Plasma 5.27 fires "Alt_R" for any Alt,
        // Alt+Tab included, and cannot read it back after a new login).
        // Shift stays, as the translate chord adds it.
        modifiers = ModifierFlags::control | ModifierFlags::option | (modifiers & ~ownModifierBit(key) & ModifierFlags::shift);
        keyName = modifierKeyStandIn.section(QLatin1Char('+'), -1);
    } else {
        const auto name = keyNames().constFind(key);
        if (name == keyNames().constEnd())
            return {};
        keyName = *name;
    }
    QStringList parts;
    const std::pair<quint64, const char *> prefixes[] = {{ModifierFlags::control, "CTRL"},
                                                         {ModifierFlags::option, "ALT"},
                                                         {ModifierFlags::shift, "SHIFT"},
                                                         {ModifierFlags::command, "LOGO"}};
    for (const auto &[bit, prefix] : prefixes) {
        if (modifiers & bit)
            parts.append(QString::fromLatin1(prefix));
    }
    parts.append(keyName);
    return parts.join(QLatin1Char('+'));
}

DesktopShortcutFeed::DesktopShortcutFeed(PortalGlobalShortcuts &portal, Listener listener)
    : m_portal(portal), m_listener(std::move(listener))
{
    connect(&m_portal, &PortalGlobalShortcuts::activated, this, [this](const QString &id) {
        if (const auto shortcut = passed(id); shortcut && m_listener.activated)
            m_listener.activated(*shortcut);
    });
    connect(&m_portal, &PortalGlobalShortcuts::deactivated, this, [this](const QString &id) {
        if (const auto shortcut = passed(id); shortcut && m_listener.deactivated)
            m_listener.deactivated(*shortcut);
    });
    connect(&m_portal, &PortalGlobalShortcuts::stateChanged, this, [this](PortalGlobalShortcuts::State state) {
        if (!m_running)
            return;
        if (m_listener.servingChanged)
            m_listener.servingChanged(state == PortalGlobalShortcuts::State::bound);
        applyCancel();
    });
    connect(&m_portal, &PortalGlobalShortcuts::triggersChanged, this, [this] { applyCancel(); });
    connect(&m_portal, &PortalGlobalShortcuts::lost, this, [this] {
        if (m_running && m_listener.lost)
            m_listener.lost();
    });
}

std::optional<DesktopShortcut> DesktopShortcutFeed::passed(const QString &id) const
{
    const auto shortcut = shortcutOf(id);
    if (!shortcut || !m_running)
        return std::nullopt;
    // The desktop keeps the cancel key whenever it is bound; it cancels
    // only while a take can be cancelled.
    if (*shortcut == DesktopShortcut::cancel && !m_cancelWanted)
        return std::nullopt;
    return shortcut;
}

void DesktopShortcutFeed::bindFor(const ShortcutConfiguration &dictation, const ShortcutConfiguration &translate)
{
    // Bound together, once: the portal cannot switch a binding on and off,
    // and each binding may show the desktop's dialog. The cancel key gets no
    // suggestion: a desktop that took Escape would keep it from every app at
    // all times, so the user picks a key in the desktop's settings.
    m_portal.bind({
        {dictationId, QStringLiteral("Dictate: hold to talk, or tap to start and stop"), preferredTrigger(dictation)},
        {translateId, QStringLiteral("Dictate and translate"), preferredTrigger(translate)},
        {cancelId, QStringLiteral("Cancel the take"), QString()},
    });
}

void DesktopShortcutFeed::start(const ShortcutConfiguration &dictation, const ShortcutConfiguration &translate)
{
    m_running = true;
    bindFor(dictation, translate);
    if (m_listener.servingChanged)
        m_listener.servingChanged(isServing());
    applyCancel();
}

void DesktopShortcutFeed::stop()
{
    m_running = false;
    applyCancel();
}

void DesktopShortcutFeed::update(const ShortcutConfiguration &dictation, const ShortcutConfiguration &translate)
{
    if (m_running)
        bindFor(dictation, translate);
}

void DesktopShortcutFeed::setCancelWanted(bool wanted)
{
    m_cancelWanted = wanted;
    applyCancel();
}

void DesktopShortcutFeed::applyCancel()
{
    const bool ready = m_cancelWanted && isServing() && m_portal.boundIds().contains(cancelId)
        && !m_portal.triggerDescription(cancelId).isEmpty();
    if (ready == m_cancelReady)
        return;
    m_cancelReady = ready;
    if (m_listener.cancelBoundChanged)
        m_listener.cancelBoundChanged(ready);
}
