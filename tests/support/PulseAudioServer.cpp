#include "PulseAudioServer.h"

#include "SessionBus.h"

#include "ProgramRunner.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <chrono>

PulseAudioServer::PulseAudioServer(Start start)
    : m_dir(QDir::tempPath() + QStringLiteral("/quilvo-pulse-XXXXXX"))
{
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty()) {
        m_failure = QStringLiteral("pulseaudio or pactl is not installed (Scripts/install-deps)");
        return;
    }
    if (!m_dir.isValid()) {
        m_failure = QStringLiteral("no temporary folder");
        return;
    }
    QDir().mkpath(path(QStringLiteral("home")));
    QDir().mkpath(path(QStringLiteral("run/pulse")));
    QFile::setPermissions(path(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                           | QFileDevice::ExeOwner);
    QFile client(path(QStringLiteral("client.conf")));
    if (!client.open(QIODevice::WriteOnly)) {
        m_failure = QStringLiteral("could not write the daemon's configuration");
        return;
    }
    client.write("autospawn = no\n");
    client.close();
    launch(true, start);
}

void PulseAudioServer::launch(bool withMicrophone, Start start)
{
    m_failure.clear();
    m_answered = false;
    m_withMicrophone = withMicrophone;
    QFile script(path(QStringLiteral("daemon.pa")));
    if (!script.open(QIODevice::WriteOnly)) {
        m_failure = QStringLiteral("could not write the daemon's configuration");
        return;
    }
    script.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                                "load-module module-null-sink sink_name=quilvo_test_speakers\n"
                                "set-default-sink quilvo_test_speakers\n")
                     .arg(path(QStringLiteral("run/pulse/native")))
                     .toLocal8Bit());
    if (withMicrophone) {
        script.write(QStringLiteral("load-module module-pipe-source source_name=quilvo_test_microphone file=%1 "
                                    "format=s16le rate=16000 channels=1\n"
                                    "set-default-source quilvo_test_microphone\n")
                         .arg(fifoPath())
                         .toLocal8Bit());
    }
    script.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("home/.config")));
    environment.remove(QStringLiteral("PULSE_SERVER"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), noSessionBusAddress());
    m_daemon.setProcessEnvironment(environment);
    m_daemon.setProcessChannelMode(QProcess::MergedChannels);
    m_daemon.start(QStandardPaths::findExecutable(QStringLiteral("pulseaudio")),
                   {QStringLiteral("-n"), QStringLiteral("-F"), path(QStringLiteral("daemon.pa")),
                    QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                    QStringLiteral("--log-target=stderr")});
    if (!m_daemon.waitForStarted(5000)) {
        m_failure = QStringLiteral("pulseaudio did not start: ") + m_daemon.errorString();
        return;
    }
    if (start == Start::answering)
        waitUntilReady();
}

bool PulseAudioServer::waitUntilReady()
{
    if (!m_failure.isEmpty() || m_answered)
        return m_failure.isEmpty();
    if (!waitUntilAnswering(10000, m_withMicrophone)) {
        m_failure = QStringLiteral("pulseaudio did not answer: ")
            + QString::fromLocal8Bit(m_daemon.readAll()).trimmed().right(800);
        return false;
    }
    m_answered = true;
    return true;
}

bool PulseAudioServer::waitForEnd(int timeoutMs)
{
    return m_daemon.state() == QProcess::NotRunning || m_daemon.waitForFinished(timeoutMs);
}

bool PulseAudioServer::restart(bool withMicrophone)
{
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }
    // A daemon that died leaves its socket and its FIFO behind; a pipe
    // source does not take a FIFO that is there already.
    QFile::remove(path(QStringLiteral("run/pulse/native")));
    if (withMicrophone)
        QFile::remove(fifoPath());
    launch(withMicrophone);
    return isRunning();
}

PulseAudioServer::~PulseAudioServer()
{
    for (const Saved &saved : std::as_const(m_savedEnvironment)) {
        if (saved.present)
            qputenv(saved.name, saved.value);
        else
            qunsetenv(saved.name);
    }
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
    }
}

QString PulseAudioServer::serverAddress() const
{
    return QStringLiteral("unix:") + path(QStringLiteral("run/pulse/native"));
}

QString PulseAudioServer::fifoPath() const
{
    return path(QStringLiteral("microphone.fifo"));
}

QProcessEnvironment PulseAudioServer::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), serverAddress());
    environment.insert(QStringLiteral("PULSE_CLIENTCONFIG"), path(QStringLiteral("client.conf")));
    return environment;
}

void PulseAudioServer::useInThisProcess()
{
    const std::pair<const char *, QString> variables[] = {
        {"PULSE_SERVER", serverAddress()},
        {"PULSE_CLIENTCONFIG", path(QStringLiteral("client.conf"))},
    };
    for (const auto &[name, value] : variables) {
        m_savedEnvironment.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        qputenv(name, value.toLocal8Bit());
    }
}

bool PulseAudioServer::waitUntilAnswering(int timeoutMs, bool withMicrophone)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (m_daemon.state() == QProcess::NotRunning)
            return false;
        QProcess probe;
        probe.setProcessEnvironment(clientEnvironment());
        probe.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
        if (probe.waitForFinished(3000) && probe.exitCode() == 0
            && (!withMicrophone || probe.readAllStandardOutput().contains("quilvo_test_microphone")))
            return true;
        QThread::msleep(50);
    }
    return false;
}
