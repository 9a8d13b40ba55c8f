#include "TestDisplay.h"

#include "ProgramRunner.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QThread>

TestDisplay::TestDisplay(const QProcessEnvironment &environment)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for the display");
        return;
    }
    for (int i = 0; i < 4; ++i)
        m_cookie += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    // The server takes every cookie of the file; clients look theirs up by
    // display number, added once the server has chosen one.
    if (!addCookie(QStringLiteral(":0")))
        return;
    const QString authority = m_dir.path() + QStringLiteral("/Xauthority");
    if (!m_server.start(QStringLiteral("Xvfb"),
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp"), QStringLiteral("-auth"), authority, QStringLiteral("-noreset")},
                        environment)) {
        m_error = QStringLiteral("Xvfb could not be started (is xvfb installed?)");
        return;
    }
    const QByteArray number = m_server.readLine(10000);
    if (number.isEmpty()) {
        m_error = QStringLiteral("Xvfb did not start: ") + QString::fromUtf8(m_server.errors());
        return;
    }
    m_display = QLatin1Char(':') + QString::fromLatin1(number);
    if (!addCookie(m_display))
        return;

    if (!m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")},
                               this->environment(environment))) {
        m_error = QStringLiteral("openbox could not be started (is openbox installed?)");
        return;
    }
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        QProcess check;
        check.setProcessEnvironment(this->environment(environment));
        check.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        if (check.waitForFinished(5000) && check.readAllStandardOutput().contains("window id"))
            return;
        QThread::msleep(50);
    }
    m_error = QStringLiteral("openbox did not take over the display: ") + QString::fromUtf8(m_windowManager.errors());
}

bool TestDisplay::addCookie(const QString &display)
{
    const ProgramResult added =
        runProgram(QStringLiteral("xauth"),
                   {QStringLiteral("-q"), QStringLiteral("-f"), m_dir.path() + QStringLiteral("/Xauthority"),
                    QStringLiteral("add"), display, QStringLiteral("."), m_cookie},
                   {}, 10000);
    if (!added.finished || added.exitCode != 0) {
        m_error = QStringLiteral("xauth could not write the display cookie (is xauth installed?)");
        return false;
    }
    return true;
}

QProcessEnvironment TestDisplay::environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("DISPLAY"), m_display);
    base.insert(QStringLiteral("XAUTHORITY"), m_dir.path() + QStringLiteral("/Xauthority"));
    return base;
}

bool JsonProcess::start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    return m_process.start(program, arguments, environment, {}, true);
}

QJsonObject JsonProcess::waitForReady(int timeoutMs)
{
    return QJsonDocument::fromJson(m_process.readLine(timeoutMs)).object();
}

QJsonObject JsonProcess::send(const QJsonObject &command, int timeoutMs)
{
    if (!m_process.isRunning())
        return {};
    m_process.process()->write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    m_process.process()->waitForBytesWritten(timeoutMs);
    return QJsonDocument::fromJson(m_process.readLine(timeoutMs)).object();
}
