#include "PushToTalkMonitor.h"

#include "Integration/DesktopShortcutFeed.h"
#include "Integration/OwnWindowKeyFilter.h"
#include "Platform/GlobalKeySource.h"
#include "Platform/TakeTiming.h"

#include <QCoreApplication>

namespace {

using namespace std::chrono_literals;

// The same flag event reported twice (two sources) within this is one event.
constexpr auto duplicateFlagWindow = 40ms;
// A solo-Option press waits this long for another key that makes it a chord.
constexpr auto soloOptionDeferral = 55ms;
// Presses closer than this to the last delivered one are dropped.
constexpr auto pressDebounce = 180ms;

constexpr quint64 chordModifierBits =
    ModifierFlags::shift | ModifierFlags::control | ModifierFlags::option | ModifierFlags::command;

} // namespace

PushToTalkMonitor::PushToTalkMonitor(ShortcutConfiguration configuration, Callback onPress, Callback onRelease,
                                     Callback onEscape)
    : PushToTalkMonitor(std::move(configuration), std::move(onPress), std::move(onRelease), std::move(onEscape),
                        createGlobalKeySource(), std::make_unique<SteadySchedulingClock>())
{
}

PushToTalkMonitor::PushToTalkMonitor(ShortcutConfiguration configuration, Callback onPress, Callback onRelease,
                                     Callback onEscape, std::unique_ptr<GlobalKeySource> source,
                                     std::unique_ptr<SchedulingClock> clock)
    : m_configuration(std::move(configuration)), m_onPress(std::move(onPress)), m_onRelease(std::move(onRelease)),
      m_onEscape(std::move(onEscape)), m_source(std::move(source)), m_clock(std::move(clock))
{
}

PushToTalkMonitor::~PushToTalkMonitor()
{
    stop();
}

void PushToTalkMonitor::call(const Callback &callback)
{
    if (callback) {
        const Callback copy = callback; // the callback may replace itself
        copy();
    }
}

// MARK: - Sources

bool PushToTalkMonitor::start()
{
    if (m_isRunning)
        return true;
    m_sourceRunning = startGlobalSource();

    bool filterInstalled = false;
    if (QCoreApplication *application = QCoreApplication::instance()) {
        m_ownWindowFilter = std::make_unique<OwnWindowKeyFilter>(*this);
        application->installEventFilter(m_ownWindowFilter.get());
        filterInstalled = true;
    }
    m_isRunning = m_sourceRunning || filterInstalled;
    if (m_desktopShortcuts) {
        m_isRunning = true;
        m_desktopShortcuts->start(m_configuration, m_translateConfiguration);
    }
    return m_isRunning;
}

bool PushToTalkMonitor::startGlobalSource()
{
    const bool started = m_source && m_source->start([this](const ShortcutKeyEvent &event) {
        handleEvent(event);
        if (event.type == ShortcutKeyEvent::Type::keyDown && event.keyCode == ShortcutKeyCodes::escape)
            call(m_escapeKeyObserver);
    });
    m_escape.canSwallow = started && m_escape.armed && m_source->grabEscape();
    return started;
}

void PushToTalkMonitor::stop()
{
    cancelSoloOptionTask();
    if (m_ownWindowFilter) {
        // Deleted later: stop() may run inside the filter (from onEscape).
        if (QCoreApplication *application = QCoreApplication::instance())
            application->removeEventFilter(m_ownWindowFilter.get());
        m_ownWindowFilter.release()->deleteLater();
    }
    if (m_source)
        m_source->stop(); // also releases the Escape grab
    if (m_desktopShortcuts)
        m_desktopShortcuts->stop();
    m_sourceRunning = false;
    m_escape.canSwallow = false;
    m_isRunning = false;
    m_isPhysicallyPressed = false;
    m_pressDelivered = false;
    m_soloOptionChordCanceled = false;
    m_translateArmed = false;
    m_heldModifierCodes.clear();
    m_escape.pendingCancel = false;
    m_escape.suppressModifierRelease = false;
    forgetAltGr();
}

bool PushToTalkMonitor::listensGlobally() const
{
    return (m_sourceRunning && m_source->isRunning()) || (m_desktopShortcuts && m_desktopShortcuts->isServing());
}

