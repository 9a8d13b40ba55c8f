#pragma once

#include "Platform/AudioInputSource.h"

#include <QThread>

// The default input of the sound server (PulseAudio or PipeWire) through
// QAudioSource, on a capture thread named "quilvo-capture" that lives as long
// as this object. The device is asked for 16 kHz mono 16-bit, which the sound
// server usually converts to; otherwise its own format is taken.
//
// A change of the default input and a device that stops with an error are
// reported through Handlers::interrupted; the caller decides whether to
// restart.
class QtAudioInputSource : public AudioInputSource {
public:
    QtAudioInputSource();
    ~QtAudioInputSource() override;
    QtAudioInputSource(const QtAudioInputSource &) = delete;
    QtAudioInputSource &operator=(const QtAudioInputSource &) = delete;

    QFuture<AudioInputFormat> start(FormatChoice choice, Handlers handlers) override;
    QFuture<AudioInputFormat> restart() override;
    void stop() override;

    class Capture;

private:
    QThread m_thread;
    Capture *m_capture = nullptr;
};
