#pragma once

#include "DictionaryOrigin.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QUuid>

// One replacement (say one thing, get another written) or voice snippet (a
// spoken trigger that stands for a whole text) of the personal dictionary.
struct DictionaryEntry {
    QUuid id;
    QString spoken;
    QString replacement;
    DictionaryOrigin origin = DictionaryOrigin::manual;
    bool isSnippet = false;

    friend bool operator==(const DictionaryEntry &, const DictionaryEntry &) = default;

    // {"id","spoken","replacement","origin","isSnippet"}: the form of the
    // database payload, the older file and the export.
    QJsonObject toJson() const;
    // Requires "id", "spoken" and "replacement"; a missing or null "origin"
    // reads as manual and a missing or null "isSnippet" as false. Throws a
    // PersistenceFailure for anything else that does not fit.
    static DictionaryEntry fromJson(const QJsonValue &value);
};

Q_DECLARE_METATYPE(DictionaryEntry)
