#pragma once

#include <QObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

// Whether the sound server offers audio inputs, asked so that the main thread
// never waits on the server. Qt Multimedia connects to PulseAudio the first
// time any thread asks for a device and holds every other asker until that
// connection is made or times out (30 s when the server is stopped). Here the
// first question is asked on a thread of this list's own, whose event loop
// also runs Qt's reconnection attempts; the main thread reads the devices only
// once it has been answered.
class AudioDeviceList : public QObject {
    Q_OBJECT
public:
    // Made on first use, on the main thread; lives as long as the program.
    static AudioDeviceList &shared();

    // Whether an input / a default input is offered; none while the sound
    // server has not answered the first question. The first call waits for
    // the answer up to firstWait, so a normal start sees it; later calls
    // never wait.
    std::optional<bool> hasInput();
    std::optional<bool> hasDefaultInput();

    static constexpr std::chrono::milliseconds firstWait{300};

    // The list was made and its first question is still unanswered: a thread
    // is held by the sound server, and so would Qt Multimedia's exit handler
    // be. Any thread; never makes the list.
    static bool isWaitingForSoundServer();

signals:
    // The first answer came, or the inputs changed since. Main thread.
    void changed();

private:
    AudioDeviceList();
    ~AudioDeviceList() override;
    bool isKnown();

    QThread m_thread;
    QObject *m_home = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_answered;
    bool m_known = false;
    bool m_waited = false;
};
