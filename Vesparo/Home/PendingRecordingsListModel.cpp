#include "PendingRecordingsListModel.h"

#include "Coordinator/DictationCoordinator.h"
#include "Localization/LocalizedStrings.h"

#include <QLocale>

QString PendingRecordingsListModel::explanation()
{
    return LocalizedStrings::linuxWording(
        QStringLiteral("Interrupted recordings stay on this Mac until you retry or discard them. Recovery never "
                       "inserts into another app automatically."));
}

PendingRecordingsListModel::PendingRecordingsListModel(DictationCoordinator &coordinator, QObject *parent)
    : QObject(parent), m_coordinator(coordinator)
{
    connect(&coordinator, &DictationCoordinator::pendingRecordingsChanged, this, &PendingRecordingsListModel::changed);
    connect(&coordinator, &DictationCoordinator::statusChanged, this, &PendingRecordingsListModel::changed);
}

bool PendingRecordingsListModel::isShown() const
{
    return !m_coordinator.pendingRecordings().isEmpty();
}

QList<PendingRecording> PendingRecordingsListModel::rows() const
{
    return m_coordinator.pendingRecordings();
}

bool PendingRecordingsListModel::rowsEnabled() const
{
    const DictationStatus::Kind kind = m_coordinator.status().kind();
    return kind != DictationStatus::Kind::recording && kind != DictationStatus::Kind::transcribing;
}

std::optional<PendingRecording> PendingRecordingsListModel::listed(const QString &url) const
{
    for (const PendingRecording &recording : m_coordinator.pendingRecordings()) {
        if (recording.url == url)
            return recording;
    }
    return std::nullopt;
}

void PendingRecordingsListModel::retry(const QString &url)
{
    if (!rowsEnabled())
        return;
    if (const std::optional<PendingRecording> recording = listed(url))
        m_coordinator.retryRecording(*recording);
}

void PendingRecordingsListModel::discard(const QString &url)
{
    if (!rowsEnabled())
        return;
    // A stale row would otherwise ask to delete what is already gone, and
    // the failure would show as a recovery error.
    if (const std::optional<PendingRecording> recording = listed(url))
        m_coordinator.discardRecording(*recording);
}

QString PendingRecordingsListModel::dateText(const QDateTime &createdAt)
{
    return QLocale().toString(createdAt.toLocalTime(), QLocale::ShortFormat);
}
