#include "PendingRecordingsList.h"

#include "Home/PendingRecordingsListModel.h"

#include "Theme/ThemeStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PendingRecordingsList::PendingRecordingsList(DictationCoordinator &coordinator, QWidget *parent)
    : QGroupBox(PendingRecordingsListModel::title, parent), m_model(new PendingRecordingsListModel(coordinator, this))
{
    setObjectName(QStringLiteral("pendingRecordingsList"));
    auto *layout = new QVBoxLayout(this);
    auto *explanation = new QLabel(PendingRecordingsListModel::explanation(), this);
    explanation->setObjectName(QStringLiteral("pendingRecordingsExplanation"));
    explanation->setWordWrap(true);
    explanation->setFont(ThemeFonts::caption());
    explanation->setForegroundRole(SemanticColors::secondaryRole);
    layout->addWidget(explanation);
    m_rows = new QVBoxLayout;
    layout->addLayout(m_rows);
    connect(m_model, &PendingRecordingsListModel::changed, this, &PendingRecordingsList::refresh);
    refresh();
}

void PendingRecordingsList::refresh()
{
    setVisible(m_model->isShown());
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *row = item->widget())
            row->deleteLater();
        delete item;
    }
    const bool enabled = m_model->rowsEnabled();
    for (const PendingRecording &recording : m_model->rows()) {
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("pendingRecordingRow"));
        row->setProperty("recordingUrl", recording.url);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto *date = new QLabel(PendingRecordingsListModel::dateText(recording.createdAt), row);
        date->setTextFormat(Qt::PlainText);
        line->addWidget(date);
        line->addStretch(1);
        auto *retry = new QPushButton(QStringLiteral("Retry"), row);
        retry->setObjectName(QStringLiteral("pendingRetryButton"));
        auto *discard = new QPushButton(QStringLiteral("Discard"), row);
        discard->setObjectName(QStringLiteral("pendingDiscardButton"));
        QPalette destructive = discard->palette();
        destructive.setColor(QPalette::ButtonText, QColor(0xFF, 0x3B, 0x30));
        discard->setPalette(destructive);
        for (QPushButton *button : {retry, discard}) {
            button->setEnabled(enabled);
            button->setAutoDefault(false);
            line->addWidget(button);
        }
        const QString url = recording.url;
        connect(retry, &QPushButton::clicked, m_model, [this, url] { m_model->retry(url); });
        connect(discard, &QPushButton::clicked, m_model, [this, url] { m_model->discard(url); });
        m_rows->addWidget(row);
    }
}
