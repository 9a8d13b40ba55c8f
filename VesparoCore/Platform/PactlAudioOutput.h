#pragma once

#include "Platform/AudioOutputControl.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QStringList>

class ChildProcesses;

// The default sink of the sound server (PulseAudio or PipeWire), its default
// source and the names of its sources, through the "pactl" tool: fixed argument lists (never
// a shell), JSON output parsed as JSON, LC_ALL=C, and a time-out per call
// after which the tool is killed and reaped. Each call starts one process on
// the calling thread and waits for it; the tool dies with the program.
class PactlAudioOutput : public AudioOutputControl {
public:
    // `program` empty: "pactl" from PATH. `environment` empty: the process's
    // own environment at each call.
    explicit PactlAudioOutput(const QString &program = QString(),
                              const QProcessEnvironment &environment = QProcessEnvironment(),
                              int timeoutMs = 1000);

    std::optional<QString> defaultOutput() override;
    std::optional<bool> isMuted(const QString &sink) override;
    std::optional<QList<quint32>> channelVolumes(const QString &sink) override;
    bool setMuted(const QString &sink, bool muted) override;
    bool setChannelVolumes(const QString &sink, const QList<quint32> &volumes) override;

    // The names of the server's sources (inputs and the outputs' monitors);
    // none when they could not be read. `timedOut` tells whether that was
    // because the tool got no answer within its time-out.
    std::optional<QStringList> sourceNames(bool *timedOut = nullptr);
    // The name of the server's default source, the same way.
    std::optional<QString> defaultInput(bool *timedOut = nullptr);

    // Each call's tool goes into `children` while it runs, so another thread
    // can end it; the call then fails without having timed out.
    void setChildren(ChildProcesses *children) { m_children = children; }

private:
    struct Run {
        bool succeeded = false; // started, ended by itself with status 0
        bool timedOut = false;  // killed at the time-out
        QByteArray output;
    };
    // Runs the tool with `arguments` after the fixed options.
    Run run(const QStringList &arguments) const;
    std::optional<QJsonObject> sinkNamed(const QString &sink) const;
    std::optional<QString> serverInfoName(QLatin1String key, bool *timedOut) const;

    QString m_program;
    QProcessEnvironment m_environment;
    int m_timeoutMs;
    ChildProcesses *m_children = nullptr;
};
