#include "Coordinator/InputDeviceMicrophoneAccess.h"

#include "Common/DictationError.h"
#include "Platform/AudioDeviceList.h"

#include <QFuture>
#include <QPromise>
#include <QTimer>

#include <memory>

namespace {
// How long a take waits for a sound server that has not answered yet.
constexpr int serverWaitMs = 2000;
} // namespace

bool InputDeviceMicrophoneAccess::isAuthorized() const
{
    return AudioDeviceList::shared().hasInput().value_or(false);
}

QFuture<bool> InputDeviceMicrophoneAccess::requestAccess()
{
    AudioDeviceList &devices = AudioDeviceList::shared();
    if (const std::optional<bool> known = devices.hasInput())
        return QtFuture::makeReadyFuture(*known);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    // Answered once: by the server's first answer or when the wait is over.
    auto *watch = new QObject(&devices);
    const auto answer = [promise, watch, &devices](bool late) {
        if (promise->future().isFinished())
            return;
        const std::optional<bool> known = devices.hasInput();
        if (known)
            promise->addResult(*known);
        else if (late)
            promise->setException(std::make_exception_ptr(SoundServerNotAnswering()));
        else
            return;
        promise->finish();
        watch->deleteLater();
    };
    QObject::connect(&devices, &AudioDeviceList::changed, watch, [answer] { answer(false); });
    QTimer::singleShot(serverWaitMs, watch, [answer] { answer(true); });
    return promise->future();
}
