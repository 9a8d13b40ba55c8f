/*
 * Translates the update controller's phase and values into text keys, finished lines and visible
 * or enabled flags for the Updates page. Getters compute their answer on each call, so after
 * `changed` the view has to read them again. Choices by phase are made here, which keeps the
 * widgets free of update logic. Links go through one https check before the opener is called.
 */
#include "UpdatesPaneModel.h"

#include "BuildConfiguration.h"

#include "Localization/LocalizedStrings.h"
#include "Platform/LocaleDates.h"
#include "Settings/AppSettings.h"

#include <QDesktopServices>

#include <cmath>

using Phase = AppUpdateController::Phase;

// An empty std::function tests false and is replaced by the desktop opener, so m_openLink can be
// called without a check later.
UpdatesPaneModel::UpdatesPaneModel(AppSettings &settings, AppUpdateController &updates, LinkOpener openLink,
                                   QObject *parent)
    : QObject(parent), m_settings(settings), m_updates(updates),
      m_openLink(openLink ? std::move(openLink) : LinkOpener([](const QUrl &url) { return QDesktopServices::openUrl(url); }))
{
    // Three sources feed one signal, because a language or accent change alters what the getters
    // return just as a new phase does.
    connect(&m_updates, &AppUpdateController::changed, this, &UpdatesPaneModel::changed);
    connect(&m_settings, &AppSettings::interfaceLanguageChanged, this, &UpdatesPaneModel::changed);
    connect(&m_settings, &AppSettings::effectiveColorsChanged, this, &UpdatesPaneModel::changed);
}

QString UpdatesPaneModel::text(const QString &key) const
{
    return LocalizedStrings::tr(key, m_settings.interfaceLanguage());
}

QColor UpdatesPaneModel::accentColor() const
{
    return m_settings.effectiveAccentColor();
}

QString UpdatesPaneModel::installedVersionLine() const
{
    return QStringLiteral("Quilvo ") + m_updates.installedVersion();
}

std::optional<QString> UpdatesPaneModel::buildLine() const
{
    const QString build = m_updates.buildVersion();
    // Without a build number there is no line at all, rather than a template filled with nothing.
    if (build.isEmpty())
        return std::nullopt;
    return LocalizedStrings::fill(text(QStringLiteral("buildNumber")), {build});
}

QString UpdatesPaneModel::statusLabelKey() const
{
    switch (m_updates.phase()) {
    case Phase::notConfigured:
        return QStringLiteral("statusPackageManager");
    case Phase::upToDate:
        return QStringLiteral("statusUpToDate");
    case Phase::checking:
        return QStringLiteral("statusChecking");
    case Phase::updateAvailable:
        return QStringLiteral("statusUpdateAvailable");
    case Phase::downloading:
        return QStringLiteral("statusDownloading");
    case Phase::readyToRestart:
        return QStringLiteral("statusReadyToRestart");
    case Phase::installing:
        return QStringLiteral("statusInstalling");
    case Phase::failed:
        return QStringLiteral("statusFailed");
    }
    // Covers a value outside the listed phases, which reads as a failure.
    return QStringLiteral("statusFailed");
}

UpdatesPaneModel::BadgeTone UpdatesPaneModel::badgeTone() const
{
    switch (m_updates.phase()) {
    case Phase::notConfigured:
    case Phase::failed:
        return BadgeTone::secondary;
    case Phase::upToDate:
        return BadgeTone::green;
    case Phase::updateAvailable:
    case Phase::readyToRestart:
        return BadgeTone::orange;
    case Phase::checking:
    case Phase::downloading:
    case Phase::installing:
        return BadgeTone::accent;
    }
    return BadgeTone::secondary;
}

QString UpdatesPaneModel::statusTextKey() const
{
    const Phase phase = m_updates.phase();
    // The controller's own message replaces the phase's sentence, except when up to date. For
    // example, `failed` with the message "No connection" gives an empty key, while `upToDate` with
    // the same message still gives "updatesUpToDate".
    if (!m_updates.statusMessage().isEmpty() && phase != Phase::upToDate)
        return QString();
    switch (phase) {
    case Phase::notConfigured:
        return QStringLiteral("updatesFromPackageManager");
    case Phase::upToDate:
        return QStringLiteral("updatesUpToDate");
    case Phase::checking:
        return QStringLiteral("updatesChecking");
    case Phase::updateAvailable:
        return QStringLiteral("updatesAvailable");
    case Phase::downloading:
        return QStringLiteral("updatesDownloading");
    case Phase::readyToRestart:
        return QStringLiteral("updatesReady");
    case Phase::installing:
        return QStringLiteral("updatesInstalling");
    case Phase::failed:
        return QStringLiteral("updatesFailed");
    }
    return QStringLiteral("updatesFailed");
}

QString UpdatesPaneModel::statusText() const
{
    const QString key = statusTextKey();
    // An empty key is returned only while the controller's message is non-empty, so the sentence
    // is not blank on this path.
    return key.isEmpty() ? m_updates.statusMessage() : text(key);
}

