#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One model file that the application expects, as listed in "model-catalog.json".
struct ModelCatalogEntry {
    QString id;
    QString filename;
    QString sha256;
    QString role;
    std::optional<QString> setupScript;
    std::optional<QString> downloadHint;

    bool operator==(const ModelCatalogEntry &other) const = default;

    QJsonObject toJson() const;
    // None when a required key is missing, a value has the wrong type, or the
    // file name is not a plain name inside the models folder.
    static std::optional<ModelCatalogEntry> fromJson(const QJsonValue &value);

    // A plain file name: no folder separators, no leading dot (so neither "."
    // nor ".."), no NUL, not empty.
    static bool isPlainFileName(const QString &name);
};

// A whole catalog document; none when it is unusable (not JSON, wrong types,
// an unsafe file name, or no models).
std::optional<QList<ModelCatalogEntry>> decodeModelCatalog(const QByteArray &document);

// The result of checking one model file against its catalog entry.
struct ModelIntegrityResult {
    enum class Status { missing, verified, unverified, mismatch };

    QString filename;
    Status status = Status::missing;
    QString detail;
    // Set when the file exists but could not be read (status unverified):
    // the system's reason.
    std::optional<QString> readFailure = std::nullopt;

    bool operator==(const ModelIntegrityResult &other) const = default;

    static QString rawValue(Status status);
    static std::optional<Status> statusFromRawValue(const QString &rawValue);
};

struct ModelIntegrityJob {
    QString filePath;
    ModelCatalogEntry entry;
};
