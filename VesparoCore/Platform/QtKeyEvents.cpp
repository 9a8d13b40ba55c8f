/*
 * Turns Qt key events into the events the shortcut code reads. The native scan code becomes a
 * Linux key code, the tracker combines it with the keys it has seen held, and what only Qt knows
 * (its modifiers, AltGr) is added last. Events turned away before the tracker leave its record of
 * held keys as it was.
 */
#include "QtKeyEvents.h"

#include <QKeyEvent>

namespace QtKeyEvents {

std::optional<int> linuxKeyCode(const QKeyEvent &event)
{
    const quint32 scanCode = event.nativeScanCode();
    // A keycode at or below the offset would give zero or a negative code, so it counts as no
    // code.
    if (scanCode <= quint32(LinuxKeyCodes::x11KeycodeOffset) || scanCode > 0xFFFF)
        return std::nullopt;
    return int(scanCode) - LinuxKeyCodes::x11KeycodeOffset;
}

quint64 modifierFlags(Qt::KeyboardModifiers modifiers)
{
    quint64 flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= ModifierFlags::shift;
    if (modifiers & Qt::ControlModifier)
        flags |= ModifierFlags::control;
    if (modifiers & Qt::AltModifier)
        flags |= ModifierFlags::option;
    if (modifiers & Qt::MetaModifier)
        flags |= ModifierFlags::command;
    return flags;
}

} // namespace QtKeyEvents

std::optional<ShortcutKeyEvent> QtKeyEventTranslator::translate(const QKeyEvent &event)
{
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease)
        return std::nullopt;
    const std::optional<int> code = QtKeyEvents::linuxKeyCode(event);
    if (!code)
        return std::nullopt;
    // Qt reports an auto-repeat as a release and a press: the release is not one.
    if (event.isAutoRepeat() && event.type() == QEvent::KeyRelease)
        return std::nullopt;
    std::optional<ShortcutKeyEvent> translated =
        m_tracker.translate(*code, event.type() == QEvent::KeyPress, event.isAutoRepeat());
    // Only added by OR: the tracker's own bits stay. A flagsChanged keeps the tracker's flags
    // alone, since they tell whether the modifier went down or up.
    if (translated && translated->type == ShortcutKeyEvent::Type::keyDown)
        translated->flags |= QtKeyEvents::modifierFlags(event.modifiers());
    if (translated && translated->type == ShortcutKeyEvent::Type::flagsChanged)
        translated->isAltGr = event.key() == Qt::Key_AltGr || event.key() == Qt::Key_Mode_switch;
    return translated;
}
