#pragma once

#include "Coordinator/DictationStatus.h"

#include <QIcon>

// The tray's own images, drawn here in the text colour of the desktop's
// palette (tray hosts do not tint images), each made once and then reused.
// Never empty: an empty tray icon is an invisible tray entry. Main thread.
class StatusIcons {
public:
    StatusIcons() = delete;

    // The waveform mark shown while no take runs.
    static const QIcon &idle();
    // A microphone, while recording.
    static const QIcon &recording();
    // A circle with three dots, while transcribing.
    static const QIcon &transcribing();
    // recording or transcribing for those statuses, else idle.
    static const QIcon &forStatus(const DictationStatus &status);

    // The account line's person images: signed in (a check mark) and
    // signed out (an exclamation mark).
    static const QIcon &signedIn();
    static const QIcon &signedOut();
};
