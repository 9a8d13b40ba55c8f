#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QUuid>

// One note: a titled text, optionally pinned to the top of the list.
struct NoteEntry {
    QUuid id;
    QString title;
    // Exactly as given, never trimmed.
    QString body;
    QDateTime createdAt;
    QDateTime updatedAt;
    bool isPinned = false;

    friend bool operator==(const NoteEntry &, const NoteEntry &) = default;

    // {"id","title","body","createdAt","updatedAt","isPinned"}, all required
    // with their types when read (a PersistenceFailure is thrown otherwise);
    // unknown members are ignored.
    QJsonObject toJson() const;
    static NoteEntry fromJson(const QJsonValue &value);
};

Q_DECLARE_METATYPE(NoteEntry)
