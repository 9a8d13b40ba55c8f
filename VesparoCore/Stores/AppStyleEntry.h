#pragma once

#include "Writing/LocalWritingStyle.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QUuid>

// The writing style remembered for one application.
struct AppStyleEntry {
    QUuid id;
    // Trimmed, in the case last given to a set.
    QString bundleIdentifier;
    QString appName;
    LocalWritingStyle style;
    QDateTime updatedAt;

    friend bool operator==(const AppStyleEntry &, const AppStyleEntry &) = default;

    // {"id","bundleIdentifier","appName","style","updatedAt"}, all required
    // when read; an unknown style name makes the record unreadable (a
    // PersistenceFailure is thrown).
    QJsonObject toJson() const;
    static AppStyleEntry fromJson(const QJsonValue &value);
};

Q_DECLARE_METATYPE(AppStyleEntry)
