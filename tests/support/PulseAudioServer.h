#pragma once

#include "PipeSourceFeeder.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A private PulseAudio daemon for one test: its own HOME and runtime folder
// in a temporary folder, a socket nobody else uses, nothing autospawned. The
// default output is a null sink (cues go nowhere) and the default input a
// pipe source (16 kHz, mono, s16le) fed through the FIFO at fifoPath().
// The destructor stops the daemon, also when the test failed.
class PulseAudioServer {
public:
    // Whether the constructor waits until the daemon answers, or only starts
    // it, so that other parts of a session can start meanwhile.
    enum class Start { answering, inBackground };

    explicit PulseAudioServer(Start start = Start::answering);
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer &) = delete;
    PulseAudioServer &operator=(const PulseAudioServer &) = delete;

    bool isRunning() const { return m_failure.isEmpty(); }
    // Waits until the daemon started in the background answers (at once
    // when the constructor waited). False when it does not (see failure()).
    bool waitUntilReady();
    // Why the daemon could not be started.
    QString failure() const { return m_failure; }

    // The daemon's process id (a test may stop it to freeze the server).
    qint64 processId() const { return m_daemon.processId(); }
    // "unix:<folder>/pulse/native".
    QString serverAddress() const;
    QString fifoPath() const;
    // What a client process needs to reach this server and no other.
    QProcessEnvironment clientEnvironment() const;
    // Points this process's own sound clients (Qt's audio) at the server
    // until destruction. Call before the process first touches audio: the
    // sound library connects once.
    void useInThisProcess();

    // Waits until the daemon has ended (another process killed it).
    bool waitForEnd(int timeoutMs);
    // Kills the daemon if it still runs (as a crash) and starts a new one at
    // the same address, as a desktop's restart of the server does; without
    // the microphone, the new one has no input but the output's monitor.
    // With it, the FIFO is made anew: a feeder must open it again. False
    // when the new daemon does not answer.
    bool restart(bool withMicrophone);

private:
    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }
    void launch(bool withMicrophone, Start start = Start::answering);
    bool waitUntilAnswering(int timeoutMs, bool withMicrophone);

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_failure;
    bool m_withMicrophone = true;
    bool m_answered = false;
    struct Saved {
        const char *name;
        bool present;
        QByteArray value;
    };
    QList<Saved> m_savedEnvironment;
};
