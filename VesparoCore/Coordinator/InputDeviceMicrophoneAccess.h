#pragma once

#include "Coordinator/CoordinatorServices.h"

// Microphone access on Linux: there is no per-application grant, so access
// means that the sound server offers at least one input device. Main thread.
// A sound server that has not answered since the program started is waited
// for a moment; then the request fails with a SystemError that says so.
class InputDeviceMicrophoneAccess : public MicrophoneAccess {
public:
    bool isAuthorized() const override;
    // Looks again; finishes at once once the sound server has answered.
    QFuture<bool> requestAccess() override;
};
