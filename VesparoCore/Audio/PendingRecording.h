#pragma once

#include <QDateTime>
#include <QString>

// One item of the pending-recordings folder: a take's session folder, or a
// single recording file lying directly in the folder.
struct PendingRecording {
    QString url;          // path of the item
    QDateTime createdAt;  // the item's creation time (its modification time
                          // where the file system keeps no creation time)

    QString id() const { return url; }
    bool operator==(const PendingRecording &) const = default;
};
