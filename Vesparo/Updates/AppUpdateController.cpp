/*
 * Turns the update engine's reports and the user's choices into one published state. start() makes
 * the updater, which then calls the report methods; these store values through setters that emit
 * only on a real change, and publish() closes each batch with a single changed(). An update that
 * needs an answer leaves its reply in m_pendingChoice, which checkForUpdates(), restartToUpdate()
 * or setAutomaticDownloads() later takes and calls. State is published before a reply,
 * acknowledgement or background check is called, since these may lead straight back into a report.
 */
#include "AppUpdateController.h"

#include "Shell/NavigationBus.h"

#include "Platform/PreferencesStore.h"
#include "TextProcessing/TextPattern.h"

#include <QMetaType>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Progress as shown: within 0...1, and a value that is no number at all as 0.
double clampedProgress(double value)
{
    // NaN compares false with 0 and gives 0, positive infinity gives 1 and negative infinity 0.
    // std::clamp alone would let NaN through.
    if (!std::isfinite(value))
        return value > 0 ? 1.0 : 0.0;
    return std::clamp(value, 0.0, 1.0);
}

bool isString(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

} // namespace

// Makes no updater; that waits for start(). An empty clock is replaced here, so m_clock can be
// called without a test.
AppUpdateController::AppUpdateController(std::unique_ptr<UpdateBackend> backend, PreferencesStore &preferences,
                                         Clock clock, QObject *parent)
    : QObject(parent), m_backend(std::move(backend)), m_preferences(preferences),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

// Members go in reverse order of declaration, so the updater is destroyed before the backend that
// made it.
AppUpdateController::~AppUpdateController() = default;

// Published values

void AppUpdateController::setPhase(Phase phase)
{
    // The setters share this pattern: an equal value is dropped without a signal, otherwise the
    // value is stored and marked dirty before its own signal, so a slot reads the new state.
    if (m_phase == phase)
        return;
    m_phase = phase;
    m_dirty = true;
    emit phaseChanged(phase);
}

void AppUpdateController::setStatusMessage(const QString &message)
{
    if (m_statusMessage == message)
        return;
    m_statusMessage = message;
    m_dirty = true;
    emit statusMessageChanged(message);
}

void AppUpdateController::setReleaseNotes(const QString &notes)
{
    if (m_releaseNotes == notes)
        return;
    m_releaseNotes = notes;
    m_dirty = true;
    emit releaseNotesChanged(notes);
}

void AppUpdateController::setAvailableVersion(const std::optional<QString> &version)
{
    if (m_availableVersion == version)
        return;
    m_availableVersion = version;
    m_dirty = true;
    emit availableVersionChanged(version);
}

void AppUpdateController::setDownloadProgress(std::optional<double> progress)
{
    // Clamped before the comparison, so 1.2 after 1.0 counts as no change.
    if (progress)
        progress = clampedProgress(*progress);
    if (m_downloadProgress == progress)
        return;
    m_downloadProgress = progress;
    m_dirty = true;
    emit downloadProgressChanged(progress);
}

void AppUpdateController::setLastCheck(const std::optional<QDateTime> &when)
{
    if (m_lastCheck == when)
        return;
    m_lastCheck = when;
    m_dirty = true;
    emit lastCheckChanged(when);
}

void AppUpdateController::setAutomaticChecksEnabled(bool enabled)
{
    if (m_automaticChecksEnabled == enabled)
        return;
    m_automaticChecksEnabled = enabled;
    m_dirty = true;
    emit automaticChecksEnabledChanged(enabled);
}

void AppUpdateController::setAutomaticDownloadsEnabled(bool enabled)
{
    if (m_automaticDownloadsEnabled == enabled)
        return;
    m_automaticDownloadsEnabled = enabled;
    m_dirty = true;
    emit automaticDownloadsEnabledChanged(enabled);
}

void AppUpdateController::publish()
{
    // The flag is cleared before emitting: a slot that changes the state again marks it dirty anew
    // and gets its own changed().
    if (!std::exchange(m_dirty, false))
        return;
    emit changed();
}

// Program facts

