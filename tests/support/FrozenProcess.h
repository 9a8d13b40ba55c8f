#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QThread>

#include <csignal>

// Stops a process (SIGSTOP), as a desktop service swapped out or stalled
// is, until this ends (SIGCONT). The constructor returns once the process
// is stopped, without serving any event.
class FrozenProcess {
public:
    explicit FrozenProcess(qint64 pid) : m_pid(pid)
    {
        ::kill(pid_t(pid), SIGSTOP);
        while (!isStopped())
            QThread::usleep(200);
    }
    ~FrozenProcess() { ::kill(pid_t(m_pid), SIGCONT); }
    FrozenProcess(const FrozenProcess &) = delete;
    FrozenProcess &operator=(const FrozenProcess &) = delete;

private:
    bool isStopped() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true; // gone
        const QByteArray line = stat.readAll();
        const qsizetype closing = line.lastIndexOf(')');
        return closing >= 0 && line.mid(closing + 2, 1) == "T";
    }

    qint64 m_pid;
};
