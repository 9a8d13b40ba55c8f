#pragma once

#include "Localization/AppInterfaceLanguage.h"
#include "Recognition/ModelInstaller.h"

#include <QList>
#include <QString>

#include <optional>

// The setup steps card for one state of the permissions and the model: four
// numbered steps (microphone, accessibility, input monitoring, speech model),
// the notes under them and whether test dictation may start. Where the
// desktop portals grant the shortcut and the keys (Wayland), a step for the
// keys comes before the model's.
struct SetupStepsContent {
    enum class Action {
        requestMicrophone,
        openAccessibility,
        requestInputMonitoring,
        requestKeyboardControl,
        retryModelDownload,
        // Replaces a model file that is there but does not load.
        redownloadModel
    };

    struct Input {
        bool microphoneGranted = false;
        bool accessibilityGranted = false;
        bool inputMonitoringGranted = false;
        bool desktopPortals = false;
        // The desktop bound the dictation shortcut without a key (it took no
        // lone modifier): the user gives it one in the desktop's settings.
        bool desktopShortcutNeedsKey = false;
        bool keyboardControlGranted = false;
        bool modelReady = false;
        // What is wrong with the model files, once a check found it (a
        // damaged file, or the voice detection model missing).
        std::optional<QString> modelProblem;
        bool modelDamaged = false;
        // The file is there but cannot be read: no download is offered,
        // since the file is not what is wrong.
        bool modelUnreadable = false;
        ModelInstaller::Phase installerPhase = ModelInstaller::Phase::idle;
        QString installerStatusText;
        AppInterfaceLanguage language;
    };

    struct Step {
        int number = 0;
        QString title;
        // "Done" when done, else what is missing.
        QString detail;
        bool done = false;
        // Offered only while the step is not done.
        std::optional<QString> actionTitle;
        std::optional<Action> action;
    };

    QString title;
    QString subtitle;
    QList<Step> steps;
    // "A starter model is included…".
    std::optional<QString> starterNote;
    // How to re-allow the permissions after a reinstall.
    std::optional<QString> reinstallHint;
    bool testDictationEnabled = false;

    static SetupStepsContent make(const Input &input);
};
