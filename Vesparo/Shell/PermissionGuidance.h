#pragma once

#include "Integration/PermissionCenter.h"

#include <QString>

// The steps the user takes to give Quilvo a permission the program cannot
// grant itself. Fixed texts, kept here in one place; shown as selectable
// plain text, and nothing is ever run for the user. Main thread.
class PermissionGuidance {
public:
    PermissionGuidance() = delete;

    static QString title(PermissionCenter::Permission permission);
    // The steps for this desktop session (Wayland needs more for the keyboard).
    static QString steps(PermissionCenter::Permission permission, bool waylandSession);

    // Shows the steps in a window of their own; returns at once.
    static void show(PermissionCenter::Permission permission);
};
