#include "Readiness.h"

#include "Integration/PermissionCenter.h"
#include "Platform/AppPaths.h"
#include "Recognition/ModelInstaller.h"
#include "Recognition/ModelLoadRecord.h"
#include "Recognition/ModelManager.h"
#include "Settings/AppSettings.h"
#include "Common/BackgroundWork.h"

#include <QFileInfo>
#include <QPointer>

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
    m_settings = &settings;
    const ModelCheck present = m_modelReady;
    m_modelReady = [this, present] {
        if (m_health && std::pair(m_health->speechModel, m_health->vadModel) == modelPaths())
            return m_health->isUsable();
        return present();
    };
    // Every reason to evaluate again is a reason to look at the files again.
    connect(this, &Readiness::changed, this, &Readiness::checkModelHealth);
    connect(&ModelLoadRecord::shared(), &ModelLoadRecord::changed, this, &Readiness::changed);
    connect(&installer, &ModelInstaller::phaseChanged, this, &Readiness::changed);
    connect(&settings, &AppSettings::selectedModelChanged, this, &Readiness::changed);
    // A model copied in by hand (or removed) tells nobody else.
    m_modelsWatcher = new QFileSystemWatcher(this);
    connect(m_modelsWatcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString &path) {
        const QString models = AppPaths::modelsDirectory();
        const bool wasWatched = m_modelsWatcher->directories().contains(models);
        watchModelsFolder();
        // Other entries of the folders above (the database's files) are no news.
        if (path == models || wasWatched != m_modelsWatcher->directories().contains(models))
            emit changed();
    });
    watchModelsFolder();
    checkModelHealth();
}

std::optional<ModelFileHealth> Readiness::modelHealth() const
{
    if (m_health && std::pair(m_health->speechModel, m_health->vadModel) == modelPaths())
        return m_health;
    return std::nullopt;
}

std::pair<QString, QString> Readiness::modelPaths() const
{
    if (!m_settings)
        return {};
    const SettingsModelSelection selection(*m_settings);
    const ModelManager manager(selection);
    return {manager.activeModelURL(), manager.vadModelURL()};
}

void Readiness::checkModelHealth()
{
    if (!m_settings || m_publishingHealth)
        return;
    const auto [speech, vad] = modelPaths();
    const quint64 check = ++m_healthCheck;
    ModelLoadRecord *record = &ModelLoadRecord::shared();
    QPointer<Readiness> self(this);
    BackgroundWork::run([speech, vad, record] { return ModelFileHealth::check(speech, vad, *record); })
        .then(this, [self, check](const ModelFileHealth &health) {
            if (!self || check != self->m_healthCheck || self->m_health == health)
                return;
            self->m_health = health;
            // The views evaluate again; that needs no new look at the files.
            self->m_publishingHealth = true;
            emit self->changed();
            self->m_publishingHealth = false;
        });
}

void Readiness::watchModelsFolder()
{
    // The models folder, and the nearest folder above it that exists, to
    // see the models folder appear (again).
    const QString models = AppPaths::modelsDirectory();
    QStringList wanted;
    if (QFileInfo(models).isDir())
        wanted << models;
    QString above = QFileInfo(models).path();
    while (!QFileInfo(above).isDir() && QFileInfo(above).path() != above)
        above = QFileInfo(above).path();
    wanted << above;
    for (const QString &watched : m_modelsWatcher->directories()) {
        if (!wanted.contains(watched))
            m_modelsWatcher->removePath(watched);
    }
    for (const QString &folder : std::as_const(wanted)) {
        if (!m_modelsWatcher->directories().contains(folder))
            m_modelsWatcher->addPath(folder);
    }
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
