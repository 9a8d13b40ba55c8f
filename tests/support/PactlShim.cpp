#include "PactlShim.h"

#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

PactlShim::PactlShim(const QString &folder) : m_folder(folder)
{
    const QString script = path(QStringLiteral("pactl"));
    if (QFile::exists(script)) {
        m_valid = true;
        return;
    }
    const QString real = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    if (real.isEmpty() || ::mkfifo(QFile::encodeName(path(QStringLiteral("gate"))).constData(), 0600) != 0)
        return;
    // Nobody ever writes to the gate: the read waits until the shell is killed.
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QStringLiteral("#!/bin/sh\n"
                              "echo \"$$ $*\" >> '%1'\n"
                              "if [ \"$1\" = --format=json ] && [ -e '%2' ]; then\n"
                              "    echo $$ >> '%3'\n"
                              "    read -r line < '%4'\n"
                              "fi\n"
                              "exec '%5' \"$@\"\n")
                   .arg(path(QStringLiteral("runs")), path(QStringLiteral("hold")), path(QStringLiteral("held")),
                        path(QStringLiteral("gate")), real)
                   .toLocal8Bit());
    file.close();
    m_valid = file.error() == QFile::NoError
        && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void PactlShim::useInThisProcess() const
{
    qputenv("PATH", QFile::encodeName(m_folder) + ':' + qgetenv("PATH"));
}

bool PactlShim::hold() const
{
    QFile flag(path(QStringLiteral("hold")));
    return flag.open(QIODevice::WriteOnly);
}

QList<qint64> PactlShim::pidsIn(const QString &name) const
{
    QFile file(path(name));
    QList<qint64> pids;
    if (!file.open(QIODevice::ReadOnly))
        return pids;
    for (const QByteArray &line : file.readAll().split('\n')) {
        bool ok = false;
        const qint64 pid = line.split(' ').constFirst().toLongLong(&ok);
        if (ok && pid > 0)
            pids.append(pid);
    }
    return pids;
}

QList<qint64> PactlShim::runs() const
{
    return pidsIn(QStringLiteral("runs"));
}

QList<qint64> PactlShim::heldRuns() const
{
    return pidsIn(QStringLiteral("held"));
}

QList<qint64> PactlShim::running() const
{
    QList<qint64> found;
    for (const qint64 pid : runs()) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ...": the shell and the tool it becomes are both "pactl".
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        if (text.contains("(pactl)") && close > 0 && text.mid(close + 2, 1) != "Z")
            found.append(pid);
    }
    return found;
}
