#pragma once

#include "Integration/PermissionCenter.h"
#include "Platform/Portal/PortalRegistry.h"

#include <QString>

#include <optional>

// The steps the user takes to give Quilvo a permission the program cannot
// grant itself. Fixed texts, kept here in one place; shown as selectable
// plain text, and nothing is ever run for the user. Main thread.
class PermissionGuidance {
public:
    PermissionGuidance() = delete;

    static QString title(PermissionCenter::Permission permission);
    // The steps for this desktop session (Wayland needs more for the
    // keyboard), with how the desktop portal took the application id when
    // it was registered: a refused id is told apart from a missing portal.
    static QString steps(PermissionCenter::Permission permission, bool waylandSession,
                         std::optional<PortalRegistry::State> registration = std::nullopt);

    // Shows the steps in a window of their own; returns at once.
    static void show(PermissionCenter::Permission permission);
};
