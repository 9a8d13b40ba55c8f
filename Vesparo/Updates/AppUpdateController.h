#pragma once

#include "Shell/ShellServices.h"
#include "Updates/UpdateBackend.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class PreferencesStore;

// The application's one contact with the update engine. It owns the
// engine's updater, stands for its user interface (receives its reports) and
// turns them into the small published state below, which the Updates pane and
// the home page's update banner show. It lets an update download only when
// the running program is a signed release, and installs (restarts) only while
// `canInstall` says nothing is in flight. With no https feed and public key
// configured it stays `notConfigured` and makes no updater (the Linux build
// always: see LinuxUpdateBackend).
//
// Published state (each a Q_PROPERTY whose NOTIFY signal is emitted after the
// value is stored; `changed()` follows every batch of changes of one call or
// report, so a view may listen to that alone):
//   phase                      see Phase
//   statusMessage              a sentence set by the controller; empty means
//                              "show the phase's own text"
//   releaseNotes               plain text of the found update's notes (may
//                              outlive the update; empty: no notes)
//   availableVersion           display version of the update found, if any
//   downloadProgress           0...1 (clamped, never NaN); none = not measurable
//   lastCheck                  time of the last completed check (UTC)
//   automaticChecksEnabled     mirror of the updater's automatic-check flag
//   automaticDownloadsEnabled  mirror of the updater's automatic-download flag
// For a banner: an update waits for the user when the phase is
// `updateAvailable` (offer "Download update" = checkForUpdates()) or
// `readyToRestart` (offer "Restart to update" = restartToUpdate(), which works
// while `hasPendingChoice()`).
//
// Also the installed version and build number of the program, read by the
// pages that show them.
//
// When the engine asks for its interface, "QuilvoShowUpdates" is posted on the
// navigation bus.
//
// Main thread only: calls, engine reports and signals. The engine is owned;
// the preferences store is borrowed and must outlive the controller.
class AppUpdateController : public QObject, public UpdateControl, private UpdateReports {
    Q_OBJECT
public:
    enum class Phase { notConfigured, upToDate, checking, updateAvailable, downloading, readyToRestart, installing, failed };
    Q_ENUM(Phase)

    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(QString releaseNotes READ releaseNotes NOTIFY releaseNotesChanged)
    Q_PROPERTY(std::optional<QString> availableVersion READ availableVersion NOTIFY availableVersionChanged)
    Q_PROPERTY(std::optional<double> downloadProgress READ downloadProgress NOTIFY downloadProgressChanged)
    Q_PROPERTY(std::optional<QDateTime> lastCheck READ lastCheck NOTIFY lastCheckChanged)
    Q_PROPERTY(bool automaticChecksEnabled READ automaticChecksEnabled NOTIFY automaticChecksEnabledChanged)
    Q_PROPERTY(bool automaticDownloadsEnabled READ automaticDownloadsEnabled NOTIFY automaticDownloadsEnabledChanged)

    // The preferences key of the update-notice flag (true once the user has
    // checked or opened the Updates page; nothing reads it yet).
    static inline const QString noticeKey = QStringLiteral("QuilvoHasSeenUpdateNotice");

    // Fixed sentences the controller sets as its message.
    static inline const QString localCopyMessage =
        QStringLiteral("This local copy can check for updates. Only a signed release can download and install them.");
    static inline const QString cannotInstallMessage =
        QStringLiteral("A newer signed release is available. This local copy cannot install it.");
    static inline const QString waitingMessage =
        QStringLiteral("A newer version is available. Download it when you are ready.");
    static inline const QString informationalMessage =
        QStringLiteral("This update is informational. Open the release notes or product site.");
    static inline const QString downloadedMessage =
        QStringLiteral("The update is downloaded. Restart Quilvo to install it.");
    static inline const QString preparingMessage = QStringLiteral("Preparing the update.");
    static inline const QString restartingMessage = QStringLiteral("Restarting to install the update.");
    static inline const QString installingMessage = QStringLiteral("Installing the update.");
    static inline const QString busyMessage =
        QStringLiteral("Finish dictation and save note changes before restarting to update.");

    using Clock = std::function<QDateTime()>;

    // `clock` gives "now" (default: the system's UTC time).
    AppUpdateController(std::unique_ptr<UpdateBackend> backend, PreferencesStore &preferences, Clock clock = {},
                        QObject *parent = nullptr);
    ~AppUpdateController() override;

