#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// A PulseAudio server of this test alone, with a private socket in a
// temporary folder and a null sink ("quilvo_test_sink") as its default
// output, so nothing is heard. Nothing is autospawned. Stopped when the
// object goes away; variables it placed in this process's environment are
// put back.
class PrivatePulseServer {
public:
    PrivatePulseServer();
    ~PrivatePulseServer();
    PrivatePulseServer(const PrivatePulseServer &) = delete;
    PrivatePulseServer &operator=(const PrivatePulseServer &) = delete;

    bool isRunning() const { return m_failure.isEmpty(); }
    QString failure() const { return m_failure; }
    static QString sinkName() { return QStringLiteral("quilvo_test_sink"); }

    // What a client (pactl) needs to reach this server and nothing else.
    QProcessEnvironment clientEnvironment() const;
    // Points this process's own sound clients (Qt Multimedia) at the server;
    // must happen before they first connect.
    void exportToThisProcess();

private:
    struct SavedVariable {
        QByteArray name;
        std::optional<QByteArray> value;
    };

    QTemporaryDir m_folder;
    QProcess m_server;
    QString m_failure;
    QList<SavedVariable> m_saved;
};
