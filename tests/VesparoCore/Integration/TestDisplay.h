#pragma once

#include "SessionBus.h"

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>

// An X display of its own: Xvfb on a free display number (it picks one
// itself), reachable only with a private cookie, and openbox managing its
// windows, both stopped when the object goes.
class TestDisplay {
public:
    explicit TestDisplay(const QProcessEnvironment &environment);

    bool isRunning() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    const QString &display() const { return m_display; }
    // The given environment with DISPLAY and XAUTHORITY for this display.
    QProcessEnvironment environment(QProcessEnvironment base) const;

private:
    bool addCookie(const QString &display);

    QTemporaryDir m_dir;
    QString m_cookie;
    QString m_error;
    QString m_display;
    DaemonProcess m_server;
    DaemonProcess m_windowManager;
};

// A helper program that answers one JSON line per JSON command line.
class JsonProcess {
public:
    bool start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment);
    // The first line the program printed by itself (its "ready" line).
    QJsonObject waitForReady(int timeoutMs = 10000);
    QJsonObject send(const QJsonObject &command, int timeoutMs = 15000);
    void stop() { m_process.stop(); }
    bool isRunning() const { return m_process.isRunning(); }
    QByteArray errors() { return m_process.errors(); }

private:
    DaemonProcess m_process;
};
