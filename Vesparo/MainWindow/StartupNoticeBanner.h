#pragma once

#include "MainWindow/WindowWidgets.h"

class QLabel;
class StartupNotices;

// The start-up notices above a window's pages: a warning sign, each notice
// on its own lines (selectable, so a path can be copied) and "Dismiss".
// Hidden while there is none. `notices` must outlive it.
class StartupNoticeBanner : public TintedPanel {
    Q_OBJECT
public:
    explicit StartupNoticeBanner(StartupNotices &notices, QWidget *parent = nullptr);

    QLabel *text() const { return m_text; }

private:
    void refresh();

    StartupNotices &m_notices;
    QLabel *m_text = nullptr;
};
