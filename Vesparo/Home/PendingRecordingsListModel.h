#pragma once

#include "Audio/PendingRecording.h"

#include <QList>
#include <QObject>
#include <QString>

class DictationCoordinator;

// The kept recordings the coordinator lists for retry or discard, as rows of
// the live panel, and what their buttons do. Rows follow the coordinator's
// list and are told apart by location. Main thread only; the coordinator
// must outlive the model.
class PendingRecordingsListModel : public QObject {
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("Pending recordings");
    static QString explanation();

    explicit PendingRecordingsListModel(DictationCoordinator &coordinator, QObject *parent = nullptr);

    // Shown only while something is pending; there is no empty state.
    bool isShown() const;
    QList<PendingRecording> rows() const;
    // Both buttons of every row are off while a take records or transcribes.
    bool rowsEnabled() const;

    // The recording at `url`, again through the coordinator; a row whose
    // recording has left the list meanwhile is ignored.
    void retry(const QString &url);
    void discard(const QString &url);

    // A numeric date and a short time in the user's locale.
    static QString dateText(const QDateTime &createdAt);

signals:
    void changed();

private:
    std::optional<PendingRecording> listed(const QString &url) const;

    DictationCoordinator &m_coordinator;
};
