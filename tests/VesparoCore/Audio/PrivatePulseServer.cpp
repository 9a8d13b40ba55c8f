/*
 * Starts a PulseAudio daemon from a generated start-up script, with its socket, configuration,
 * home and log under one temporary folder. Each constructor step that fails stores a text in
 * m_failure and returns, and an empty m_failure is what counts as running. The constructor reports
 * success only after a probe built on clientEnvironment() has seen the null sink as default
 * output. exportToThisProcess() places the same two client variables in the process itself and
 * keeps their earlier values, which the destructor restores after it has stopped the daemon.
 */
#include "PrivatePulseServer.h"

#include "Platform/PactlAudioOutput.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace {

bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

} // namespace

PrivatePulseServer::PrivatePulseServer()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty()) {
        m_failure = QStringLiteral("pulseaudio is not installed");
        return;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty()) {
        m_failure = QStringLiteral("pactl is not installed");
        return;
    }
    const QString root = m_folder.path();
    const QString runtime = root + QStringLiteral("/runtime");
    // mkpath creates runtime and runtime/pulse in one go; the socket goes into the inner folder.
    // The outer one becomes XDG_RUNTIME_DIR, which has to be accessible to its owner alone, hence
    // mode 0700.
    if (!m_folder.isValid() || !QDir().mkpath(runtime + QStringLiteral("/pulse")) || !QDir().mkpath(root + "/home")
        || !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        m_failure = QStringLiteral("no temporary folder for the sound server");
        return;
    }
    // With -n the default script is not loaded, so these lines decide which modules the server
    // has. The sink must be loaded before set-default-sink can name it, and auth-anonymous=1 lets
    // clients in without a shared cookie.
    const QByteArray script = "load-module module-native-protocol-unix auth-anonymous=1 socket=" + runtime.toUtf8()
        + "/pulse/native\n"
          "load-module module-null-sink sink_name="
        + sinkName().toUtf8() + "\nset-default-sink " + sinkName().toUtf8() + "\n";
    if (!writeText(root + "/server.pa", script) || !writeText(root + "/client.conf", "autospawn = no\n")) {
        m_failure = QStringLiteral("cannot write the sound server's configuration");
        return;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root + "/home");
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + "/home/.config");
    environment.insert(QStringLiteral("PULSE_CLIENTCONFIG"), root + "/client.conf");
    // A bus address that leads nowhere: the server must not start a bus of its own.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), "unix:path=" + root + "/no-bus");
    // The environment is a copy of the caller's, so a PULSE_SERVER set there would otherwise be
    // handed on to the daemon.
    environment.remove(QStringLiteral("PULSE_SERVER"));
    m_server.setProcessEnvironment(environment);
    m_server.setWorkingDirectory(root);
    m_server.setProgram(program);
    // Staying in the foreground keeps the daemon a direct child, so that state() and terminate()
    // act on the server itself. An idle time of -1 stops it from exiting while no client is
    // connected.
    m_server.setArguments({QStringLiteral("-n"), QStringLiteral("-F"), root + "/server.pa",
                           QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                           QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                           QStringLiteral("--log-target=stderr")});
    m_server.setStandardInputFile(QProcess::nullDevice());
    m_server.setStandardOutputFile(root + "/server.log");
    m_server.setStandardErrorFile(root + "/server.log");
    m_server.start();
    // This only tells that the process was launched; the socket and the sink may not exist yet,
    // which is why the probe below polls.
    if (!m_server.waitForStarted(5000)) {
        m_failure = QStringLiteral("pulseaudio did not start: ") + m_server.errorString();
        return;
    }
    PactlAudioOutput probe(QString(), clientEnvironment());
    const QDeadlineTimer deadline(10000);
    // The sink becomes the default in the script's last line, so seeing it means the whole script
    // has run. A daemon that has died ends the wait at once instead of using up the 10 seconds.
    while (probe.defaultOutput() != sinkName()) {
        if (deadline.hasExpired() || m_server.state() == QProcess::NotRunning) {
            QFile log(root + "/server.log");
            log.open(QIODevice::ReadOnly);
            m_failure = QStringLiteral("pulseaudio did not come up: ") + QString::fromUtf8(log.readAll().right(600));
            return;
        }
        QThread::msleep(50);
    }
}

PrivatePulseServer::~PrivatePulseServer()
{
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        // The daemon gets 3 seconds to end after the polite request. After kill() the wait has no
        // limit, so the process is gone before its folder is removed.
        if (!m_server.waitForFinished(3000)) {
            m_server.kill();
            m_server.waitForFinished(-1);
        }
    }
    for (const SavedVariable &saved : m_saved) {
        // An empty optional means the variable was not set before, so it is removed rather than
        // left as an empty text.
        if (saved.value)
            qputenv(saved.name.constData(), *saved.value);
        else
            qunsetenv(saved.name.constData());
    }
}

// Needs only the folder's path, so the constructor can already use it for the probe while the
// server is still coming up.
QProcessEnvironment PrivatePulseServer::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), "unix:" + m_folder.path() + "/runtime/pulse/native");
    environment.insert(QStringLiteral("PULSE_CLIENTCONFIG"), m_folder.path() + "/client.conf");
    return environment;
}

void PrivatePulseServer::exportToThisProcess()
{
    const QProcessEnvironment client = clientEnvironment();
    for (const char *name : {"PULSE_SERVER", "PULSE_CLIENTCONFIG"}) {
        SavedVariable saved{name, std::nullopt};
        // qgetenv() gives an empty array both for an unset and for an empty variable; asking first
        // keeps the two apart for the restore.
        if (qEnvironmentVariableIsSet(name))
            saved.value = qgetenv(name);
        m_saved.append(saved);
        qputenv(name, client.value(QString::fromLatin1(name)).toUtf8());
    }
}