QString UpdatesPaneModel::subtitleKey() const
{
    return updatesComeFromPackageManager() ? QStringLiteral("updatesSubtitlePackageManager")
                                           : QStringLiteral("updatesSubtitle");
}

QString UpdatesPaneModel::privacyBodyKey() const
{
    return updatesComeFromPackageManager() ? QStringLiteral("updatePrivacyPackageManager")
                                           : QStringLiteral("updatePrivacyBody");
}

bool UpdatesPaneModel::showsLocalCopyNote() const
{
    // The feed test comes first because an unsigned build without a feed has no check to explain;
    // the Linux backend, for one, reports itself unsigned.
    return m_updates.feedConfigured() && !m_updates.isReleaseSigned();
}

std::optional<QString> UpdatesPaneModel::availableVersionLine() const
{
    const std::optional<QString> version = m_updates.availableVersion();
    const Phase phase = m_updates.phase();
    // A version the controller still holds is suppressed in these two phases, but stays visible
    // after a failure.
    if (!version || phase == Phase::upToDate || phase == Phase::notConfigured)
        return std::nullopt;
    return LocalizedStrings::fill(text(QStringLiteral("updateAvailableVersion")), {*version});
}

UpdatesPaneModel::Progress UpdatesPaneModel::progress() const
{
    const Phase phase = m_updates.phase();
    // The bar needs a known fraction. A download without one falls through to the next test and
    // gets the indeterminate indicator, as a check does.
    if (phase == Phase::downloading && m_updates.downloadProgress())
        return Progress::bar;
    if (phase == Phase::checking || phase == Phase::downloading)
        return Progress::indeterminate;
    return Progress::none;
}

double UpdatesPaneModel::progressValue() const
{
    const double value = m_updates.downloadProgress().value_or(0.0);
    // NaN would pass through std::clamp unchanged, as its comparisons are all false, and infinity
    // would come out as a full bar. Both become 0 here.
    if (!std::isfinite(value))
        return 0.0;
    return std::clamp(value, 0.0, 1.0);
}

std::optional<QString> UpdatesPaneModel::lastCheckLine() const
{
    const std::optional<QDateTime> when = m_updates.lastCheck();
    if (!when || !when->isValid())
        return std::nullopt;
    // Converted before the date and time are taken apart, since the day itself can shift: 23:30
    // UTC on 1 March is 00:30 on 2 March at UTC+1.
    const QDateTime local = when->toLocalTime();
    const QString written =
        LocaleDates::mediumDate(local.date(), m_locale) + QLatin1Char(' ') + LocaleDates::shortTime(local.time(), m_locale);
    return LocalizedStrings::fill(text(QStringLiteral("lastUpdateCheck")), {written});
}

bool UpdatesPaneModel::showsRestartButton() const
{
    const Phase phase = m_updates.phase();
    // The button stays visible while installing, but restartButtonEnabled() then turns it off.
    return phase == Phase::readyToRestart || phase == Phase::installing;
}

bool UpdatesPaneModel::restartButtonEnabled() const
{
    // The phase alone is not enough: the controller must also hold a choice that is still waiting
    // for an answer.
    return m_updates.phase() == Phase::readyToRestart && m_updates.hasPendingChoice();
}

bool UpdatesPaneModel::showsDownloadButton() const
{
    return m_updates.phase() == Phase::updateAvailable;
}

bool UpdatesPaneModel::downloadButtonEnabled() const
{
    // Looks at the signature alone; the phase is already handled by showsDownloadButton().
    return m_updates.isReleaseSigned();
}

bool UpdatesPaneModel::checkButtonEnabled() const
{
    const Phase phase = m_updates.phase();
    // Blocks a second check while work is running. With a feed, the button stays usable after a
    // failure, with an update on offer and when ready to restart.
    return m_updates.feedConfigured() && phase != Phase::checking && phase != Phase::downloading
        && phase != Phase::installing;
}

QUrl UpdatesPaneModel::releaseNotesPage()
{
    return QUrl(QStringLiteral(QUILVO_BUILT_IN_RELEASE_NOTES_URL));
}

bool UpdatesPaneModel::openHttpsPage(const QUrl &page, const LinkOpener &openLink)
{
    // QUrl stores the scheme in lower case, so an address typed with "HTTPS" passes as well. Any
    // refusal returns before the opener is called.
    if (!page.isValid() || page.scheme() != QLatin1String("https") || page.host().isEmpty())
        return false;
    return openLink(page);
}

bool UpdatesPaneModel::openReleaseNotesPage() const
{
    return openHttpsPage(releaseNotesPage(), m_openLink);
}

void UpdatesPaneModel::setLocale(const QLocale &locale)
{
    m_locale = locale;
    // Emitted even when the locale is the same as before; the view then rebuilds the last-check
    // line in the new format.
    emit changed();
}