bool AppUpdateController::feedConfigured() const
{
    const QVariant feed = m_backend->feedAddress();
    const QVariant key = m_backend->publicKey();
    return isString(feed) && feed.toString().startsWith(QLatin1String("https://")) && isString(key)
        && !key.toString().isEmpty();
}

bool AppUpdateController::isReleaseSigned() const
{
    return m_backend->isReleaseSigned();
}

QString AppUpdateController::installedVersion() const
{
    const QVariant version = m_backend->shortVersion();
    if (isString(version) && !version.toString().isEmpty())
        return version.toString();
    return QStringLiteral("0.0.0");
}

QString AppUpdateController::buildVersion() const
{
    const QVariant build = m_backend->buildVersion();
    return isString(build) ? build.toString() : QString();
}

QString AppUpdateController::plainText(const QString &html)
{
    static const TextPattern tags("<[^>]+>");
    static const TextPattern spaces("\\s+");
    // Tags go before entities are decoded, otherwise a decoded "<" could be taken for the start of
    // a tag. "<p>A &lt; B</p>" becomes " A &lt; B ", then " A < B ", and is trimmed to "A < B".
    QString text = tags.replaceAllLiteral(html, u" ");
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text = spaces.replaceAllLiteral(text, u" ");
    return text.trimmed();
}

// Actions

void AppUpdateController::setCanInstall(std::function<bool()> canInstall)
{
    // An empty function becomes "always allowed", since calling an empty std::function would
    // throw.
    m_canInstall = canInstall ? std::move(canInstall) : std::function<bool()>([] { return true; });
}

void AppUpdateController::start()
{
    // Tested before the updater check, so a later call without a configured feed still reports
    // notConfigured.
    if (!feedConfigured()) {
        setPhase(Phase::notConfigured);
        setStatusMessage(QString());
        publish();
        return;
    }
    if (m_updater)
        return;

    m_updater = m_backend->makeUpdater(*this);
    if (!m_updater) {
        setPhase(Phase::failed);
        setStatusMessage(QStringLiteral("The updater could not be created."));
        publish();
        return;
    }
    m_updater->setSendsSystemProfile(false);
    if (const std::optional<QString> error = m_updater->start()) {
        setPhase(Phase::failed);
        setStatusMessage(*error);
        publish();
        return;
    }
    // A first start on this machine turns both automatic options on.
    if (!m_updater->lastCheckDate()) {
        // This must precede the reads below, which copy the updater's flags into the published
        // mirrors. Once a check date exists, the user's own settings are left as they are.
        m_updater->setAutomaticallyChecks(true);
        m_updater->setAutomaticallyDownloads(true);
    }
    setAutomaticChecksEnabled(m_updater->automaticallyChecks());
    setAutomaticDownloadsEnabled(m_updater->automaticallyDownloads());
    setLastCheck(m_updater->lastCheckDate());
    setPhase(Phase::upToDate);
    if (!isReleaseSigned())
        setStatusMessage(localCopyMessage);
    publish();
    // Uses the mirror just read from the updater, and comes last so that the check's reports land
    // on the finished start state.
    if (m_automaticChecksEnabled)
        m_updater->checkInBackground();
}

void AppUpdateController::checkForUpdates()
{
    if (!feedConfigured() || !m_updater) {
        setPhase(Phase::notConfigured);
        publish();
        return;
    }
    markNoticeSeen();
    // Both conditions matter: in readyToRestart a reply also waits, but answering it here would
    // install without asking the guard. With no reply waiting, for instance after a dismissed
    // session, a fresh check runs instead.
    if (m_pendingChoice && m_phase == Phase::updateAvailable) {
        startPendingDownload();
        return;
    }
    m_updater->checkForUpdates();
}

void AppUpdateController::startPendingDownload()
{
    // Emptied before the call, so the reply is used once and a new choice stored during the call
    // is not wiped out.
    UpdateChoiceReply reply = std::exchange(m_pendingChoice, {});
    setPhase(Phase::downloading);
    setDownloadProgress(0.0);
    publish();
    reply(UpdateChoice::install);
}

void AppUpdateController::restartToUpdate()
{
    if (!m_pendingChoice)
        return;
    // The reply stays in place when the guard refuses, so the user can finish the work and try
    // again.
    if (!m_canInstall()) {
        setStatusMessage(busyMessage);
        publish();
        return;
    }
    UpdateChoiceReply reply = std::exchange(m_pendingChoice, {});
    setPhase(Phase::installing);
    setStatusMessage(restartingMessage);
    publish();
    reply(UpdateChoice::install);
}

