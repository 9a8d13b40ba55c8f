#include "LastTranscriptCardModel.h"

#include "Coordinator/DictationCoordinator.h"
#include "Coordinator/RewriteSession.h"
#include "Settings/AppSettings.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>

#include <stdexcept>

LastTranscriptCardModel::LastTranscriptCardModel(AppSettings &settings, DictationCoordinator &coordinator,
                                                 RewriteSession &rewriteSession, SaveNote onSaveNote,
                                                 LocalExport::Dialogs exportDialogs, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_coordinator(coordinator)
    , m_rewrite(rewriteSession)
    , m_onSaveNote(std::move(onSaveNote))
    , m_exportDialogs(std::move(exportDialogs))
{
    connect(&settings, &AppSettings::settingsChanged, this, &LastTranscriptCardModel::changed);
    connect(&coordinator, &DictationCoordinator::lastTranscriptChanged, this, &LastTranscriptCardModel::changed);
    connect(&coordinator, &DictationCoordinator::statusChanged, this, &LastTranscriptCardModel::changed);
    connect(&coordinator, &DictationCoordinator::historySavedChanged, this, &LastTranscriptCardModel::changed);
    connect(&rewriteSession, &RewriteSession::isRunningChanged, this, &LastTranscriptCardModel::changed);
    connect(&rewriteSession, &RewriteSession::rewrittenTextChanged, this, &LastTranscriptCardModel::changed);
    connect(&rewriteSession, &RewriteSession::statusMessageChanged, this, &LastTranscriptCardModel::changed);
    connect(&rewriteSession, &RewriteSession::lastUsageSummaryChanged, this, &LastTranscriptCardModel::changed);
}

QString LastTranscriptCardModel::transcript() const
{
    return m_coordinator.lastTranscript();
}

bool LastTranscriptCardModel::hasTranscript() const
{
    return !transcript().isEmpty();
}

QString LastTranscriptCardModel::title() const
{
    if (m_coordinator.status().isFailed() && hasTranscript())
        return QStringLiteral("Previous transcription");
    return QStringLiteral("Last transcription");
}

QString LastTranscriptCardModel::historyLabel() const
{
    // Retention "never" keeps nothing either: that is not a failed save.
    if (!m_settings.saveTranscriptHistory() || m_settings.historyRetention() == HistoryRetention::never)
        return QStringLiteral("Not saved");
    if (!hasTranscript())
        return QStringLiteral("History enabled");
    return m_coordinator.historySaved() ? QStringLiteral("Saved to History") : QStringLiteral("History save failed");
}

void LastTranscriptCardModel::copyToClipboard(const QString &text)
{
    auto *data = new QMimeData;
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void LastTranscriptCardModel::copy() const
{
    if (hasTranscript())
        copyToClipboard(transcript());
}

bool LastTranscriptCardModel::exportTranscript() const
{
    if (!hasTranscript())
        return false;
    const DictationCoordinator *coordinator = &m_coordinator;
    return LocalExport::save(
        exportName,
        [coordinator](const QString &path) {
            // The text as it is when the user confirms the location.
            const QByteArray bytes = coordinator->lastTranscript().toUtf8();
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
                !file.flush())
                throw std::runtime_error("the transcript could not be written");
        },
        m_exportDialogs);
}

void LastTranscriptCardModel::saveAsNote() const
{
    if (hasTranscript() && m_onSaveNote)
        m_onSaveNote(transcript());
}

bool LastTranscriptCardModel::showsRewriteButton() const
{
    return hasTranscript() && m_settings.rewriteEnabled();
}

QString LastTranscriptCardModel::rewriteButtonText() const
{
    return m_rewrite.isRunning() ? QStringLiteral("Rewriting…") : QStringLiteral("Rewrite with my model");
}

bool LastTranscriptCardModel::rewriteButtonEnabled() const
{
    return !m_rewrite.isRunning() && hasTranscript();
}

void LastTranscriptCardModel::rewrite()
{
    if (!showsRewriteButton() || !rewriteButtonEnabled())
        return;
    m_rewrite.rewriteLastTranscript(transcript(), m_settings);
}

bool LastTranscriptCardModel::showsRewriteBox() const
{
    return m_settings.rewriteEnabled() && (!m_rewrite.rewrittenText().isEmpty() || !m_rewrite.statusMessage().isEmpty());
}

QString LastTranscriptCardModel::rewriteStatus() const
{
    return m_rewrite.statusMessage();
}

QString LastTranscriptCardModel::rewriteUsage() const
{
    return m_rewrite.lastUsageSummary();
}

QString LastTranscriptCardModel::rewrittenText() const
{
    return m_rewrite.rewrittenText();
}

void LastTranscriptCardModel::copyRewrite() const
{
    if (!m_rewrite.rewrittenText().isEmpty())
        copyToClipboard(m_rewrite.rewrittenText());
}
