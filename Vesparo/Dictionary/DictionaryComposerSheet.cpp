#include "DictionaryComposerSheet.h"

#include "Dictionary/DictionaryPageModel.h"
#include "TextProcessing/PersonalDictionaryStore.h"
#include "Theme/ThemeStyle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ThemeFonts::caption(QFont::DemiBold));
    label->setForegroundRole(SemanticColors::secondaryRole);
    return label;
}

} // namespace

DictionaryComposerSheet::DictionaryComposerSheet(DictionaryPageModel &model, QWidget *parent)
    : QDialog(parent), m_model(model)
{
    setObjectName(QStringLiteral("dictionaryComposerSheet"));
    setWindowModality(Qt::WindowModal);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    column->setSizeConstraint(QLayout::SetFixedSize);

    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(ThemeFonts::system(22, QFont::Bold));
    column->addWidget(m_title);

    m_subtitle = new QLabel(this);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    m_subtitle->setFont(ThemeFonts::callout());
    m_subtitle->setForegroundRole(SemanticColors::secondaryRole);
    column->addWidget(m_subtitle);

    auto *first = new QVBoxLayout;
    first->setSpacing(6);
    first->addWidget(caption(QStringLiteral("When I say"), this));
    m_spoken = new QLineEdit(this);
    m_spoken->setObjectName(QStringLiteral("composerSpoken"));
    first->addWidget(m_spoken);
    column->addLayout(first);

    auto *second = new QVBoxLayout;
    second->setSpacing(6);
    m_secondLabel = caption(QString(), this);
    second->addWidget(m_secondLabel);
    m_word = new QLineEdit(this);
    m_word->setObjectName(QStringLiteral("composerWrittenForm"));
    m_word->setPlaceholderText(QStringLiteral("Written form"));
    second->addWidget(m_word);
    m_snippet = new QPlainTextEdit(this);
    m_snippet->setObjectName(QStringLiteral("composerSnippetBlock"));
    m_snippet->setMinimumHeight(120);
    m_snippet->setMaximumHeight(220);
    m_snippet->setTabChangesFocus(true);
    second->addWidget(m_snippet);
    column->addLayout(second);

    m_switch = new QCheckBox(QStringLiteral("Voice snippet — only when I say this alone"), this);
    m_switch->setObjectName(QStringLiteral("composerSnippetSwitch"));
    m_switch->setToolTip(
        QStringLiteral("Snippets paste a full block. Ordinary words replace the phrase inside any sentence."));
    column->addWidget(m_switch);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("composerError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(ThemeFonts::caption());
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, QColor(255, 59, 48));
    m_error->setPalette(red);
    column->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("composerCancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &DictionaryComposerSheet::reject);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    m_save = new QPushButton(this);
    m_save->setObjectName(QStringLiteral("composerSave"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, [this] { m_model.save(); });
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    connect(m_spoken, &QLineEdit::textEdited, this, [this](const QString &text) { m_model.setSpoken(text); });
    connect(m_word, &QLineEdit::textEdited, this, [this](const QString &text) { m_model.setReplacement(text); });
    // Return in the one-line fields saves, as the default button would.
    connect(m_spoken, &QLineEdit::returnPressed, m_save, &QPushButton::click);
    connect(m_word, &QLineEdit::returnPressed, m_save, &QPushButton::click);
    connect(m_snippet, &QPlainTextEdit::textChanged, this, [this] {
        if (m_model.composerIsSnippet())
            m_model.setReplacement(m_snippet->toPlainText());
    });
    connect(m_switch, &QCheckBox::toggled, this, [this](bool on) { m_model.setComposerIsSnippet(on); });
    connect(&m_model, &DictionaryPageModel::composerChanged, this, &DictionaryComposerSheet::follow);
    connect(&m_model, &DictionaryPageModel::lastErrorChanged, this, &DictionaryComposerSheet::follow);
    follow();
    m_spoken->setFocus();
}

void DictionaryComposerSheet::follow()
{
    if (!m_model.isComposerShown()) {
        // Closed through the model (saved or cancelled): the page drops the sheet.
        if (isVisible())
            done(QDialog::Accepted);
        return;
    }
    const bool snippet = m_model.composerIsSnippet();
    m_title->setText(m_model.composerTitle());
    m_subtitle->setText(m_model.composerSubtitle());
    m_subtitle->setFixedWidth(m_model.composerWidth() - 48);
    m_spoken->setPlaceholderText(m_model.spokenPlaceholder());
    m_secondLabel->setText(m_model.secondLabel());
    if (m_spoken->text() != m_model.spoken())
        m_spoken->setText(m_model.spoken());
    if (m_word->text() != m_model.replacement())
        m_word->setText(m_model.replacement());
    if (m_snippet->toPlainText() != m_model.replacement()) {
        const QSignalBlocker blocker(m_snippet);
        m_snippet->setPlainText(m_model.replacement());
    }
    m_word->setVisible(!snippet);
    m_snippet->setVisible(snippet);
    {
        const QSignalBlocker blocker(m_switch);
        m_switch->setChecked(snippet);
    }
    const QString error = m_model.composerError();
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    m_save->setText(m_model.saveButtonTitle());
    m_save->setEnabled(m_model.canSave());
}

void DictionaryComposerSheet::reject()
{
    // Escape and Cancel leave everything as it was.
    if (m_model.isComposerShown())
        m_model.cancelComposer();
    QDialog::reject();
}
