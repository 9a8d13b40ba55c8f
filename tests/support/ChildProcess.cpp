#include "ChildProcess.h"

#include "TestConfig.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

QString testChildProgram()
{
    return QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/quilvo-test-child");
}

ChildOutcome runChildStep(const QStringList &arguments, int timeoutMs)
{
    QList<QByteArray> owned{QFile::encodeName(testChildProgram())};
    for (const QString &argument : arguments)
        owned.append(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &argument : owned)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    ChildOutcome outcome;
    pid_t child = -1;
    if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return outcome;
    QElapsedTimer waited;
    waited.start();
    int status = 0;
    for (;;) {
        const pid_t reaped = ::waitpid(child, &status, WNOHANG);
        if (reaped == child)
            break;
        if (reaped < 0 && errno != EINTR)
            return outcome;
        if (waited.elapsed() > timeoutMs) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            outcome.timedOut = true;
            return outcome;
        }
        ::usleep(2000);
    }
    if (WIFEXITED(status)) {
        outcome.exited = true;
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}
