#pragma once

#include "WebPages.h"

#include <QPushButton>

#include <functional>

class QMenu;

// What the main window does for the help menu's entries.
struct SidebarHelpActions {
    std::function<void()> onWhatsNew;      // select Updates
    std::function<void()> onShortcuts;     // the shortcut tab, then Preferences
    std::function<void()> onMicrophone;    // select Home
    std::function<void()> onLanguages;     // the language tab, then Preferences
    std::function<void()> onReportIssue;   // the support sheet as "Report an issue"
    std::function<void()> onShareFeedback; // the support sheet as "Share feedback"
};

// Fills `menu` (emptied first) with the help entries in three sections:
// "Updates", "Essentials" and "Get in touch". "Help Center" and "Email
// support" open the web site's contact page and a mail to support through
// `open` themselves; the other six call the window's actions.
void fillHelpMenu(QMenu &menu, const SidebarHelpActions &actions, WebPages::Opener open = WebPages::openExternal);

// The sidebar's "Help" button: a full-width rounded row that opens the help
// menu on a click anywhere in it. The menu is built from `actions` each time
// it opens.
class SidebarHelpButton : public QPushButton {
    Q_OBJECT

public:
    explicit SidebarHelpButton(SidebarHelpActions actions, QWidget *parent = nullptr,
                               WebPages::Opener open = WebPages::openExternal);

    void setActions(SidebarHelpActions actions) { m_actions = std::move(actions); }
    QMenu *helpMenu() const { return m_menu; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SidebarHelpActions m_actions;
    WebPages::Opener m_open;
    QMenu *m_menu;
};
