#include "ShortcutRouter.h"

#include "Coordinator/DictationCoordinator.h"
#include "Platform/LinuxKeyboard.h"
#include "Platform/QtKeyEvents.h"
#include "Platform/ShortcutKeyEvent.h"

#include <QKeyEvent>

CoordinatorControls::CoordinatorControls(std::function<DictationCoordinator &()> coordinator)
    : m_coordinator(std::move(coordinator))
{
}

DictationStatus CoordinatorControls::status() const { return m_coordinator().status(); }
DictationTakeMode CoordinatorControls::takeMode() const { return m_coordinator().takeMode(); }
void CoordinatorControls::beginDictation() { m_coordinator().beginDictation(); }
void CoordinatorControls::endDictation() { m_coordinator().endDictation(); }
void CoordinatorControls::toggleDictation() { m_coordinator().toggleDictation(); }
void CoordinatorControls::beginTranslateDictation() { m_coordinator().beginTranslateDictation(); }
void CoordinatorControls::toggleTranslate() { m_coordinator().toggleTranslate(); }
void CoordinatorControls::promoteListeningTake(DictationTakeMode mode) { m_coordinator().promoteListeningTake(mode); }
void CoordinatorControls::cancelRecording() { m_coordinator().cancelRecording(); }

ShortcutRouter::ShortcutRouter(DictationControls &controls, ModeSource mode, EscapeArm armEscape, QObject *parent)
    : QObject(parent), m_controls(controls), m_mode(std::move(mode)), m_armEscape(std::move(armEscape))
{
}

bool ShortcutRouter::isBusy() const
{
    const DictationStatus::Kind kind = m_controls.status().kind();
    return kind == DictationStatus::Kind::recording || kind == DictationStatus::Kind::transcribing;
}

void ShortcutRouter::press()
{
    if (m_mode() == DictationActivationMode::toggle) {
        if (isBusy()) {
            m_controls.toggleDictation();
            return;
        }
        m_armEscape(true);
        m_controls.toggleDictation();
    } else {
        if (isBusy())
            return;
        m_armEscape(true);
        m_controls.beginDictation();
    }
    // A press the coordinator ignored (a debounced toggle) changes no status,
    // so nothing else would let Escape go for other applications.
    if (!isBusy())
        m_armEscape(false);
}

void ShortcutRouter::release()
{
    if (m_mode() == DictationActivationMode::hold && m_controls.status().kind() == DictationStatus::Kind::recording)
        m_controls.endDictation();
}

void ShortcutRouter::translatePress()
{
    if (m_controls.status().kind() == DictationStatus::Kind::recording
        && m_controls.takeMode() != DictationTakeMode::translate) {
        m_controls.promoteListeningTake(DictationTakeMode::translate);
        return;
    }
    if (m_mode() == DictationActivationMode::toggle) {
        m_controls.toggleTranslate();
        return;
    }
    if (!isBusy())
        m_controls.beginTranslateDictation();
}

void ShortcutRouter::shortcutsLost()
{
    if (m_controls.status().kind() == DictationStatus::Kind::recording)
        m_controls.endDictation();
}

void ShortcutRouter::escapeKeyDownAnywhere()
{
    QMetaObject::invokeMethod(this, &ShortcutRouter::cancelIfBusy, Qt::QueuedConnection);
}

bool ShortcutRouter::escapeInOwnWindow()
{
    if (!isBusy())
        return false;
    m_controls.cancelRecording();
    return true;
}

void ShortcutRouter::cancelIfBusy()
{
    if (isBusy())
        m_controls.cancelRecording();
}

OwnWindowEscapeFilter::OwnWindowEscapeFilter(ShortcutRouter &router, QObject *parent)
    : QObject(parent), m_router(router)
{
}

bool OwnWindowEscapeFilter::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    const auto *keyEvent = static_cast<const QKeyEvent *>(event);
    // Synthesised events carry no scan code; Escape is still known by its key.
    const std::optional<int> linuxCode = QtKeyEvents::linuxKeyCode(*keyEvent);
    const bool isEscape = linuxCode ? LinuxKeyCodes::shortcutKeyCode(*linuxCode) == ShortcutKeyCodes::escape
                                    : keyEvent->key() == Qt::Key_Escape;
    if (!isEscape || !m_router.isBusy())
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Claimed, so no Escape shortcut fires; the key press comes next.
        event->accept();
        return true;
    }
    return m_router.escapeInOwnWindow();
}
