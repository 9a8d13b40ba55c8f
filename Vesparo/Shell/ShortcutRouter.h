#pragma once

#include "Coordinator/DictationStatus.h"
#include "Coordinator/DictationTakeMode.h"
#include "Settings/DictationActivationMode.h"

#include <QObject>

#include <functional>

class DictationCoordinator;

// The calls the shell makes on the dictation coordinator when keys arrive.
class DictationControls {
public:
    virtual ~DictationControls() = default;
    virtual DictationStatus status() const = 0;
    virtual DictationTakeMode takeMode() const = 0;
    virtual void beginDictation() = 0;
    virtual void endDictation() = 0;
    virtual void toggleDictation() = 0;
    virtual void beginTranslateDictation() = 0;
    virtual void toggleTranslate() = 0;
    virtual void promoteListeningTake(DictationTakeMode mode) = 0;
    virtual void cancelRecording() = 0;
};

// DictationControls on the coordinator, which is read (and so made) at the
// first call.
class CoordinatorControls final : public DictationControls {
public:
    explicit CoordinatorControls(std::function<DictationCoordinator &()> coordinator);

    DictationStatus status() const override;
    DictationTakeMode takeMode() const override;
    void beginDictation() override;
    void endDictation() override;
    void toggleDictation() override;
    void beginTranslateDictation() override;
    void toggleTranslate() override;
    void promoteListeningTake(DictationTakeMode mode) override;
    void cancelRecording() override;

private:
    std::function<DictationCoordinator &()> m_coordinator;
};

// Turns shortcut presses, releases and Escape into coordinator calls, by the
// activation mode and the take's status at the moment of each event:
//
// - hold: a press starts a take from ready, completed or failed (arming the
//   Escape cancel first); the release ends a recording take.
// - toggle: every press goes to the coordinator's toggle (arming Escape
//   first when no take is busy); releases do nothing.
// - a press after which no take is busy (the coordinator ignored it) leaves
//   the Escape cancel disarmed.
// - a translate press turns a recording dictate or edit take into a
//   translate take; otherwise it toggles (toggle) or starts a translate take
//   when none is busy (hold).
// - Escape cancels a recording or transcribing take; in any other status it
//   does nothing and, in our own windows, passes on.
//
// Main thread.
class ShortcutRouter : public QObject {
    Q_OBJECT
public:
    using ModeSource = std::function<DictationActivationMode()>;
    using EscapeArm = std::function<void(bool armed)>;

    ShortcutRouter(DictationControls &controls, ModeSource mode, EscapeArm armEscape, QObject *parent = nullptr);

    void press();
    void release();
    void translatePress();
    // The desktop stopped reporting the shortcuts (its portal went away): a
    // recording take ends as if stopped, in either mode, so it keeps what it
    // recorded instead of running on with nothing left to stop it.
    void shortcutsLost();

    // Escape pressed anywhere, as the keyboard layer saw it: handled on a
    // later turn of the event loop (the key itself goes on to its window).
    void escapeKeyDownAnywhere();
    // Escape pressed in one of our windows: true when it cancelled a take,
    // and the window must then not see the key.
    bool escapeInOwnWindow();

    bool isBusy() const;

private:
    void cancelIfBusy();

    DictationControls &m_controls;
    ModeSource m_mode;
    EscapeArm m_armEscape;
};

// Withholds Escape from this application's windows while a take is busy,
// cancelling it (installed on the application as an event filter; an Escape
// shortcut of a window does not fire either). Every other key, and Escape
// while nothing is busy, passes on unchanged. Main thread.
class OwnWindowEscapeFilter final : public QObject {
public:
    explicit OwnWindowEscapeFilter(ShortcutRouter &router, QObject *parent = nullptr);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ShortcutRouter &m_router;
};