void PushToTalkMonitor::update(const ShortcutConfiguration &configuration)
{
    m_configuration = configuration;
    cancelSoloOptionTask();
    m_isPhysicallyPressed = false;
    m_pressDelivered = false;
    m_soloOptionChordCanceled = false;
    forgetAltGr();
    if (m_desktopShortcuts)
        m_desktopShortcuts->update(m_configuration, m_translateConfiguration);
}

void PushToTalkMonitor::setTranslateConfiguration(const ShortcutConfiguration &configuration)
{
    m_translateConfiguration = configuration;
    if (m_desktopShortcuts)
        m_desktopShortcuts->update(m_configuration, m_translateConfiguration);
}

void PushToTalkMonitor::setEscapeCancelArmed(bool armed)
{
    m_escape.armed = armed;
    if (m_desktopShortcuts)
        m_desktopShortcuts->setCancelWanted(armed);
    if (!m_sourceRunning || !m_source->isRunning())
        return;
    if (armed && !m_escape.canSwallow)
        m_escape.canSwallow = m_source->grabEscape();
    else if (!armed) {
        m_source->releaseEscape();
        m_escape.canSwallow = false;
    }
}

void PushToTalkMonitor::handleEvent(const ShortcutKeyEvent &event)
{
    switch (event.type) {
    case ShortcutKeyEvent::Type::keyDown:
        handleKeyDown(event.keyCode, event.flags, event.isRepeat);
        return;
    case ShortcutKeyEvent::Type::keyUp:
        handleKeyUp(event.keyCode, event.flags);
        return;
    case ShortcutKeyEvent::Type::flagsChanged:
        handleFlagChange(event.keyCode, isModifierPressed(event.keyCode, event.flags), event.flags, event.isAltGr);
        return;
    }
}

bool PushToTalkMonitor::ownWindowEscapeDown()
{
    if (!m_escape.armed && !m_escape.pendingCancel)
        return false;
    m_escape.pendingCancel = true;
    performEscapeCancel();
    return true;
}

// MARK: - Press logic

bool PushToTalkMonitor::isModifierPressed(qint64 code, quint64 flags) const
{
    switch (code) {
    case ShortcutKeyCodes::rightCommand:
    case ShortcutKeyCodes::leftCommand:
        return flags & ModifierFlags::command;
    case ShortcutKeyCodes::leftShift:
    case ShortcutKeyCodes::rightShift:
        return flags & ModifierFlags::shift;
    case ShortcutKeyCodes::capsLock:
        return flags & ModifierFlags::capsLock;
    case ShortcutKeyCodes::leftOption:
    case ShortcutKeyCodes::rightOption:
        return flags & ModifierFlags::option;
    case ShortcutKeyCodes::leftControl:
    case ShortcutKeyCodes::rightControl:
        return flags & ModifierFlags::control;
    case ShortcutKeyCodes::function:
        return flags & ModifierFlags::function;
    default:
        return flags & m_configuration.requiredModifiers;
    }
}

bool PushToTalkMonitor::matchesTranslateChord(quint64 flags) const
{
    if (m_translateConfiguration.triggerType != ShortcutConfiguration::TriggerType::modifierOnly)
        return false;
    const quint64 required = m_translateConfiguration.requiredModifiers & chordModifierBits;
    if ((flags & required) != required)
        return false;
    for (const qint64 code : m_translateConfiguration.keyCodes) {
        if (m_heldModifierCodes.contains(code))
            return true;
    }
    return false;
}

bool PushToTalkMonitor::isSoloOptionConfiguration() const
{
    if (m_configuration.triggerType != ShortcutConfiguration::TriggerType::modifierOnly)
        return false;
    if ((m_configuration.requiredModifiers & chordModifierBits) != ModifierFlags::option)
        return false;
    if (m_configuration.keyCodes.isEmpty())
        return false;
    for (const qint64 code : m_configuration.keyCodes) {
        if (code != ShortcutKeyCodes::leftOption && code != ShortcutKeyCodes::rightOption)
            return false;
    }
    return true;
}

