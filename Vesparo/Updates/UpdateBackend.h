#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

// What the update controller needs of a software-update engine: one updater
// that checks a feed, downloads, verifies, extracts and installs, and that
// shows nothing itself but reports every step to a receiver (UpdateReports).
// The engine does all the checking of what it downloads (feed signature,
// update signature against the deployment's public key) before it reports a
// download as ready; the controller only relays the user's choices.
//
// Everything is called and reported on the main thread.

// The answer to a found or downloaded update.
enum class UpdateChoice { skip, install, dismiss };

// How far a found update has come.
enum class UpdateStage { notDownloaded, downloaded, installing };

// A release the feed offers.
struct UpdateItem {
    QString displayVersion;
    // Usually HTML; none when the feed gives no description.
    std::optional<QString> itemDescription;
    // A release that only points at its notes and cannot be installed.
    bool informationOnly = false;
};

// Reply handlers the engine passes with its reports. Each is called at most
// once; dropping one uncalled is allowed.
using UpdateChoiceReply = std::function<void(UpdateChoice)>;
using UpdateAcknowledgement = std::function<void()>;
using UpdateCancellation = std::function<void()>;

// The reports an updater sends to the object that stands for its user
// interface, in the order a session runs.
class UpdateReports {
public:
    virtual ~UpdateReports() = default;

    // May the updater check by itself? The reply takes (automatic checks,
    // send the system profile).
    virtual void permissionRequested(std::function<void(bool automaticChecks, bool sendSystemProfile)> reply) = 0;
    virtual void userInitiatedCheckStarted(UpdateCancellation cancel) = 0;
    virtual void updateFound(const UpdateItem &item, UpdateStage stage, UpdateChoiceReply reply) = 0;
    virtual void releaseNotesDownloaded(const QByteArray &data) = 0;
    virtual void releaseNotesFailed(const QString &error) = 0;
    virtual void noUpdateFound(const QString &error, UpdateAcknowledgement acknowledge) = 0;
    virtual void updaterError(const QString &error, UpdateAcknowledgement acknowledge) = 0;
    virtual void downloadStarted(UpdateCancellation cancel) = 0;
    virtual void expectedContentLength(quint64 bytes) = 0;
    virtual void dataReceived(quint64 bytes) = 0;
    virtual void extractionStarted() = 0;
    virtual void extractionProgress(double fraction) = 0;
    virtual void readyToInstallAndRelaunch(UpdateChoiceReply reply) = 0;
    virtual void installing(bool applicationTerminated, UpdateAcknowledgement retryTerminating) = 0;
    virtual void installedAndRelaunched(bool relaunched, UpdateAcknowledgement acknowledge) = 0;
    // The engine ends its session (after a choice, an error or a dismissal).
    virtual void dismissInstallation() = 0;
    // The engine wants its interface in front.
    virtual void bringIntoFocus() = 0;
};

// One updater of the engine. Made once; lives as long as the controller.
class Updater {
public:
    virtual ~Updater() = default;

    // Starts the engine; the error's description when it cannot.
    virtual std::optional<QString> start() = 0;

    virtual bool automaticallyChecks() const = 0;
    virtual void setAutomaticallyChecks(bool enabled) = 0;
    virtual bool automaticallyDownloads() const = 0;
    virtual void setAutomaticallyDownloads(bool enabled) = 0;
    virtual void setSendsSystemProfile(bool enabled) = 0;
    // None when this installation has never checked.
    virtual std::optional<QDateTime> lastCheckDate() const = 0;

    virtual void checkForUpdates() = 0;
    virtual void checkInBackground() = 0;
};

// The engine and the running program's own facts.
class UpdateBackend {
public:
    virtual ~UpdateBackend() = default;

    // The deployment's values, as stored (a missing one is an invalid
    // variant; a value of another type than a string counts as missing).
    virtual QVariant feedAddress() const = 0;
    virtual QVariant publicKey() const = 0;
    virtual QVariant shortVersion() const = 0;
    virtual QVariant buildVersion() const = 0;

    // Whether the running program carries the publisher's release signature.
    // Asked afresh every time.
    virtual bool isReleaseSigned() const = 0;

    // Makes the updater that reports to `reports`; called at most once.
    virtual std::unique_ptr<Updater> makeUpdater(UpdateReports &reports) = 0;
};
