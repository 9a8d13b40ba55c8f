#pragma once

#include "MainWindow/SidebarHelpActions.h"
#include "WebPages.h"

#include <QPushButton>

#include <functional>

class QMenu;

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
