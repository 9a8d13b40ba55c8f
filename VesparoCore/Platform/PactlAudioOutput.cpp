#include "Platform/PactlAudioOutput.h"

#include "Platform/ChildProcesses.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

namespace {

std::optional<QJsonDocument> parse(const QByteArray &output)
{
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(output, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document;
}

} // namespace

PactlAudioOutput::PactlAudioOutput(const QString &program, const QProcessEnvironment &environment, int timeoutMs)
    : m_program(program), m_environment(environment), m_timeoutMs(timeoutMs)
{
}

PactlAudioOutput::Run PactlAudioOutput::run(const QStringList &arguments) const
{
    Run result;
    const QString program =
        m_program.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("pactl")) : m_program;
    if (program.isEmpty())
        return result;
    QProcessEnvironment environment =
        m_environment.isEmpty() ? QProcessEnvironment::systemEnvironment() : m_environment;
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));

    QProcess process;
    process.setProgram(program);
    process.setArguments(QStringList{QStringLiteral("--format=json")} + arguments);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // A tool that waits on a stopped server would otherwise outlive us.
    ChildProcesses::endWithStartingThread(process);

    const QDeadlineTimer deadline(m_timeoutMs);
    process.start();
    const qint64 pid = process.processId();
    if (m_children && !m_children->add(pid)) {
        process.waitForFinished(-1);
        return result;
    }
    const auto reaped = qScopeGuard([this, pid] {
        if (m_children)
            m_children->remove(pid);
    });
    const bool ended = process.waitForStarted(int(std::max<qint64>(deadline.remainingTime(), 1)))
        && process.waitForFinished(int(std::max<qint64>(deadline.remainingTime(), 1)));
    if (!ended) {
        // Past its time-out: kill it and reap it before going on.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(-1);
            result.timedOut = true;
        }
        return result;
    }
    result.succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    result.output = process.readAllStandardOutput();
    return result;
}

std::optional<QString> PactlAudioOutput::serverInfoName(QLatin1String key, bool *timedOut) const
{
    const Run info = run({QStringLiteral("info")});
    if (timedOut)
        *timedOut = info.timedOut;
    if (!info.succeeded)
        return std::nullopt;
    const std::optional<QJsonDocument> document = parse(info.output);
    if (!document || !document->isObject())
        return std::nullopt;
    const QString name = document->object().value(key).toString();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<QString> PactlAudioOutput::defaultOutput()
{
    return serverInfoName(QLatin1String("default_sink_name"), nullptr);
}

std::optional<QString> PactlAudioOutput::defaultInput(bool *timedOut)
{
    return serverInfoName(QLatin1String("default_source_name"), timedOut);
}

std::optional<QJsonObject> PactlAudioOutput::sinkNamed(const QString &sink) const
{
    const Run listing = run({QStringLiteral("list"), QStringLiteral("sinks")});
    if (!listing.succeeded)
        return std::nullopt;
    const std::optional<QJsonDocument> document = parse(listing.output);
    if (!document || !document->isArray())
        return std::nullopt;
    for (const QJsonValue &entry : document->array()) {
        const QJsonObject object = entry.toObject();
        if (object.value(QLatin1String("name")).toString() == sink)
            return object;
    }
    return std::nullopt;
}

std::optional<bool> PactlAudioOutput::isMuted(const QString &sink)
{
    const std::optional<QJsonObject> object = sinkNamed(sink);
    if (!object)
        return std::nullopt;
    const QJsonValue mute = object->value(QLatin1String("mute"));
    if (!mute.isBool())
        return std::nullopt;
    return mute.toBool();
}

std::optional<QList<quint32>> PactlAudioOutput::channelVolumes(const QString &sink)
{
    const std::optional<QJsonObject> object = sinkNamed(sink);
    if (!object)
        return std::nullopt;
    // The volume object is keyed by channel name; the channel map gives their order.
    const QStringList channels =
        object->value(QLatin1String("channel_map")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QJsonObject volume = object->value(QLatin1String("volume")).toObject();
    if (channels.isEmpty() || volume.size() != channels.size())
        return std::nullopt;
    QList<quint32> values;
    for (const QString &channel : channels) {
        const QJsonValue value = volume.value(channel).toObject().value(QLatin1String("value"));
        const double raw = value.toDouble(-1);
        if (!value.isDouble() || raw < 0 || raw > 4294967295.0 || raw != double(quint32(raw)))
            return std::nullopt;
        values.append(quint32(raw));
    }
    return values;
}

bool PactlAudioOutput::setMuted(const QString &sink, bool muted)
{
    if (sink.isEmpty())
        return false;
    // "--" keeps a sink name that starts with "-" from reading as an option.
    return run({QStringLiteral("--"), QStringLiteral("set-sink-mute"), sink,
                muted ? QStringLiteral("1") : QStringLiteral("0")})
        .succeeded;
}

bool PactlAudioOutput::setChannelVolumes(const QString &sink, const QList<quint32> &volumes)
{
    if (sink.isEmpty() || volumes.isEmpty())
        return false;
    QStringList arguments{QStringLiteral("--"), QStringLiteral("set-sink-volume"), sink};
    for (const quint32 value : volumes)
        arguments.append(QString::number(value));
    return run(arguments).succeeded;
}

std::optional<QStringList> PactlAudioOutput::sourceNames(bool *timedOut)
{
    const Run listing = run({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
    if (timedOut)
        *timedOut = listing.timedOut;
    if (!listing.succeeded)
        return std::nullopt;
    const std::optional<QJsonDocument> document = parse(listing.output);
    if (!document || !document->isArray())
        return std::nullopt;
    QStringList names;
    for (const QJsonValue &entry : document->array())
        names.append(entry.toObject().value(QLatin1String("name")).toString());
    return names;
}
