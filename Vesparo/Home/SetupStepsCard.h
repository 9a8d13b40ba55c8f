#pragma once

#include "Home/SetupStepsContent.h"
#include "MainWindow/WindowWidgets.h"

#include <functional>

class AppSettings;
class MainWindowState;
class ModelInstaller;
class ModelIntegrityCheck;
class PermissionCenter;
class QPushButton;
class QVBoxLayout;
class Readiness;

// The Home setup steps: the model download card, the four numbered steps
// with the action that completes each missing one, test dictation and a
// status refresh. Redrawn whenever a permission, the installer or the model
// choice changes. Runs the model integrity check each time it is shown.
// Needs the settings, the readiness rule (with its permission centre), the
// installer, the window's integrity check and state, and the in-window
// dictation toggle.
class SetupStepsCard : public TintedPanel {
    Q_OBJECT
public:
    SetupStepsCard(AppSettings &settings, Readiness &readiness, ModelInstaller &installer,
                   ModelIntegrityCheck &integrity, MainWindowState &state, std::function<void()> testDictation,
                   QWidget *parent = nullptr);

    SetupStepsContent content() const;
    void run(SetupStepsContent::Action action);
    // Permissions read again, the model checked again, the copy mark cleared.
    void refreshStatus();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    AppSettings &m_settings;
    Readiness &m_readiness;
    ModelInstaller &m_installer;
    ModelIntegrityCheck &m_integrity;
    MainWindowState &m_state;
    std::function<void()> m_testDictation;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QVBoxLayout *m_steps = nullptr;
    QWidget *m_stepsBox = nullptr;
    QLabel *m_starterNote = nullptr;
    QPushButton *m_testButton = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QWidget *m_hint = nullptr;
    QLabel *m_hintText = nullptr;
};