void PushToTalkMonitor::handleFlagChange(qint64 keyCode, bool isPressed, quint64 flags, bool isAltGr)
{
    const SchedulingClock::TimePoint now = m_clock->now();
    if (m_lastFlagEventKeyCode == keyCode && m_lastFlagEventPressed == isPressed && m_lastFlagEventAt
        && now - *m_lastFlagEventAt < duplicateFlagWindow)
        return;
    m_lastFlagEventKeyCode = keyCode;
    m_lastFlagEventPressed = isPressed;
    m_lastFlagEventAt = now;

    if (isPressed)
        m_heldModifierCodes.insert(keyCode);
    else
        m_heldModifierCodes.remove(keyCode);

    // The release that ends a cancelled hold belongs to no shortcut.
    if (m_suppressPressUntilRelease || m_escape.suppressModifierRelease) {
        if (!isPressed) {
            m_suppressPressUntilRelease = false;
            m_escape.suppressModifierRelease = false;
            m_isPhysicallyPressed = false;
            m_translateArmed = false;
            if (m_escape.pendingCancel)
                performEscapeCancel();
        }
        return;
    }

    if (m_altGrKey) {
        handleUndecidedAltGr(keyCode, isPressed, flags);
        return;
    }
    if (isPressed && isAltGr && !m_isPhysicallyPressed && !m_translateArmed && isShortcutKey(keyCode)) {
        m_altGrKey = keyCode;
        m_altGrChorded = false;
        m_altGrTranslate = matchesTranslateChord(flags);
        return;
    }

    if (matchesTranslateChord(flags)) {
        if (!m_translateArmed) {
            m_translateArmed = true;
            m_isPhysicallyPressed = true;
            call(m_onTranslatePress);
        }
        return;
    }

    if (!isPressed && m_translateArmed) {
        m_translateArmed = false;
        m_isPhysicallyPressed = false;
        TakeTiming::stamp("release seen");
        call(m_onRelease);
        return;
    }

    if (!isDictationKey(keyCode))
        return;

    if (isPressed) {
        if (m_isPhysicallyPressed)
            return;
        m_isPhysicallyPressed = true;
        m_soloOptionChordCanceled = false;
        m_pressDelivered = false;
        if (isSoloOptionConfiguration()) {
            scheduleDeferredSoloOptionPress();
        } else {
            m_pressDelivered = true;
            firePress();
        }
        return;
    }

    if (!m_isPhysicallyPressed)
        return;
    const bool wasDelivered = m_pressDelivered;
    const bool wasChordCanceled = m_soloOptionChordCanceled;
    cancelSoloOptionTask();
    if (!wasDelivered && !wasChordCanceled && isSoloOptionConfiguration()) {
        // A tap released before the deferral ended: the press, and no release.
        m_pressDelivered = true;
        firePress();
        m_isPhysicallyPressed = false;
        m_pressDelivered = false;
        m_soloOptionChordCanceled = false;
        return;
    }
    m_isPhysicallyPressed = false;
    m_pressDelivered = false;
    m_soloOptionChordCanceled = false;
    if (wasDelivered && !wasChordCanceled) {
        TakeTiming::stamp("release seen");
        call(m_onRelease);
    }
}

void PushToTalkMonitor::handleKeyDown(qint64 keyCode, quint64 flags, bool isRepeat)
{
    // AltGr with a key: a character is being typed.
    if (m_altGrKey)
        m_altGrChorded = true;

    if (keyCode == ShortcutKeyCodes::escape) {
        if (m_escape.armed)
            m_escape.pendingCancel = true;
        performEscapeCancel();
        return;
    }

    // Any other key during the solo-Option deferral makes it a chord (Alt+letter).
    if (m_isPhysicallyPressed && isSoloOptionConfiguration() && !m_pressDelivered) {
        cancelSoloOptionTask();
        m_soloOptionChordCanceled = true;
    }

    if (m_configuration.triggerType != ShortcutConfiguration::TriggerType::keyPress
        || !m_configuration.keyCodes.contains(keyCode) || isRepeat)
        return;
    const quint64 required = m_configuration.requiredModifiers;
    if (required != 0 && ((flags & 0xFFFF0000ULL) & required) != required)
        return;
    if (m_isPhysicallyPressed)
        return;
    m_isPhysicallyPressed = true;
    m_pressDelivered = true;
    firePress();
}

