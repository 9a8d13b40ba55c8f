#pragma once

#include "MainWindow/AppSection.h"
#include "MainWindow/MainWindowPages.h"

#include <QWidget>

class MainWindowState;
class QLabel;
class QListWidget;
class QPushButton;
class ProudlyCanadianStamp;
class SidebarModel;
class SymbolView;

// The main window's left column: the brand row, the "Dictate" and "Account"
// groups of section rows bound to the window's selection, and at the foot
// the profile card, the Help menu and the readiness line (see SidebarModel).
class SidebarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 196;
    static constexpr int idealWidth = 220;
    static constexpr int maximumWidth = 248;

    SidebarView(SidebarModel &model, MainWindowState &state, const MainWindowPages &pages, QWidget *parent = nullptr);

    QListWidget *list() const { return m_list; }
    QSize sizeHint() const override;

private:
    void buildList();
    void buildFoot(const MainWindowPages &pages);
    void refresh();
    void showSelection();

    SidebarModel &m_model;
    MainWindowState &m_state;
    QListWidget *m_list = nullptr;
    QLabel *m_brandName = nullptr;
    QWidget *m_brand = nullptr;
    ProudlyCanadianStamp *m_stamp = nullptr;
    QPushButton *m_profile = nullptr;
    QLabel *m_initials = nullptr;
    QLabel *m_profileName = nullptr;
    SymbolView *m_statusIcon = nullptr;
    QLabel *m_statusText = nullptr;
};
