#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <cstdint>

// The built speech worker, started with two model files and talked to one
// line at a time, whose address-space limit the test sets once the models
// are loaded (a limit from the start would keep them from loading, and an
// instrumented worker from starting at all). An instrumented worker's
// failed malloc returns null, as without the sanitizers (its failed
// operator new still ends it with a report). Ends the worker when destroyed.
class WorkerUnderLimit {
public:
    WorkerUnderLimit(const QString &speechModel, const QString &vadModel);
    ~WorkerUnderLimit();
    WorkerUnderLimit(const WorkerUnderLimit &) = delete;
    WorkerUnderLimit &operator=(const WorkerUnderLimit &) = delete;

    // The next line it writes, without its line feed; empty when none came
    // within two minutes of silence.
    QByteArray nextLine();
    // Allows `bytes` more address space than it has mapped now.
    bool limitTo(std::uint64_t bytes);
    // Its limit as it was at the start.
    bool lift();
    QByteArray ask(const QByteArray &requestLine);
    // Closes its input and waits for its end: its exit status, or -1 when a
    // signal ended it or it did not end.
    int finish();

private:
    QProcess m_process;
    std::uint64_t m_softLimit;
    std::uint64_t m_hardLimit;
};