void AppUpdateController::setAutomaticDownloads(bool enabled)
{
    setAutomaticDownloadsEnabled(enabled);
    // Without an updater only the mirror changes, and start() later overwrites it with the
    // updater's own flag.
    if (m_updater)
        m_updater->setAutomaticallyDownloads(enabled);
    // Switching automatic downloads on also answers an update already waiting for a download. One
    // waiting for a restart is left to restartToUpdate(). startPendingDownload() publishes the
    // flag change too, hence the early return.
    if (enabled && m_pendingChoice && m_phase == Phase::updateAvailable) {
        startPendingDownload();
        return;
    }
    publish();
}

void AppUpdateController::setAutomaticChecks(bool enabled)
{
    setAutomaticChecksEnabled(enabled);
    if (m_updater)
        m_updater->setAutomaticallyChecks(enabled);
    publish();
    if (enabled && m_updater)
        m_updater->checkInBackground();
}

void AppUpdateController::markNoticeSeen()
{
    m_preferences.setBool(noticeKey, true);
}

// Engine reports

void AppUpdateController::permissionRequested(std::function<void(bool, bool)> reply)
{
    // Answered at once without asking the user; no published value changes.
    if (reply)
        reply(true, false);
}

void AppUpdateController::userInitiatedCheckStarted(UpdateCancellation cancel)
{
    m_downloadCancel = std::move(cancel);
    setPhase(Phase::checking);
    setStatusMessage(QString());
    publish();
}

void AppUpdateController::remember(const UpdateItem &item)
{
    setAvailableVersion(item.displayVersion);
    // An item without a description keeps the earlier notes; releaseNotesDownloaded() may still
    // replace them.
    if (item.itemDescription && !item.itemDescription->isEmpty())
        setReleaseNotes(plainText(*item.itemDescription));
}

// Settles what a found update may do, in order: informational ones are only announced, fetched
// ones wait for a restart, and the rest download only for a signed release, either at once or
// after the user agrees. Each path either calls the reply or stores it.
void AppUpdateController::updateFound(const UpdateItem &item, UpdateStage stage, UpdateChoiceReply reply)
{
    remember(item);
    setLastCheck(m_clock());
    // A newer reply replaces the one waiting, which is dropped uncalled.
    m_pendingChoice = {};

    if (item.informationOnly) {
        setPhase(Phase::updateAvailable);
        setStatusMessage(informationalMessage);
        publish();
        // Dismissed with no choice kept, so the phase stays updateAvailable and the user's next
        // press starts a new check.
        reply(UpdateChoice::dismiss);
        return;
    }
    if (stage == UpdateStage::downloaded || stage == UpdateStage::installing) {
        m_pendingChoice = std::move(reply);
        setPhase(Phase::readyToRestart);
        setStatusMessage(downloadedMessage);
        publish();
        return;
    }
    // Not downloaded yet: only a signed release may fetch it.
    if (!isReleaseSigned()) {
        setPhase(Phase::updateAvailable);
        setStatusMessage(cannotInstallMessage);
        publish();
        reply(UpdateChoice::dismiss);
        return;
    }
    // The automatic path answers straight away and stores no reply, so hasPendingChoice() stays
    // false while downloading.
    if (m_automaticDownloadsEnabled) {
        setPhase(Phase::downloading);
        setDownloadProgress(0.0);
        publish();
        reply(UpdateChoice::install);
        return;
    }
    m_pendingChoice = std::move(reply);
    setPhase(Phase::updateAvailable);
    setStatusMessage(waitingMessage);
    publish();
}

void AppUpdateController::releaseNotesDownloaded(const QByteArray &data)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() only converts when assigned to a QString, so the type must be spelled out: with
    // auto, hasError() would be read before any decoding. Bytes that are not valid UTF-8 leave the
    // previous notes in place.
    const QString text = decoder.decode(data);
    if (decoder.hasError())
        return;
    setReleaseNotes(plainText(text));
    publish();
}

