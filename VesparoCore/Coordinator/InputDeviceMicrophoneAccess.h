#pragma once

#include "Coordinator/CoordinatorServices.h"

// Microphone access on Linux: there is no per-application grant, so access
// means that the sound server offers at least one input device. Main thread.
class InputDeviceMicrophoneAccess : public MicrophoneAccess {
public:
    bool isAuthorized() const override;
    // Looks again; finishes at once.
    QFuture<bool> requestAccess() override;
};
