#include "ModelCatalogEntry.h"

#include "Platform/PrivateFiles.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

bool readRequiredString(const QJsonObject &object, const char *key, QString &out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

// Absent and null are both "no value"; any other non-string is an error.
bool readOptionalString(const QJsonObject &object, const char *key, std::optional<QString> &out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

} // namespace

QJsonObject ModelCatalogEntry::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("filename"), filename},
                       {QStringLiteral("sha256"), sha256},
                       {QStringLiteral("role"), role}};
    if (setupScript)
        object.insert(QStringLiteral("setupScript"), *setupScript);
    if (downloadHint)
        object.insert(QStringLiteral("downloadHint"), *downloadHint);
    return object;
}

std::optional<ModelCatalogEntry> ModelCatalogEntry::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    ModelCatalogEntry entry;
    if (!readRequiredString(object, "id", entry.id) || !readRequiredString(object, "filename", entry.filename)
        || !readRequiredString(object, "sha256", entry.sha256) || !readRequiredString(object, "role", entry.role)
        || !readOptionalString(object, "setupScript", entry.setupScript)
        || !readOptionalString(object, "downloadHint", entry.downloadHint))
        return std::nullopt;
    // The name is joined to the models folder and downloaded to: it must not leave it.
    if (!isPlainFileName(entry.filename))
        return std::nullopt;
    return entry;
}

bool ModelCatalogEntry::isPlainFileName(const QString &name)
{
    return PrivateFiles::isPlainFileName(name);
}

std::optional<QList<ModelCatalogEntry>> decodeModelCatalog(const QByteArray &document)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError || !parsed.isObject())
        return std::nullopt;
    const QJsonObject root = parsed.object();
    const QJsonValue version = root.value(QStringLiteral("version"));
    if (!version.isUndefined() && !version.isNull()) {
        const double number = version.toDouble(std::nan(""));
        if (!version.isDouble() || std::trunc(number) != number || std::fabs(number) > 9007199254740992.0)
            return std::nullopt;
    }
    const QJsonValue models = root.value(QStringLiteral("models"));
    if (!models.isArray())
        return std::nullopt;
    QList<ModelCatalogEntry> entries;
    for (const QJsonValue &element : models.toArray()) {
        std::optional<ModelCatalogEntry> entry = ModelCatalogEntry::fromJson(element);
        if (!entry)
            return std::nullopt;
        entries.append(*entry);
    }
    if (entries.isEmpty())
        return std::nullopt;
    return entries;
}

QString ModelIntegrityResult::rawValue(Status status)
{
    switch (status) {
    case Status::missing:
        return QStringLiteral("missing");
    case Status::verified:
        return QStringLiteral("verified");
    case Status::unverified:
        return QStringLiteral("unverified");
    case Status::mismatch:
        return QStringLiteral("mismatch");
    }
    return {};
}

std::optional<ModelIntegrityResult::Status> ModelIntegrityResult::statusFromRawValue(const QString &rawValue)
{
    for (Status status : {Status::missing, Status::verified, Status::unverified, Status::mismatch}) {
        if (ModelIntegrityResult::rawValue(status) == rawValue)
            return status;
    }
    return std::nullopt;
}
