#pragma once

#include "Recognition/SpeechModelSelection.h"

#include <QFileSystemWatcher>
#include <QObject>

#include <functional>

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

// Whether dictation can work: the three permissions, then a usable speech
// model. Evaluated afresh on every read; the model check (file system) runs
// only when the permissions are all granted. `changed` tells the views to
// evaluate again: after a permission flag, the installer's phase, the model
// choice or the models folder changed, or when asked to (recheck). Main
// thread.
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
    PermissionCenter &permissions() const { return m_permissions; }

    static ModelCheck modelCheck(AppSettings &settings);

signals:
    void changed();

private:
    void watchModelsFolder();

    PermissionCenter &m_permissions;
    ModelCheck m_modelReady;
    QFileSystemWatcher *m_modelsWatcher = nullptr;
};