void PushToTalkMonitor::handleKeyUp(qint64 keyCode, quint64)
{
    if (m_configuration.triggerType != ShortcutConfiguration::TriggerType::keyPress
        || !m_configuration.keyCodes.contains(keyCode))
        return;
    if (m_suppressPressUntilRelease || m_escape.suppressModifierRelease) {
        // The key-up of a cancelled hold also ends the suppression; otherwise
        // the next hold's release would be swallowed and the take never ends.
        m_isPhysicallyPressed = false;
        m_suppressPressUntilRelease = false;
        m_escape.suppressModifierRelease = false;
        if (m_escape.pendingCancel)
            performEscapeCancel();
        return;
    }
    if (m_isPhysicallyPressed) {
        m_isPhysicallyPressed = false;
        m_pressDelivered = false;
        TakeTiming::stamp("release seen");
        call(m_onRelease);
    }
}

void PushToTalkMonitor::scheduleDeferredSoloOptionPress()
{
    cancelSoloOptionTask();
    m_pendingSoloOptionTask = m_clock->schedule(soloOptionDeferral, [this] {
        m_pendingSoloOptionTask.reset();
        if (m_isPhysicallyPressed && !m_soloOptionChordCanceled && !m_pressDelivered) {
            m_pressDelivered = true;
            firePress();
        }
    });
}

void PushToTalkMonitor::cancelSoloOptionTask()
{
    if (m_pendingSoloOptionTask) {
        m_clock->cancel(*m_pendingSoloOptionTask);
        m_pendingSoloOptionTask.reset();
    }
}

bool PushToTalkMonitor::firePress()
{
    const SchedulingClock::TimePoint now = m_clock->now();
    if (m_lastPressTime && now - *m_lastPressTime <= pressDebounce)
        return false;
    m_lastPressTime = now;
    call(m_onPress);
    return true;
}

bool PushToTalkMonitor::isDictationKey(qint64 keyCode) const
{
    return m_configuration.triggerType == ShortcutConfiguration::TriggerType::modifierOnly
        && m_configuration.keyCodes.contains(keyCode);
}

bool PushToTalkMonitor::isShortcutKey(qint64 keyCode) const
{
    return isDictationKey(keyCode)
        || (m_translateConfiguration.triggerType == ShortcutConfiguration::TriggerType::modifierOnly
            && m_translateConfiguration.keyCodes.contains(keyCode));
}

// A flag event while an AltGr shortcut key is down and undecided: only its
// release decides, and only a release with nothing typed in between counts.
void PushToTalkMonitor::handleUndecidedAltGr(qint64 keyCode, bool isPressed, quint64 flags)
{
    if (keyCode != *m_altGrKey) {
        if (isPressed) {
            // Shift for the translate chord keeps it a tap; any other
            // modifier is the start of a combination.
            if (matchesTranslateChord(flags))
                m_altGrTranslate = true;
            else
                m_altGrChorded = true;
        }
        return;
    }
    if (isPressed)
        return;

    const qint64 key = *m_altGrKey;
    const bool chorded = m_altGrChorded;
    const bool translate = m_altGrTranslate;
    m_altGrKey.reset();
    m_altGrChorded = false;
    m_altGrTranslate = false;
    if (chorded)
        return;
    if (translate) {
        // Like the chord held with a take running: no release first, so a
        // take being recorded becomes a translation.
        m_altGrPressOpen = true;
        call(m_onTranslatePress);
        return;
    }
    if (!isDictationKey(key))
        return;
    if (m_altGrPressOpen) {
        m_altGrPressOpen = false;
        TakeTiming::stamp("release seen");
        call(m_onRelease);
    }
    if (firePress())
        m_altGrPressOpen = true;
}

// The tap's open press is kept: a restart between two taps must not leave a
// take that the next tap cannot end.
void PushToTalkMonitor::forgetAltGr()
{
    m_altGrKey.reset();
    m_altGrChorded = false;
    m_altGrTranslate = false;
}

