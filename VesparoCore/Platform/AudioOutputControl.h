#pragma once

#include <QList>
#include <QString>

#include <optional>

// The default sound output (a sink) as media silencing sees it: its mute
// state and its volume per channel, in raw units where normalVolume is 100%.
// Calls block for at most about a second and may come from any one thread at
// a time. Reads give nothing and writes false when the output does not answer.
class AudioOutputControl {
public:
    static constexpr quint32 normalVolume = 65536;

    virtual ~AudioOutputControl() = default;

    // The name of the default sink.
    virtual std::optional<QString> defaultOutput() = 0;
    virtual std::optional<bool> isMuted(const QString &sink) = 0;
    // One value per channel, in the sink's channel order.
    virtual std::optional<QList<quint32>> channelVolumes(const QString &sink) = 0;
    virtual bool setMuted(const QString &sink, bool muted) = 0;
    // One value per channel, or a single value for every channel.
    virtual bool setChannelVolumes(const QString &sink, const QList<quint32> &volumes) = 0;

    // The loudest channel as a fraction of normalVolume (above 1.0 when
    // amplified); nothing for no channels.
    static std::optional<double> scalarVolume(const QList<quint32> &volumes);
};
