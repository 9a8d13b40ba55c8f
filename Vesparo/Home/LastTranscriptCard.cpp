#include "LastTranscriptCard.h"

#include "Home/FormatChooser.h"
#include "Home/LivePanelSymbols.h"

#include "Theme/ThemeStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The transcript's box: text background in a rounded rectangle.
class TranscriptBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(shape, palette().color(QPalette::Base));
    }
};

QLabel *selectableLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return label;
}

QLabel *captionLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ThemeFonts::caption());
    label->setForegroundRole(SemanticColors::secondaryRole);
    return label;
}

} // namespace

LastTranscriptCard::LastTranscriptCard(AppSettings &settings, DictationCoordinator &coordinator,
                                       RewriteSession &rewriteSession, LocalWritingSession &writingSession,
                                       LastTranscriptCardModel::SaveNote onSaveNote, LocalExport::Dialogs exportDialogs,
                                       QWidget *parent)
    : QWidget(parent)
    , m_model(new LastTranscriptCardModel(settings, coordinator, rewriteSession, onSaveNote, std::move(exportDialogs),
                                          this))
{
    setObjectName(QStringLiteral("lastTranscriptCard"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto *header = new QHBoxLayout;
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("lastTranscriptTitle"));
    m_title->setFont(ThemeFonts::system(13, QFont::DemiBold));
    header->addWidget(m_title);
    header->addStretch(1);
    m_copy = new QPushButton(QStringLiteral("Copy"), this);
    m_copy->setObjectName(QStringLiteral("lastTranscriptCopyButton"));
    m_export = new QPushButton(QStringLiteral("Export…"), this);
    m_export->setObjectName(QStringLiteral("lastTranscriptExportButton"));
    m_saveNote = new QPushButton(QStringLiteral("Save as Note"), this);
    m_saveNote->setObjectName(QStringLiteral("lastTranscriptSaveNoteButton"));
    m_saveNote->setFlat(true);
    m_saveNote->setIcon(LivePanelSymbols::icon(QStringLiteral("note.text.badge.plus"), SemanticColors::primary(palette())));
    m_rewrite = new QPushButton(this);
    m_rewrite->setObjectName(QStringLiteral("lastTranscriptRewriteButton"));
    for (QPushButton *button : {m_copy, m_export, m_saveNote, m_rewrite}) {
        button->setAutoDefault(false);
        header->addWidget(button);
    }
    connect(m_copy, &QPushButton::clicked, m_model, &LastTranscriptCardModel::copy);
    connect(m_export, &QPushButton::clicked, m_model, &LastTranscriptCardModel::exportTranscript);
    connect(m_saveNote, &QPushButton::clicked, m_model, &LastTranscriptCardModel::saveAsNote);
    connect(m_rewrite, &QPushButton::clicked, m_model, &LastTranscriptCardModel::rewrite);
    m_history = captionLabel(this);
    m_history->setObjectName(QStringLiteral("lastTranscriptHistoryLabel"));
    m_history->setWordWrap(false);
    header->addWidget(m_history);
    layout->addLayout(header);

    auto *box = new TranscriptBox(this);
    box->setMinimumHeight(70);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(14, 14, 14, 14);
    m_transcript = selectableLabel(box);
    m_transcript->setObjectName(QStringLiteral("lastTranscriptText"));
    boxLayout->addWidget(m_transcript);
    boxLayout->addStretch(1);
    layout->addWidget(box);

    m_chooser = new FormatChooser(settings, coordinator, writingSession, onSaveNote, this);
    layout->addWidget(m_chooser);

    m_rewriteBox = new QWidget(this);
    m_rewriteBox->setObjectName(QStringLiteral("rewriteBox"));
    auto *rewriteLayout = new QVBoxLayout(m_rewriteBox);
    rewriteLayout->setContentsMargins(0, 0, 0, 0);
    rewriteLayout->setSpacing(8);
    auto *rewriteHeader = new QHBoxLayout;
    auto *rewriteTitle = new QLabel(QStringLiteral("Rewrite"), m_rewriteBox);
    rewriteTitle->setFont(ThemeFonts::system(13, QFont::DemiBold));
    rewriteHeader->addWidget(rewriteTitle);
    rewriteHeader->addStretch(1);
    m_copyRewrite = new QPushButton(QStringLiteral("Copy rewrite"), m_rewriteBox);
    m_copyRewrite->setObjectName(QStringLiteral("copyRewriteButton"));
    m_copyRewrite->setAutoDefault(false);
    connect(m_copyRewrite, &QPushButton::clicked, m_model, &LastTranscriptCardModel::copyRewrite);
    rewriteHeader->addWidget(m_copyRewrite);
    rewriteLayout->addLayout(rewriteHeader);
    m_rewriteStatus = captionLabel(m_rewriteBox);
    m_rewriteStatus->setObjectName(QStringLiteral("rewriteStatus"));
    m_rewriteUsage = captionLabel(m_rewriteBox);
    m_rewriteUsage->setObjectName(QStringLiteral("rewriteUsage"));
    m_rewritten = selectableLabel(m_rewriteBox);
    m_rewritten->setObjectName(QStringLiteral("rewrittenText"));
    rewriteLayout->addWidget(m_rewriteStatus);
    rewriteLayout->addWidget(m_rewriteUsage);
    rewriteLayout->addWidget(m_rewritten);
    layout->addWidget(m_rewriteBox);

    connect(m_model, &LastTranscriptCardModel::changed, this, &LastTranscriptCard::refresh);
    refresh();
}

void LastTranscriptCard::refresh()
{
    m_title->setText(m_model->title());
    const bool hasText = m_model->hasTranscript();
    for (QPushButton *button : {m_copy, m_export, m_saveNote})
        button->setVisible(hasText);
    m_rewrite->setVisible(m_model->showsRewriteButton());
    m_rewrite->setText(m_model->rewriteButtonText());
    m_rewrite->setEnabled(m_model->rewriteButtonEnabled());
    m_history->setText(m_model->historyLabel());

    m_transcript->setText(hasText ? m_model->transcript() : LastTranscriptCardModel::placeholder);
    m_transcript->setForegroundRole(hasText ? QPalette::WindowText : SemanticColors::secondaryRole);
    m_chooser->setVisible(hasText);

    m_rewriteBox->setVisible(m_model->showsRewriteBox());
    const QString rewritten = m_model->rewrittenText();
    m_copyRewrite->setVisible(!rewritten.isEmpty());
    m_rewriteStatus->setText(m_model->rewriteStatus());
    m_rewriteStatus->setVisible(!m_model->rewriteStatus().isEmpty());
    m_rewriteUsage->setText(m_model->rewriteUsage());
    m_rewriteUsage->setVisible(!m_model->rewriteUsage().isEmpty());
    m_rewritten->setText(rewritten);
    m_rewritten->setVisible(!rewritten.isEmpty());
}
