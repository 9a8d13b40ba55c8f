#include "ProgramRunner.h"

#include "TestConfig.h"

ProgramResult runProgram(const QString &program, const QStringList &arguments,
                         const QByteArray &standardInput, int timeoutMs)
{
    ProgramResult result;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs))
        return result;
    if (!standardInput.isEmpty())
        process.write(standardInput);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.standardOutput = process.readAllStandardOutput();
        result.standardError = process.readAllStandardError();
        return result;
    }
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.finished = !result.crashed;
    result.exitCode = process.exitCode();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

QString builtProgram(const QString &name)
{
    return QStringLiteral(QUILVO_TEST_BIN_DIR) + QLatin1Char('/') + name;
}
