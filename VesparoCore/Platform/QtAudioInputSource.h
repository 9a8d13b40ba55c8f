#pragma once

#include "Platform/AudioInputSource.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ChildProcesses;

// The default input of the sound server (PulseAudio or PipeWire) through
// QAudioSource. Qt 6.4 takes the first input the server lists for its
// default, whatever the server's own default is, so the server is asked. The device is asked for 16 kHz mono 16-bit, which the sound
// server usually converts to; otherwise its own format is taken.
//
// The device is opened on a capture thread named "quilvo-capture", shared by
// all sources, and once open read on the thread of Qt's sound engine
// (SoundEngineThread), where a sound server that goes away cannot catch it in
// a read. Qt 6.4 waits for a new input stream without a time limit (also for
// good, when the stream fails while Qt waits for it), on the thread that
// opens it. So an open that has not finished within openLimit fails with
// SoundServerNotAnswering, and its thread is left to the sound server: it
// never delivers again, and the next open gets a new thread.
// Before each stream the server is asked for its inputs and its default one
// (pactl, within its 1 s time-out per question): a server that does not
// answer fails the open at once with SoundServerNotAnswering, an input that
// is gone (a server started again without it) with
// DictationError::microphoneDenied(). The programs a capture runs (those
// questions, and the reader of the server's events) end when it is stopped,
// and with the program.
//
// A change of the default input and a device that stops with an error (also
// a sound server that went away) are reported through Handlers::interrupted;
// the caller decides whether to restart.
class QtAudioInputSource : public AudioInputSource {
public:
    static constexpr std::chrono::milliseconds openLimit{3000};
    // How long stop() waits for a capture to hand over what the device still
    // holds and to close, also when it was asking the server (the question is
    // cut short). A capture still opening past its server check, where the
    // sound server may hold it for good, is not waited for at all: it has
    // captured nothing yet.
    static constexpr std::chrono::milliseconds closeWait{500};

    // What the sound server says of its inputs.
    struct ServerInputs {
        // The names of its sources; none when it could not tell.
        std::optional<QStringList> sources;
        // Its default input; empty when it could not tell (Qt's is taken).
        QByteArray defaultInput;
    };
    // Asked before each stream (on the capture thread) and when the inputs
    // change (on the engine's); may wait a bounded time. Programs it runs go
    // into `children`, which ends them when the capture is stopped; the check
    // then answers at once. Nothing: the server did not answer.
    using ServerCheck = std::function<std::optional<ServerInputs>(ChildProcesses &children)>;

    // Without a check, the server's own tool (pactl) is asked, when installed,
    // and its events are followed while a capture runs.
    explicit QtAudioInputSource(ServerCheck serverCheck = {});
    ~QtAudioInputSource() override;
    QtAudioInputSource(const QtAudioInputSource &) = delete;
    QtAudioInputSource &operator=(const QtAudioInputSource &) = delete;

    QFuture<AudioInputFormat> start(FormatChoice choice, Handlers handlers) override;
    QFuture<AudioInputFormat> restart() override;
    void stop() override;

    // A capture thread left behind still waits on the sound server; Qt
    // Multimedia's exit handler would then abort the program. Any thread.
    static bool isWaitingForSoundServer();

    // For tests: runs each time the server has answered a question that a
    // running capture asked, on its thread, before the capture acts on the
    // answer. Empty: none. Any thread.
    static void setServerAnsweredHook(std::function<void()> hook);

    class Capture;
    class CaptureHandle;

private:
    QFuture<AudioInputFormat> open();
    void retire();

    ServerCheck m_serverCheck;
    bool m_watchServer = false;
    FormatChoice m_choice = FormatChoice::preferSpeech;
    Handlers m_handlers;
    std::unique_ptr<CaptureHandle> m_current;
    // Counts the opens, so that an open limit only ends its own.
    quint64 m_serial = 0;
    // Runs the open limits on the thread that calls start().
    QObject m_timers;
};