    Phase phase() const { return m_phase; }
    QString statusMessage() const { return m_statusMessage; }
    QString releaseNotes() const { return m_releaseNotes; }
    std::optional<QString> availableVersion() const { return m_availableVersion; }
    std::optional<double> downloadProgress() const { return m_downloadProgress; }
    std::optional<QDateTime> lastCheck() const { return m_lastCheck; }
    bool automaticChecksEnabled() const { return m_automaticChecksEnabled; }
    bool automaticDownloadsEnabled() const { return m_automaticDownloadsEnabled; }

    // An update waits for the user's answer (download or restart).
    bool hasPendingChoice() const { return bool(m_pendingChoice); }
    bool hasUpdater() const { return m_updater != nullptr; }

    // UpdateControl: the guard (default: always true), then start once.
    void setCanInstall(std::function<bool()> canInstall) override;
    // Makes and starts the updater when the feed is configured; a second
    // call does nothing.
    void start() override;

    // "Check now" and "Download update": answers a waiting update with
    // install, otherwise starts a user-initiated check.
    void checkForUpdates();
    // Installs a downloaded update when the guard allows; otherwise only the
    // message changes. Nothing happens without a waiting update.
    void restartToUpdate();
    void setAutomaticDownloads(bool enabled);
    // The automatic-checks switch: the flag, the updater's flag, and a
    // background check when switched on.
    void setAutomaticChecks(bool enabled);
    // Stores the update-notice flag (the Updates page does on every showing).
    void markNoticeSeen();

    // The deployment configures an https feed and a public key (asked afresh).
    bool feedConfigured() const;
    // The running program is a signed release (asked afresh).
    bool isReleaseSigned() const;
    // The program's version ("0.0.0" when unknown) and build number (may be empty).
    QString installedVersion() const;
    QString buildVersion() const;

    // Release notes (HTML) as one plain line.
    static QString plainText(const QString &html);

signals:
    void phaseChanged(AppUpdateController::Phase phase);
    void statusMessageChanged(const QString &message);
    void releaseNotesChanged(const QString &notes);
    void availableVersionChanged(const std::optional<QString> &version);
    void downloadProgressChanged(const std::optional<double> &progress);
    void lastCheckChanged(const std::optional<QDateTime> &when);
    void automaticChecksEnabledChanged(bool enabled);
    void automaticDownloadsEnabledChanged(bool enabled);
    // After any of the above.
    void changed();

private:
    // UpdateReports
    void permissionRequested(std::function<void(bool, bool)> reply) override;
    void userInitiatedCheckStarted(UpdateCancellation cancel) override;
    void updateFound(const UpdateItem &item, UpdateStage stage, UpdateChoiceReply reply) override;
    void releaseNotesDownloaded(const QByteArray &data) override;
    void releaseNotesFailed(const QString &error) override;
    void noUpdateFound(const QString &error, UpdateAcknowledgement acknowledge) override;
    void updaterError(const QString &error, UpdateAcknowledgement acknowledge) override;
    void downloadStarted(UpdateCancellation cancel) override;
    void expectedContentLength(quint64 bytes) override;
    void dataReceived(quint64 bytes) override;
    void extractionStarted() override;
    void extractionProgress(double fraction) override;
    void readyToInstallAndRelaunch(UpdateChoiceReply reply) override;
    void installing(bool applicationTerminated, UpdateAcknowledgement retryTerminating) override;
    void installedAndRelaunched(bool relaunched, UpdateAcknowledgement acknowledge) override;
    void dismissInstallation() override;
    void bringIntoFocus() override;

    void remember(const UpdateItem &item);
    // Takes the waiting reply and answers it with install.
    void startPendingDownload();

    void setPhase(Phase phase);
    void setStatusMessage(const QString &message);
    void setReleaseNotes(const QString &notes);
    void setAvailableVersion(const std::optional<QString> &version);
    void setDownloadProgress(std::optional<double> progress);
    void setLastCheck(const std::optional<QDateTime> &when);
    void setAutomaticChecksEnabled(bool enabled);
    void setAutomaticDownloadsEnabled(bool enabled);
    void publish();

    std::unique_ptr<UpdateBackend> m_backend;
    PreferencesStore &m_preferences;
    Clock m_clock;

    Phase m_phase = Phase::upToDate;
    QString m_statusMessage;
    QString m_releaseNotes;
    std::optional<QString> m_availableVersion;
    std::optional<double> m_downloadProgress;
    std::optional<QDateTime> m_lastCheck;
    bool m_automaticChecksEnabled = true;
    bool m_automaticDownloadsEnabled = true;

    std::function<bool()> m_canInstall = [] { return true; };
    std::unique_ptr<Updater> m_updater;
    UpdateChoiceReply m_pendingChoice;
    UpdateCancellation m_downloadCancel;
    quint64 m_expectedDownloadLength = 0;
    quint64 m_receivedDownloadLength = 0;
    bool m_dirty = false;
};
