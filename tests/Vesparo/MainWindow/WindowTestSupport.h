#pragma once

#include "../../VesparoCore/Coordinator/CoordinatorHarness.h"

#include "Home/UpdateStatusSource.h"
#include "MainWindow/MainWindowObjects.h"
#include "MainWindow/Readiness.h"

#include "Integration/PermissionCenter.h"
#include "Integration/RepeatingTimer.h"
#include "Platform/AppPaths.h"
#include "Platform/PermissionProbes.h"
#include "Recognition/ModelInstaller.h"
#include "Recognition/ModelManager.h"
#include "Stores/NoteStore.h"
#include "TextProcessing/PersonalDictionaryStore.h"

#include "ModelFileBodies.h"

#include <QDir>
#include <QFile>

// The shared objects of a main window on doubles: a coordinator on its
// doubles, real stores and settings in private folders, permissions from
// switchable probes and an update status the test sets.

class SwitchableProbes final : public PermissionProbes {
public:
    bool microphone = true;
    bool accessibility = true;
    bool inputMonitoring = true;
    int reads = 0;
    bool microphoneAvailable() override
    {
        ++reads;
        return microphone;
    }
    bool accessibilityEnabled() override { return accessibility; }
    bool inputMonitoringAvailable() override { return inputMonitoring; }
    void enableAccessibility() override {}
};

class StillTimer final : public RepeatingTimer {
public:
    void start(std::chrono::milliseconds, std::function<void()>) override { active = true; }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    bool active = false;
};

class FakeUpdateStatus final : public UpdateStatusSource {
public:
    Phase currentPhase = Phase::notConfigured;
    QString message;
    std::optional<QString> version;
    std::optional<double> fraction;
    QString build;
    int restarts = 0;

    Phase phase() const override { return currentPhase; }
    QString statusMessage() const override { return message; }
    std::optional<QString> availableVersion() const override { return version; }
    std::optional<double> downloadProgress() const override { return fraction; }
    void restartToUpdate() override { ++restarts; }
    QString buildVersion() const override { return build; }

    void set(Phase phase)
    {
        currentPhase = phase;
        emit changed();
    }
};

struct WindowRig : CoordinatorRig {
    SwitchableProbes *probes = nullptr;
    std::unique_ptr<PermissionCenter> permissions;
    PersonalDictionaryStore dictionary;
    NoteStore notes;
    SettingsModelSelection modelSelection{settings()};
    ModelInstaller installer{modelSelection};
    FakeUpdateStatus updates;

    WindowRig()
    {
        auto made = std::make_unique<SwitchableProbes>();
        probes = made.get();
        permissions = std::make_unique<PermissionCenter>(std::move(made), std::make_unique<StillTimer>());
    }

    MainWindowObjects objects()
    {
        return MainWindowObjects{
            .settings = settings(),
            .preferences = store,
            .dictionaryStore = dictionary,
            .historyStore = nullptr,
            .noteStore = &notes,
            .appStyleStore = nullptr,
            .permissionCenter = *permissions,
            .coordinator = c(),
            .authManager = nullptr,
            .modelInstaller = installer,
            .updates = updates,
        };
    }

    // Grants or withdraws the three permissions and reads them again.
    void grant(bool microphone, bool accessibility, bool inputMonitoring)
    {
        probes->microphone = microphone;
        probes->accessibility = accessibility;
        probes->inputMonitoring = inputMonitoring;
        permissions->refresh();
    }
    // Puts the starter model and the voice detection model, files of their
    // kinds, where the model manager looks for them.
    void installModel()
    {
        QDir().mkpath(AppPaths::modelsDirectory());
        QFile vad(AppPaths::modelsDirectory() + QLatin1Char('/') + ModelManager::vadModelFileName);
        ASSERT_TRUE(vad.open(QIODevice::WriteOnly));
        vad.write(ModelFileBodies::vadModelBody());
        QFile file(AppPaths::modelsDirectory() + QLatin1Char('/') + ModelInstaller::starterModelFileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ModelFileBodies::speechModelBody(1000));
    }
};
