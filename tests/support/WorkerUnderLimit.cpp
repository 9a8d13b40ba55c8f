#include "WorkerUnderLimit.h"

#include "ProgramRunner.h"

#include <QFile>
#include <QProcessEnvironment>

#include <sys/resource.h>

WorkerUnderLimit::WorkerUnderLimit(const QString &speechModel, const QString &vadModel)
    : m_softLimit(RLIM_INFINITY), m_hardLimit(RLIM_INFINITY)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS"))
                               + QStringLiteral(":allocator_may_return_null=1"));
    m_process.setProcessEnvironment(environment);
    m_process.start(builtProgram(QStringLiteral("quilvo-speech-worker")), {speechModel, vadModel});
    rlimit limit{};
    if (m_process.waitForStarted() && ::prlimit(m_process.processId(), RLIMIT_AS, nullptr, &limit) == 0) {
        m_softLimit = limit.rlim_cur;
        m_hardLimit = limit.rlim_max;
    }
}

WorkerUnderLimit::~WorkerUnderLimit()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QByteArray WorkerUnderLimit::nextLine()
{
    while (!m_process.canReadLine() && m_process.waitForReadyRead(120000)) {
    }
    return m_process.readLine().trimmed();
}

bool WorkerUnderLimit::limitTo(std::uint64_t bytes)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    std::uint64_t mapped = 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            mapped = line.mid(7).trimmed().split(' ').first().toULongLong() * 1024;
    }
    const rlimit limit{mapped + bytes, m_hardLimit};
    return mapped > 0 && ::prlimit(m_process.processId(), RLIMIT_AS, &limit, nullptr) == 0;
}

bool WorkerUnderLimit::lift()
{
    const rlimit limit{m_softLimit, m_hardLimit};
    return ::prlimit(m_process.processId(), RLIMIT_AS, &limit, nullptr) == 0;
}

QByteArray WorkerUnderLimit::ask(const QByteArray &requestLine)
{
    m_process.write(requestLine);
    return nextLine();
}

int WorkerUnderLimit::finish()
{
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(120000) || m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}
