#include "Audio/SessionManifest.h"

#include "Audio/AudioFileError.h"
#include "Audio/RecordingNames.h"
#include "Platform/PrivateFiles.h"
#include "Platform/UuidText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace {

bool absent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

// Reads an optional member: its default when absent or null, nothing when it
// has the wrong type.
std::optional<QString> optionalString(const QJsonObject &object, const char *key, const QString &fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (absent(value))
        return fallback;
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<bool> optionalBool(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (absent(value))
        return false;
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<AudioSegmentRecord> readSegment(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue filename = object.value(QLatin1String("filename"));
    const QJsonValue status = object.value(QLatin1String("status"));
    const QJsonValue text = object.value(QLatin1String("text"));
    const QJsonValue duration = object.value(QLatin1String("duration"));
    if (!id.isDouble() || !filename.isString() || !status.isString() || !text.isString()
        || !duration.isDouble())
        return std::nullopt;
    const double idNumber = id.toDouble();
    if (idNumber != std::trunc(idNumber) || std::abs(idNumber) > 9.2e18)
        return std::nullopt;
    const auto segmentStatus = segmentStatusFromRawValue(status.toString());
    if (!segmentStatus || !std::isfinite(duration.toDouble())
        || !PrivateFiles::isPlainFileName(filename.toString()))
        return std::nullopt;
    return AudioSegmentRecord{id.toInteger(qint64(idNumber)), filename.toString(), *segmentStatus,
                              text.toString(), duration.toDouble()};
}

} // namespace

double SessionManifest::secondsSinceReferenceDate(const QDateTime &time)
{
    return double(time.toMSecsSinceEpoch() - referenceDateOffset * 1000) / 1000.0;
}

QDateTime SessionManifest::fromSecondsSinceReferenceDate(double seconds)
{
    // Far beyond any real date; keeps the conversion to milliseconds defined.
    constexpr double limit = 1e12;
    seconds = std::clamp(seconds, -limit, limit);
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0) + referenceDateOffset * 1000,
                                          Qt::UTC);
}

QByteArray SessionManifest::toJSON() const
{
    QJsonArray records;
    for (const AudioSegmentRecord &segment : segments) {
        if (!std::isfinite(segment.duration))
            throw AudioFileError(AudioFileError::Kind::invalidData,
                                 QStringLiteral("The journal cannot store a segment duration that is not a finite number."));
        records.append(QJsonObject{
            {QStringLiteral("duration"), segment.duration},
            {QStringLiteral("filename"), segment.filename},
            {QStringLiteral("id"), segment.id},
            {QStringLiteral("status"), segmentStatusRawValue(segment.status)},
            {QStringLiteral("text"), segment.text},
        });
    }
    // QJsonObject keeps its members sorted by key.
    const QJsonObject root{
        {QStringLiteral("createdAt"), secondsSinceReferenceDate(createdAt)},
        {QStringLiteral("language"), language},
        {QStringLiteral("retranslatePending"), retranslatePending},
        {QStringLiteral("segments"), records},
        {QStringLiteral("sessionId"), uuidText(sessionId)},
        {QStringLiteral("translateToEnglish"), translateToEnglish},
        {QStringLiteral("translatorTarget"), translatorTarget},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<SessionManifest> SessionManifest::fromJSON(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();

    SessionManifest manifest;
    const QJsonValue sessionId = root.value(QLatin1String("sessionId"));
    const QJsonValue createdAt = root.value(QLatin1String("createdAt"));
    if (!sessionId.isString() || !createdAt.isDouble())
        return std::nullopt;
    const auto id = RecordingNames::parseUUID(sessionId.toString());
    if (!id)
        return std::nullopt;
    manifest.sessionId = *id;
    manifest.createdAt = fromSecondsSinceReferenceDate(createdAt.toDouble());

    const auto language = optionalString(root, "language", QStringLiteral("auto"));
    const auto target = optionalString(root, "translatorTarget", QString());
    const auto toEnglish = optionalBool(root, "translateToEnglish");
    const auto retranslate = optionalBool(root, "retranslatePending");
    if (!language || !target || !toEnglish || !retranslate)
        return std::nullopt;
    manifest.language = *language;
    manifest.translatorTarget = *target;
    manifest.translateToEnglish = *toEnglish;
    manifest.retranslatePending = *retranslate;

    const QJsonValue segments = root.value(QLatin1String("segments"));
    if (!absent(segments)) {
        if (!segments.isArray())
            return std::nullopt;
        for (const QJsonValue &value : segments.toArray()) {
            auto segment = readSegment(value);
            if (!segment)
                return std::nullopt;
            manifest.segments.append(*segment);
        }
    }
    return manifest;
}
