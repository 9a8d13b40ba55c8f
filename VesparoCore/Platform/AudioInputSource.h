#pragma once

#include "Platform/AudioInputFormat.h"

#include <QFuture>
#include <QString>

#include <functional>

// The microphone as the recorder sees it: the default input device, opened
// on a capture thread of its own, delivering buffers until stopped.
// QtAudioInputSource is the real one; SyntheticAudioSource feeds tests.
//
// start(), restart() and stop() are called from one thread (the main
// thread), which they never hold for long. Handlers run on other threads,
// never after stop() returned.
class AudioInputSource {
public:
    enum class FormatChoice {
        // 16 kHz mono 16-bit when the device offers it, else its own format.
        preferSpeech,
        // 16 kHz mono 16-bit or nothing.
        requireSpeech,
    };

    enum class Interruption {
        // The default input is now another device.
        deviceChanged,
        // The device stopped delivering with an error.
        sourceError,
    };

    struct Handlers {
        // Every buffer, in order, on the capture thread. Must return quickly.
        std::function<void(AudioInputBuffer buffer)> buffer;
        // The capture needs a restart; any thread. `detail` is for the log.
        std::function<void(Interruption kind, const QString &detail)> interrupted;
    };

    virtual ~AudioInputSource() = default;

    // Opens the current default input and starts delivering to `handlers`.
    // The future finishes (on any thread) with the format the buffers will
    // have, or fails: with SoundServerNotAnswering when the sound server
    // does not answer within the source's bound, with
    // DictationError::microphoneDenied() when there is no input, else with
    // SystemError. A running capture is stopped first.
    virtual QFuture<AudioInputFormat> start(FormatChoice choice, Handlers handlers) = 0;

    // Closes the device and opens the current default input again with the
    // same choice and handlers. Fails like start(); then nothing is delivered.
    virtual QFuture<AudioInputFormat> restart() = 0;

    // Stops delivering and closes the device, after what it holds was
    // delivered; waits for that a bounded time. Afterwards no handler runs.
    virtual void stop() = 0;
};
