#pragma once

#include <functional>

// What the main window does for the help menu's entries.
struct SidebarHelpActions {
    std::function<void()> onWhatsNew;      // select Updates
    std::function<void()> onShortcuts;     // the shortcut tab, then Preferences
    std::function<void()> onMicrophone;    // select Home
    std::function<void()> onLanguages;     // the language tab, then Preferences
    std::function<void()> onReportIssue;   // the support sheet as "Report an issue"
    std::function<void()> onShareFeedback; // the support sheet as "Share feedback"
};
