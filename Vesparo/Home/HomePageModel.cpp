#include "HomePageModel.h"

#include "Home/UpdateStatusSource.h"
#include "MainWindow/MainWindowState.h"
#include "MainWindow/Readiness.h"
#include "Updates/UpdatesPaneModel.h"

#include "Localization/LocalizedStrings.h"
#include "Platform/PreferencesStore.h"
#include "Settings/AppSettings.h"
#include "Stores/NoteStore.h"


#include <QDateTime>

HomePageModel::HomePageModel(AppSettings &settings, PreferencesStore &preferences, Readiness &readiness,
                             UpdateStatusSource &updates, MainWindowState &state, NoteStore *notes, QObject *parent)
    : QObject(parent), m_settings(settings), m_preferences(preferences), m_readiness(readiness), m_updates(updates),
      m_state(state), m_notes(notes)
{
    connect(&readiness, &Readiness::changed, this, &HomePageModel::changed);
    connect(&updates, &UpdateStatusSource::changed, this, &HomePageModel::changed);
    connect(&settings, &AppSettings::interfaceLanguageChanged, this, &HomePageModel::changed);
}

QString HomePageModel::headerSubtitle() const
{
    return LocalizedStrings::tr(QStringLiteral("subtitle"), m_settings.interfaceLanguage());
}

bool HomePageModel::showsUpdateBanner() const
{
    const UpdateStatusSource::Phase phase = m_updates.phase();
    return phase == UpdateStatusSource::Phase::downloading || phase == UpdateStatusSource::Phase::readyToRestart;
}

bool HomePageModel::showsWelcomeBanner() const
{
    return !m_preferences.boolean(welcomeBannerKey);
}

void HomePageModel::dismissWelcomeBanner()
{
    if (!showsWelcomeBanner())
        return;
    m_preferences.setBool(welcomeBannerKey, true);
    emit changed();
}

QString HomePageModel::welcomeTitle() const
{
    return LocalizedStrings::tr(QStringLiteral("welcomeTitle"), m_settings.interfaceLanguage());
}

QString HomePageModel::welcomeText() const
{
    return LocalizedStrings::tr(QStringLiteral("welcomeDesc"), m_settings.interfaceLanguage());
}

bool HomePageModel::isReady() const
{
    return m_readiness.isReady();
}

QString HomePageModel::versionText() const
{
    return QStringLiteral("Quilvo ") + m_updates.installedVersion();
}

std::optional<QString> HomePageModel::buildText() const
{
    const QString build = m_updates.buildVersion();
    if (build.isEmpty())
        return std::nullopt;
    return QStringLiteral("Build ") + build;
}

QUrl HomePageModel::releaseNotesUrl()
{
    return UpdatesPaneModel::releaseNotesPage();
}

void HomePageModel::openUpdates()
{
    m_state.select(AppSection::updates);
}

void HomePageModel::saveNote(const QString &text)
{
    if (!m_notes)
        return;
    m_notes->createFromTranscript(text, QDateTime::currentDateTime());
    m_state.select(AppSection::notes);
}
