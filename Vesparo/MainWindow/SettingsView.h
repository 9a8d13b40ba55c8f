#pragma once

#include "MainWindow/AppSection.h"
#include "MainWindow/MainWindowObjects.h"
#include "MainWindow/MainWindowPages.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>

class HomePage;
class MainWindowState;
class ModelIntegrityCheck;
class QLabel;
class QStackedWidget;
class QuilvoAccentWash;
class Readiness;
class SidebarModel;
class SidebarView;

// The content of a main window: the sidebar beside the page of the selected
// section, over the accent wash, with the page's title and the theme switcher
// above it. Holds the window's state, its readiness rule and its model
// integrity check, builds the pages through `pages` and follows the
// navigation requests of the bus. Shown, it reads the permissions again.
// Main thread; `objects` must outlive it.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(const MainWindowObjects &objects, MainWindowPages pages, QWidget *parent = nullptr);
    ~SettingsView() override;

    MainWindowState &state() const { return *m_state; }
    Readiness &readiness() const { return *m_readiness; }
    ModelIntegrityCheck &modelIntegrity() const { return *m_integrity; }
    SidebarModel &sidebarModel() const { return *m_sidebarModel; }
    SidebarView *sidebar() const { return m_sidebar; }

    // The page on screen and its title.
    QWidget *currentPage() const;
    QString pageTitle() const;
    // The Home page, built with the window.
    HomePage *homePage() const { return m_home; }
    // The open support sheet, if any.
    QDialog *supportSheet() const { return m_sheet; }

    // Makes a note of `text` and shows the Notes section.
    void createNote(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *pageFor(AppSection section);
    QWidget *placeholder(AppSection section);
    void showSection();
    void updateTitle();
    void followSupportSheet();
    void followAuthManager();

    MainWindowObjects m_objects;
    MainWindowPages m_pages;
    MainWindowState *m_state = nullptr;
    Readiness *m_readiness = nullptr;
    ModelIntegrityCheck *m_integrity = nullptr;
    std::unique_ptr<MainWindowPageContext> m_context;
    SidebarModel *m_sidebarModel = nullptr;
    SidebarView *m_sidebar = nullptr;
    QuilvoAccentWash *m_wash = nullptr;
    QLabel *m_title = nullptr;
    QStackedWidget *m_stack = nullptr;
    HomePage *m_home = nullptr;
    // Pages kept for the window's life, by section.
    QHash<int, QWidget *> m_kept;
    // The page built for this showing of a section.
    QPointer<QWidget> m_transient;
    QPointer<QDialog> m_sheet;
    std::optional<SupportSheetKind> m_sheetKind;
};
