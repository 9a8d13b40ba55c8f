#pragma once

#include "Shell/ShellServices.h"

#include "Overlays/RecordingHUDController.h"

// The shell's HUD: the floating Listening pill. Main thread.
class OverlayRecordingHud final : public RecordingHud {
public:
    explicit OverlayRecordingHud(AppSettings &settings) : m_controller(settings) {}

    void update(const DictationStatus &status, double audioLevel, double duration, const QString &completionMessage,
                DictationTakeMode mode, const QString &targetApp) override
    {
        m_controller.update(status, audioLevel, duration, completionMessage, mode, targetApp);
    }
    void refreshVisibility() override { m_controller.refreshVisibility(); }
    void setOnPhrase(std::function<void(const QString &)> callback) override
    {
        m_controller.setOnPhrase(std::move(callback));
    }
    void setOnCycleTranslator(std::function<void()> callback) override
    {
        m_controller.setOnCycleTranslator(std::move(callback));
    }

private:
    RecordingHUDController m_controller;
};
