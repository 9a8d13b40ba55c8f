/*
 * Adapts the update controller to the interface the Home page reads. Each getter asks the
 * controller at the moment of the call, so nothing is cached here and `changed` is a prompt to
 * read again. The phase is mapped case by case between the two classes' enums, while the other
 * values pass straight through.
 */
#include "Updates/ControllerUpdateStatus.h"

#include "Updates/AppUpdateController.h"

ControllerUpdateStatus::ControllerUpdateStatus(AppUpdateController &controller, QObject *parent)
    : UpdateStatusSource(parent), m_controller(controller)
{
    // Signal to signal: no slot runs in between, and Qt drops the connection when either object is
    // destroyed.
    connect(&controller, &AppUpdateController::changed, this, &UpdateStatusSource::changed);
}

UpdateStatusSource::Phase ControllerUpdateStatus::phase() const
{
    switch (m_controller.phase()) {
    case AppUpdateController::Phase::notConfigured:
        return Phase::notConfigured;
    case AppUpdateController::Phase::upToDate:
        return Phase::upToDate;
    case AppUpdateController::Phase::checking:
        return Phase::checking;
    case AppUpdateController::Phase::updateAvailable:
        return Phase::updateAvailable;
    case AppUpdateController::Phase::downloading:
        return Phase::downloading;
    case AppUpdateController::Phase::readyToRestart:
        return Phase::readyToRestart;
    case AppUpdateController::Phase::installing:
        return Phase::installing;
    case AppUpdateController::Phase::failed:
        return Phase::failed;
    }
    // Reached when the value matches none of the cases above; a phase added to the controller
    // needs its own case or it shows as not configured.
    return Phase::notConfigured;
}

QString ControllerUpdateStatus::statusMessage() const
{
    return m_controller.statusMessage();
}

std::optional<QString> ControllerUpdateStatus::availableVersion() const
{
    return m_controller.availableVersion();
}

std::optional<double> ControllerUpdateStatus::downloadProgress() const
{
    return m_controller.downloadProgress();
}

void ControllerUpdateStatus::restartToUpdate()
{
    m_controller.restartToUpdate();
}

QString ControllerUpdateStatus::installedVersion() const
{
    return m_controller.installedVersion();
}

QString ControllerUpdateStatus::buildVersion() const
{
    return m_controller.buildVersion();
}
