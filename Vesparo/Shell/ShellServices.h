#pragma once

#include "Coordinator/DictationStatus.h"
#include "Coordinator/DictationTakeMode.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// What the application shell needs of services that live in other parts of
// the program: the account session, the note drafts, the floating overlays,
// the update controller and the music-mute tip. Each interface holds exactly
// the calls the shell makes; NullServices.h has the stand-ins used until the
// real services are built. All are used on the main thread.

// The account session (sign-in state and the web sign-in callback).
class AccountSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AccountSession() override = default;

    virtual bool isAuthenticated() const = 0;
    // The signed-in user's e-mail address, when a user record is known.
    virtual std::optional<QString> currentUserEmail() const = 0;
    // Handles a "quilvo://auth/callback" URL, given as the text it came as:
    // true when it was one and has been taken (it signs in only for the
    // sign-in this app started; a refused one leaves its reason on the
    // account page); false for every other URL, with nothing changed.
    virtual bool handleCallback(const QString &address) = 0;

signals:
    void isAuthenticatedChanged(bool authenticated);
};

// The notes' unsaved drafts, as the quit guard sees them.
class NoteDrafts {
public:
    virtual ~NoteDrafts() = default;
    virtual bool hasPendingNotes() const = 0;
    // Writes the drafts again; true when none is left pending.
    virtual bool retryPending() = 0;
};

// The recording HUD (the Listening pill).
class RecordingHud {
public:
    virtual ~RecordingHud() = default;
    virtual void update(const DictationStatus &status, double audioLevel, double duration,
                        const QString &completionMessage, DictationTakeMode mode, const QString &targetApp) = 0;
    // Re-places and re-shows the pill when it shows something.
    virtual void refreshVisibility() = 0;
    // The edit phrase the user picked in the pill.
    virtual void setOnPhrase(std::function<void(const QString &phrase)> callback) = 0;
    // The user asked the pill for the next translation target.
    virtual void setOnCycleTranslator(std::function<void()> callback) = 0;
};

// The desktop mascot.
class DesktopMascot {
public:
    virtual ~DesktopMascot() = default;
    virtual void update(bool visible, const DictationStatus &status, double audioLevel) = 0;
};

// The one-time tip about silencing media while dictating.
class MusicMuteTip {
public:
    virtual ~MusicMuteTip() = default;
    virtual void presentIfNeeded() = 0;
};

// The update controller.
class UpdateControl {
public:
    virtual ~UpdateControl() = default;
    // Asked before an update is installed: false while a take or an unsaved
    // note is in flight.
    virtual void setCanInstall(std::function<bool()> canInstall) = 0;
    virtual void start() = 0;
};
