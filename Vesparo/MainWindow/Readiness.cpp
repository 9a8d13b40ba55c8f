#include "Readiness.h"

#include "Integration/PermissionCenter.h"
#include "Recognition/ModelInstaller.h"
#include "Recognition/ModelManager.h"
#include "Settings/AppSettings.h"

SpeechModel SettingsModelSelection::selectedModel() const
{
    return m_settings.selectedModel();
}

void SettingsModelSelection::setSelectedModel(SpeechModel model)
{
    m_settings.setSelectedModel(model);
}

Readiness::Readiness(PermissionCenter &permissions, ModelCheck modelReady, QObject *parent)
    : QObject(parent), m_permissions(permissions), m_modelReady(std::move(modelReady))
{
    connect(&permissions, &PermissionCenter::microphoneGrantedChanged, this, &Readiness::changed);
    connect(&permissions, &PermissionCenter::accessibilityGrantedChanged, this, &Readiness::changed);
    connect(&permissions, &PermissionCenter::inputMonitoringGrantedChanged, this, &Readiness::changed);
}

Readiness::Readiness(PermissionCenter &permissions, AppSettings &settings, ModelInstaller &installer,
                     QObject *parent)
    : Readiness(permissions, modelCheck(settings), parent)
{
    connect(&installer, &ModelInstaller::phaseChanged, this, &Readiness::changed);
    connect(&settings, &AppSettings::selectedModelChanged, this, &Readiness::changed);
}

Readiness::ModelCheck Readiness::modelCheck(AppSettings &settings)
{
    return [&settings] {
        const SettingsModelSelection selection(settings);
        return ModelManager(selection).isModelReady();
    };
}

bool Readiness::isReady() const
{
    return m_permissions.microphoneGranted() && m_permissions.accessibilityGranted()
        && m_permissions.inputMonitoringGranted() && m_modelReady();
}
