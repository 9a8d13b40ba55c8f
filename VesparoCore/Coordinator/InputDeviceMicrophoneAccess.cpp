#include "Coordinator/InputDeviceMicrophoneAccess.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QFuture>

bool InputDeviceMicrophoneAccess::isAuthorized() const
{
    return !QMediaDevices::audioInputs().isEmpty();
}

QFuture<bool> InputDeviceMicrophoneAccess::requestAccess()
{
    return QtFuture::makeReadyFuture(isAuthorized());
}
