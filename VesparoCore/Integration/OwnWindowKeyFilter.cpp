#include "OwnWindowKeyFilter.h"

#include "Integration/PushToTalkMonitor.h"

#include <QKeyEvent>

OwnWindowKeyFilter::OwnWindowKeyFilter(PushToTalkMonitor &monitor) : m_monitor(monitor) {}

bool OwnWindowKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    auto *keyEvent = static_cast<QKeyEvent *>(event);

    // Synthesised events carry no scan code; Escape is still recognised by its key.
    const std::optional<int> linuxCode = QtKeyEvents::linuxKeyCode(*keyEvent);
    const bool isEscape = linuxCode ? LinuxKeyCodes::shortcutKeyCode(*linuxCode) == ShortcutKeyCodes::escape
                                    : keyEvent->key() == Qt::Key_Escape;
    if (isEscape && type == QEvent::ShortcutOverride) {
        // Claiming the override keeps Escape from firing a shortcut; the key
        // press that follows is withheld below.
        if (m_monitor.m_escape.armed || m_monitor.m_escape.pendingCancel) {
            event->accept();
            return true;
        }
        return false;
    }
    if (type == QEvent::ShortcutOverride)
        return false;

    const std::optional<ShortcutKeyEvent> translated = m_translator.translate(*keyEvent);
    if (isEscape && type == QEvent::KeyPress)
        return m_monitor.ownWindowEscapeDown(); // an unarmed Escape runs no handler
    if (translated && !m_monitor.listensGlobally())
        m_monitor.handleEvent(*translated);
    return false;
}
