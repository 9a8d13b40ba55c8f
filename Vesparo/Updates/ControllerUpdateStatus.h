#pragma once

#include "Home/UpdateStatusSource.h"

class AppUpdateController;

// The Home page's view of the update controller: its phase, message, version,
// progress and restart, passed through; `changed` follows the controller's.
// The controller must outlive this object. Main thread.
class ControllerUpdateStatus final : public UpdateStatusSource {
    Q_OBJECT
public:
    explicit ControllerUpdateStatus(AppUpdateController &controller, QObject *parent = nullptr);

    Phase phase() const override;
    QString statusMessage() const override;
    std::optional<QString> availableVersion() const override;
    std::optional<double> downloadProgress() const override;
    void restartToUpdate() override;
    QString installedVersion() const override;
    QString buildVersion() const override;

private:
    AppUpdateController &m_controller;
};
