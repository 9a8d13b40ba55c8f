#pragma once

#include "Home/HomePage.h"
#include "MainWindow/MainWindowState.h"
#include "MainWindow/SidebarHelpActions.h"

#include <QColor>

#include <functional>

class ModelIntegrityCheck;
class QDialog;
class Readiness;
struct MainWindowObjects;

// What a page is built with: the shared objects, the window's state (the
// selection and the Preferences tab among it), the window's model integrity
// check, the action that makes a note of a text and shows Notes, and the
// window's readiness rule.
struct MainWindowPageContext {
    const MainWindowObjects &objects;
    MainWindowState &state;
    ModelIntegrityCheck &modelIntegrity;
    std::function<void(const QString &text)> createNote;
    Readiness *readiness = nullptr;
};

// How the main window builds the pages of its sections. An empty factory, or
// one that returns null (it lacks an object it needs), leaves a plain
// placeholder. Home, Dictionary, Preferences, Account, Privacy and About &
// Legal are built once per window and keep their state while the user moves
// between sections; Notes, History, Insights and Updates are built anew each
// time their section is shown and deleted when it is left. A page may set
// its own window title (QWidget::windowTitle); otherwise the section's title
// is shown. Main thread.
struct MainWindowPages {
    using PageFactory = std::function<QWidget *(MainWindowPageContext &context)>;

    PageFactory notes;
    PageFactory history;
    PageFactory insights;
    PageFactory dictionary;
    PageFactory preferences;
    PageFactory account;
    PageFactory updates;
    PageFactory privacy;
    PageFactory legal;
    // The live dictation panel inside the Home page.
    HomePage::LivePanelFactory homeLivePanel;
    // The sidebar's Help menu button; a plain menu of the six actions when empty.
    std::function<QWidget *(const QColor &accent, const SidebarHelpActions &actions)> helpButton;
    // The support-ticket sheet for a mode, parented to the window; the window
    // opens it and clears the mode when it finishes.
    std::function<QDialog *(MainWindowPageContext &context, SupportSheetKind kind, QWidget *parent)> supportSheet;

    // The factory of one section (Home has none: it is the window's own).
    const PageFactory &factory(AppSection section) const;

    // The pages of the running application.
    static MainWindowPages standard();
};
