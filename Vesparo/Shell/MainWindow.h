#pragma once

#include "MainWindow/MainWindowObjects.h"
#include "MainWindow/MainWindowPages.h"

#include <QMainWindow>

class SettingsView;

// The main window (and the settings window, which shows the same content):
// "Quilvo", 1080 × 720 at first, never smaller than 980 × 600. Its content
// is a SettingsView on the shared objects. Closing the window (it goes to
// the tray) discards the content: opened again, it starts on Home with the
// Language tab and no page keeps what was typed into it. Minimising keeps
// everything.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize defaultSize{1080, 720};
    static constexpr QSize minimumContentSize{980, 600};

    MainWindow(const MainWindowObjects &objects, MainWindowPages pages, QWidget *parent = nullptr);

    SettingsView *content() const { return m_content; }

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void buildContent();

    MainWindowObjects m_objects;
    MainWindowPages m_pages;
    SettingsView *m_content = nullptr;
};
