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
    explicit UnixSignalWatcher(std::initializer_list<int> signalNumbers, QObject *parent = nullptr);
    ~UnixSignalWatcher() override;

signals:
    void signalReceived(int signalNumber);

private:
    QSocketNotifier *m_notifier = nullptr;
};
