#pragma once

#include <QObject>

#include <csignal>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>

// Turns process signals into a Qt signal on the watcher's thread (the main
// thread), so shutdown runs through the normal event loop. The signals are
// read on a thread of the watcher's own, which hands each one to the
// immediate handler first: something can act on a signal (the shutdown
// watchdog) even while the main thread does not answer.
class UnixSignalWatcher : public QObject {
    Q_OBJECT
public:
    // Takes the signals over and lets them through on the calling thread.
    explicit UnixSignalWatcher(std::initializer_list<int> signalNumbers, QObject *parent = nullptr);
    // Stops reading; signals that come later are dropped.
    ~UnixSignalWatcher() override;

    // Keeps the signals pending on the calling thread and on the threads it
    // starts from now on, until a watcher takes them: called first thing in
    // main(), a logout during start-up then ends the app cleanly once it is up.
    static void holdUntilWatched(std::initializer_list<int> signalNumbers);

    // Called on the reading thread for every signal, before signalReceived is
    // posted; an empty one drops the earlier handler.
    void setImmediateHandler(std::function<void(int signalNumber)> handler);

signals:
    void signalReceived(int signalNumber);

private:
    void readSignals();

    int m_stop[2] = {-1, -1};
    std::mutex m_handlerLock;
    std::function<void(int)> m_immediate;
    std::thread m_reader;
};
