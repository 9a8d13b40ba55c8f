#pragma once

#include <QObject>
#include <csignal>
#include <initializer_list>

class QSocketNotifier;

// Turns process signals into a Qt signal on the main thread (self-pipe),
// so shutdown runs through the normal event loop.
class UnixSignalWatcher : public QObject {
    Q_OBJECT
public:
    // Takes the signals over and lets them through on the calling thread.
    explicit UnixSignalWatcher(std::initializer_list<int> signalNumbers, QObject *parent = nullptr);
    ~UnixSignalWatcher() override;

    // Keeps the signals pending on the calling thread and on the threads it
    // starts from now on, until a watcher takes them: called first thing in
    // main(), a logout during start-up then ends the app cleanly once it is up.
    static void holdUntilWatched(std::initializer_list<int> signalNumbers);

signals:
    void signalReceived(int signalNumber);

private:
    QSocketNotifier *m_notifier = nullptr;
};
