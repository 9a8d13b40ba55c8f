#pragma once

#include <QIcon>

// The tray menu's own images, drawn here in the text colour of the desktop's
// palette, each made once and then reused (the tray icon itself is the
// brand's, QuilvoBrand::trayIconImage). Never empty. Main thread.
class StatusIcons {
public:
    StatusIcons() = delete;

    // The account line's person images: signed in (a check mark) and
    // signed out (an exclamation mark).
    static const QIcon &signedIn();
    static const QIcon &signedOut();
};
