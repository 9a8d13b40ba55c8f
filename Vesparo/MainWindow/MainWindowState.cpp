#include "MainWindowState.h"

MainWindowState::MainWindowState(QObject *parent) : QObject(parent) {}

void MainWindowState::select(std::optional<AppSection> section)
{
    if (m_selection == section)
        return;
    m_selection = section;
    emit selectionChanged();
}

void MainWindowState::setPreferencesTab(PreferencesTab tab)
{
    if (m_preferencesTab == tab)
        return;
    m_preferencesTab = tab;
    emit preferencesTabChanged();
}

void MainWindowState::setSupportSheet(std::optional<SupportSheetKind> kind)
{
    if (m_supportSheet == kind)
        return;
    m_supportSheet = kind;
    emit supportSheetChanged();
}

void MainWindowState::setModelSetupCopied(bool copied)
{
    if (m_modelSetupCopied == copied)
        return;
    m_modelSetupCopied = copied;
    emit modelSetupCopiedChanged();
}

void MainWindowState::navigate(NavigationBus::Destination destination)
{
    using Destination = NavigationBus::Destination;
    switch (destination) {
    case Destination::updates:
        select(AppSection::updates);
        break;
    case Destination::account:
        select(AppSection::account);
        break;
    case Destination::home:
        select(AppSection::home);
        break;
    case Destination::preferences:
        select(AppSection::preferences);
        setPreferencesTab(PreferencesTab::sound);
        break;
    case Destination::preferencesAppearance:
        select(AppSection::preferences);
        setPreferencesTab(PreferencesTab::appearance);
        break;
    }
}

void MainWindowState::follow(NavigationBus &bus)
{
    using Destination = NavigationBus::Destination;
    connect(&bus, &NavigationBus::showUpdates, this, [this] { navigate(Destination::updates); });
    connect(&bus, &NavigationBus::showAccount, this, [this] { navigate(Destination::account); });
    connect(&bus, &NavigationBus::showHome, this, [this] { navigate(Destination::home); });
    connect(&bus, &NavigationBus::showPreferences, this, [this] { navigate(Destination::preferences); });
    connect(&bus, &NavigationBus::showPreferencesAppearance, this,
            [this] { navigate(Destination::preferencesAppearance); });
}

void MainWindowState::showWhatsNew()
{
    select(AppSection::updates);
}

void MainWindowState::showShortcuts()
{
    setPreferencesTab(PreferencesTab::shortcut);
    select(AppSection::preferences);
}

void MainWindowState::showMicrophone()
{
    select(AppSection::home);
}

void MainWindowState::showLanguages()
{
    setPreferencesTab(PreferencesTab::language);
    select(AppSection::preferences);
}

void MainWindowState::reportIssue()
{
    setSupportSheet(SupportSheetKind::issue);
}

void MainWindowState::shareFeedback()
{
    setSupportSheet(SupportSheetKind::feedback);
}
