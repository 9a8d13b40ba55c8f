#pragma once

#include "MainWindow/AppSection.h"
#include "Shell/NavigationBus.h"
#include "Theme/PreferencesTab.h"

#include <QObject>

#include <optional>

// What the support sheet is opened for.
enum class SupportSheetKind { issue, feedback };

// The window-level state of one main window's content: the selected
// section, the open Preferences tab and the support sheet's mode. Lives as
// long as the content; nothing of it is stored, so a new window starts on
// Home with the Language tab. Every change is announced after it is stored.
// Main thread.
class MainWindowState : public QObject {
    Q_OBJECT
public:
    explicit MainWindowState(QObject *parent = nullptr);

    // None only when the list lost its selection; the page shown is then Home.
    std::optional<AppSection> selection() const { return m_selection; }
    AppSection shownSection() const { return m_selection.value_or(AppSection::home); }
    void select(std::optional<AppSection> section);

    PreferencesTab preferencesTab() const { return m_preferencesTab; }
    void setPreferencesTab(PreferencesTab tab);

    std::optional<SupportSheetKind> supportSheet() const { return m_supportSheet; }
    void setSupportSheet(std::optional<SupportSheetKind> kind);

    bool modelSetupCopied() const { return m_modelSetupCopied; }
    void setModelSetupCopied(bool copied);

    // A request from outside the window: only the state changes; nothing is
    // activated or raised.
    void navigate(NavigationBus::Destination destination);
    // Follows the bus's requests while this object lives.
    void follow(NavigationBus &bus);

    // The sidebar's Help menu.
    void showWhatsNew();
    void showShortcuts();
    void showMicrophone();
    void showLanguages();
    void reportIssue();
    void shareFeedback();

signals:
    void selectionChanged();
    void preferencesTabChanged();
    void supportSheetChanged();
    void modelSetupCopiedChanged();

private:
    std::optional<AppSection> m_selection = AppSection(AppSection::home);
    PreferencesTab m_preferencesTab = PreferencesTab::language;
    std::optional<SupportSheetKind> m_supportSheet;
    bool m_modelSetupCopied = false;
};
