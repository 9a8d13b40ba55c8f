#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs a program to its end with the given standard input and collects what it wrote.
struct ProgramResult {
    bool finished = false;      // false: did not start, crashed or timed out
    bool crashed = false;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

ProgramResult runProgram(const QString &program, const QStringList &arguments,
                         const QByteArray &standardInput = {}, int timeoutMs = 60000);

// A built program of this project (from the build's bin folder).
QString builtProgram(const QString &name);