void PushToTalkMonitor::performEscapeCancel()
{
    const bool pending = m_escape.pendingCancel;
    m_escape.pendingCancel = false;
    if (!pending && !m_escape.armed)
        return;
    // Only a cancelled hold (or one already being suppressed) leaves a release
    // to swallow; after a cancel with nothing held the next press counts.
    if (m_isPhysicallyPressed || m_translateArmed || m_escape.suppressModifierRelease || m_altGrKey) {
        m_suppressPressUntilRelease = true;
        m_escape.suppressModifierRelease = true;
    }
    cancelSoloOptionTask();
    forgetAltGr();
    m_isPhysicallyPressed = false;
    m_pressDelivered = false;
    m_soloOptionChordCanceled = false;
    m_translateArmed = false;
    call(m_onEscape);
}

// MARK: - Shortcuts the desktop matches

void PushToTalkMonitor::setDesktopShortcuts(PortalGlobalShortcuts &shortcuts)
{
    DesktopShortcutFeed::Listener listener;
    listener.activated = [this](DesktopShortcut shortcut) { handleDesktopShortcut(shortcut, true); };
    listener.deactivated = [this](DesktopShortcut shortcut) { handleDesktopShortcut(shortcut, false); };
    listener.servingChanged = [this](bool serving) { desktopServingChanged(serving); };
    listener.lost = [this] { handleDesktopShortcutsLost(); };
    listener.cancelBoundChanged = [this](bool bound) {
        if (!m_sourceRunning)
            m_escape.canSwallow = bound && m_escape.armed;
    };
    m_desktopShortcuts = std::make_unique<DesktopShortcutFeed>(shortcuts, std::move(listener));
}

void PushToTalkMonitor::desktopServingChanged(bool serving)
{
    if (!m_isRunning)
        return;
    if (serving && m_sourceRunning) {
        // Both would report the same keys; a hold the keys began cannot be
        // ended by the desktop, so it ends here.
        forgetAltGr();
        releaseHeldShortcut();
        m_source->stop();
        m_sourceRunning = false;
        m_escape.canSwallow = false;
    } else if (!serving && !m_sourceRunning) {
        m_sourceRunning = startGlobalSource();
    }
}

void PushToTalkMonitor::handleDesktopShortcut(DesktopShortcut shortcut, bool down)
{
    if (shortcut == DesktopShortcut::cancel) {
        if (down) {
            handleKeyDown(ShortcutKeyCodes::escape, 0, false);
            call(m_escapeKeyObserver);
        }
        return;
    }
    if (down) {
        if (m_suppressPressUntilRelease || m_escape.suppressModifierRelease)
            return;
        if (shortcut == DesktopShortcut::translate) {
            if (m_translateArmed)
                return;
            m_translateArmed = true;
            m_isPhysicallyPressed = true;
            call(m_onTranslatePress);
            return;
        }
        if (m_isPhysicallyPressed)
            return;
        m_isPhysicallyPressed = true;
        m_pressDelivered = true;
        firePress();
        return;
    }
    if (m_suppressPressUntilRelease || m_escape.suppressModifierRelease) {
        // The release of a hold that Escape cancelled belongs to no shortcut.
        releaseHeldShortcut();
        if (m_escape.pendingCancel)
            performEscapeCancel();
        return;
    }
    // With the translate chord down, either shortcut going up ends it.
    if (m_translateArmed || shortcut == DesktopShortcut::dictation)
        releaseHeldShortcut();
}

void PushToTalkMonitor::releaseHeldShortcut()
{
    if (m_suppressPressUntilRelease || m_escape.suppressModifierRelease) {
        m_suppressPressUntilRelease = false;
        m_escape.suppressModifierRelease = false;
        m_isPhysicallyPressed = false;
        m_translateArmed = false;
        return;
    }
    const bool held = m_translateArmed || (m_isPhysicallyPressed && m_pressDelivered);
    cancelSoloOptionTask();
    m_translateArmed = false;
    m_isPhysicallyPressed = false;
    m_pressDelivered = false;
    m_soloOptionChordCanceled = false;
    if (held) {
        TakeTiming::stamp("release seen");
        call(m_onRelease);
    }
}

void PushToTalkMonitor::handleDesktopShortcutsLost()
{
    releaseHeldShortcut();
    call(m_shortcutsLostObserver);
}