void AppUpdateController::releaseNotesFailed(const QString &) {}

void AppUpdateController::noUpdateFound(const QString &, UpdateAcknowledgement acknowledge)
{
    // The updater's own date is preferred; the clock stands in when there is no updater or it has
    // no date yet.
    const std::optional<QDateTime> checked = m_updater ? m_updater->lastCheckDate() : std::nullopt;
    setLastCheck(checked ? *checked : m_clock());
    setAvailableVersion(std::nullopt);
    setPhase(Phase::upToDate);
    setStatusMessage(QString());
    publish();
    if (acknowledge)
        acknowledge();
}

void AppUpdateController::updaterError(const QString &error, UpdateAcknowledgement acknowledge)
{
    setPhase(Phase::failed);
    setStatusMessage(error);
    publish();
    if (acknowledge)
        acknowledge();
}

void AppUpdateController::downloadStarted(UpdateCancellation cancel)
{
    m_downloadCancel = std::move(cancel);
    m_receivedDownloadLength = 0;
    setPhase(Phase::downloading);
    setDownloadProgress(0.0);
    publish();
}

void AppUpdateController::expectedContentLength(quint64 bytes)
{
    m_expectedDownloadLength = bytes;
}

void AppUpdateController::dataReceived(quint64 bytes)
{
    // Saturates rather than wrapping round to a small figure.
    m_receivedDownloadLength = bytes > ~quint64(0) - m_receivedDownloadLength ? ~quint64(0)
                                                                               : m_receivedDownloadLength + bytes;
    // A length of 0 means unknown, which avoids dividing by zero and leaves the progress as it
    // was. 30 of 120 bytes gives 0.25, and more bytes than announced still gives 1.
    if (m_expectedDownloadLength != 0)
        setDownloadProgress(std::min(double(m_receivedDownloadLength) / double(m_expectedDownloadLength), 1.0));
    setPhase(Phase::downloading);
    publish();
}

void AppUpdateController::extractionStarted()
{
    setPhase(Phase::downloading);
    // The download's figure does not apply to unpacking, so progress is unmeasured until
    // extractionProgress() brings a fraction.
    setDownloadProgress(std::nullopt);
    setStatusMessage(preparingMessage);
    publish();
}

void AppUpdateController::extractionProgress(double fraction)
{
    setDownloadProgress(fraction);
    publish();
}

void AppUpdateController::readyToInstallAndRelaunch(UpdateChoiceReply reply)
{
    // Keeps the reply for restartToUpdate(), which asks the guard before using it.
    m_pendingChoice = std::move(reply);
    setDownloadProgress(1.0);
    setPhase(Phase::readyToRestart);
    setStatusMessage(downloadedMessage);
    publish();
}

void AppUpdateController::installing(bool applicationTerminated, UpdateAcknowledgement)
{
    setPhase(Phase::installing);
    // The guard is asked only while the application still runs; once it has terminated, the
    // message is the installing one.
    setStatusMessage(applicationTerminated || m_canInstall() ? installingMessage : busyMessage);
    publish();
}

void AppUpdateController::installedAndRelaunched(bool, UpdateAcknowledgement acknowledge)
{
    if (acknowledge)
        acknowledge();
}

void AppUpdateController::dismissInstallation()
{
    // The session is over, so its callbacks are dropped uncalled, before the phase is chosen.
    m_pendingChoice = {};
    m_downloadCancel = {};
    setDownloadProgress(std::nullopt);
    switch (m_phase) {
    case Phase::checking:
    case Phase::downloading:
    case Phase::installing:
        // These phases describe work that has just ended, so they fall back to a resting one.
        setPhase(feedConfigured() ? Phase::upToDate : Phase::notConfigured);
        break;
    case Phase::readyToRestart:
        // The downloaded update is gone with the session: offer it again
        // (a new check) instead of a restart button that would do nothing.
        setPhase(Phase::updateAvailable);
        setStatusMessage(QString());
        break;
    // updateAvailable and failed stay, with their messages, so a dismissal does not hide the news
    // or the error.
    default:
        break;
    }
    publish();
}

void AppUpdateController::bringIntoFocus()
{
    NavigationBus::shared().post(NavigationBus::Destination::updates);
}
