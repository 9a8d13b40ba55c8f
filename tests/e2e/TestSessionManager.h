#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>

class QSocketNotifier;

// A desktop session manager (the X session management protocol over ICE),
// just enough to end a session the way a logout does: every client is asked
// to save itself for a shutdown, and is then told to die, whether it agreed
// or not (a forced logout). It listens on a private local socket; a program
// started with SESSION_MANAGER=address() connects to it. Runs on the test's
// event loop. One at a time per process.
class TestSessionManager {
public:
    TestSessionManager();
    ~TestSessionManager();
    TestSessionManager(const TestSessionManager &) = delete;
    TestSessionManager &operator=(const TestSessionManager &) = delete;

    // Empty when it listens; else why not.
    QString failure() const { return m_failure; }
    // The value of SESSION_MANAGER for the clients.
    QString address() const { return m_address; }

    // Clients registered and still connected.
    int clientCount() const;
    // Save-yourself answers received since the last endSession(): true for
    // "done", false for a cancelled shutdown.
    QList<bool> answers() const { return m_answers; }

    // Asks every client to save itself for a shutdown (no interaction with
    // the user), waits up to `answerTime` for their answers, then tells them
    // to die. Runs the event loop meanwhile.
    void endSession(std::chrono::milliseconds answerTime);

    struct Client;

private:
    friend struct TestSessionManagerCallbacks;
    void accept(int listener);
    void watch(Client &client);
    void forget(Client *client);

    QString m_failure;
    QString m_address;
    int m_listenCount = 0;
    void *m_listeners = nullptr; // IceListenObj *
    QList<QSocketNotifier *> m_listenNotifiers;
    QList<Client *> m_clients;
    QList<bool> m_answers;
};
