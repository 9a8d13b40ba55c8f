#pragma once

#include <QObject>
#include <QString>

#include <optional>

// What the Home page reads of the update controller: the phase of the update
// on offer, its status line, version and download progress, the restart
// request, and the versions of the running build. The update controller
// serves it; NullUpdateStatus stands in until it does. `changed` after any
// value changed. Main thread.
class UpdateStatusSource : public QObject {
    Q_OBJECT
public:
    enum class Phase { notConfigured, upToDate, checking, updateAvailable, downloading, readyToRestart, installing, failed };
    Q_ENUM(Phase)

    using QObject::QObject;
    ~UpdateStatusSource() override = default;

    virtual Phase phase() const = 0;
    virtual QString statusMessage() const = 0;
    virtual std::optional<QString> availableVersion() const = 0;
    // 0 to 1 while the download's size is known.
    virtual std::optional<double> downloadProgress() const = 0;
    // Installs a downloaded update unless a take or unsaved notes block it
    // (then the status message says so).
    virtual void restartToUpdate() = 0;

    // The application's version ("0.3.0" when it has none) and build number
    // (empty when none).
    virtual QString installedVersion() const;
    virtual QString buildVersion() const { return {}; }

signals:
    void changed();
};

// No update machinery: nothing to offer, ever.
class NullUpdateStatus final : public UpdateStatusSource {
    Q_OBJECT
public:
    using UpdateStatusSource::UpdateStatusSource;
    Phase phase() const override { return Phase::notConfigured; }
    QString statusMessage() const override { return {}; }
    std::optional<QString> availableVersion() const override { return std::nullopt; }
    std::optional<double> downloadProgress() const override { return std::nullopt; }
    void restartToUpdate() override {}
};
