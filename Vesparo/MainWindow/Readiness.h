#pragma once

#include "Recognition/ModelFileHealth.h"
#include "Recognition/SpeechModelSelection.h"

#include <QFileSystemWatcher>
#include <QObject>

#include <functional>
#include <optional>

class AppSettings;
class ModelInstaller;
class PermissionCenter;

// The model choice of the settings object, for a model manager made on the
// main thread and used there (the transcription thread has its own bridge).
class SettingsModelSelection final : public SpeechModelSelection {
public:
    explicit SettingsModelSelection(AppSettings &settings) : m_settings(settings) {}
    SpeechModel selectedModel() const override;
    void setSelectedModel(SpeechModel model) override;

private:
    AppSettings &m_settings;
};

// Whether dictation can work: the three permissions, then usable model
// files. Evaluated afresh on every read; the model check (file system) runs
// only when the permissions are all granted. `changed` tells the views to
// evaluate again: after a permission flag, the installer's phase, the model
// choice, the models folder or the load record changed, or when asked to
// (recheck). Main thread.
//
// Following the settings, the model files count only once a check off the
// main thread (ModelFileHealth) found them present, of their kind and not
// known to fail loading; until its first answer for the current files,
// their presence counts.
class Readiness : public QObject {
    Q_OBJECT
public:
    // Whether a model manager for the current settings finds a usable model.
    using ModelCheck = std::function<bool()>;

    Readiness(PermissionCenter &permissions, ModelCheck modelReady, QObject *parent = nullptr);
    // With a fresh model manager on the settings' model choice at each check;
    // follows the installer and the model choice.
    Readiness(PermissionCenter &permissions, AppSettings &settings, ModelInstaller &installer,
              QObject *parent = nullptr);

    bool isReady() const;
    // Every view evaluates again (a model may have been put in place by hand).
    void recheck() { emit changed(); }
    bool isModelReady() const { return m_modelReady(); }
    // The last check of the current model files, once there is one (only
    // when following the settings).
    std::optional<ModelFileHealth> modelHealth() const;
    PermissionCenter &permissions() const { return m_permissions; }

    static ModelCheck modelCheck(AppSettings &settings);

signals:
    void changed();

private:
    void watchModelsFolder();
    // The model and VAD paths of the current settings.
    std::pair<QString, QString> modelPaths() const;
    void checkModelHealth();

    PermissionCenter &m_permissions;
    ModelCheck m_modelReady;
    QFileSystemWatcher *m_modelsWatcher = nullptr;
    AppSettings *m_settings = nullptr;
    std::optional<ModelFileHealth> m_health;
    // Counts checks, so only the newest one's answer is kept.
    quint64 m_healthCheck = 0;
    bool m_publishingHealth = false;
};
