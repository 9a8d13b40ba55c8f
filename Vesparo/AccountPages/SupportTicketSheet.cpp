#include "SupportTicketSheet.h"

#include "AccountWidgets.h"

#include "Settings/AppSettings.h"
#include "Theme/ThemeStyle.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

using namespace AccountWidgets;

namespace {

QWidget *labeledField(const QString &title, QWidget *control, QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel *heading = text(title, block);
    heading->setFont(ThemeFonts::caption(QFont::DemiBold));
    heading->setForegroundRole(SemanticColors::secondaryRole);
    heading->setBuddy(control);
    control->setAccessibleName(title);
    layout->addWidget(heading);
    control->setParent(block);
    layout->addWidget(control);
    return block;
}

} // namespace

SupportTicketSheet::SupportTicketSheet(AuthManager &auth, AppSettings &settings, SupportSheetMode mode,
                                       std::function<void()> onClose, QWidget *parent)
    : SupportTicketSheet(auth, settings, mode, SupportTicketModel::Diagnostics::ofThisComputer(), std::move(onClose),
                         parent)
{
}

SupportTicketSheet::SupportTicketSheet(AuthManager &auth, AppSettings &settings, SupportSheetMode mode,
                                       SupportTicketModel::Diagnostics diagnostics, std::function<void()> onClose,
                                       QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_model(new SupportTicketModel(auth, mode, std::move(diagnostics), this))
    , m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("supportTicketSheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(mode.title());
    build();
    connect(m_model, &SupportTicketModel::changed, this, &SupportTicketSheet::refresh);
    connect(&settings, &AppSettings::effectiveColorsChanged, this, &SupportTicketSheet::refresh);
    refresh();
}

SupportTicketSheet *SupportTicketSheet::present(AuthManager &auth, AppSettings &settings, SupportSheetMode mode,
                                                QWidget *window, std::function<void()> onClosed)
{
    auto *sheet = new SupportTicketSheet(auth, settings, mode, {}, window);
    sheet->m_onClose = [sheet, onClosed = std::move(onClosed)] {
        if (onClosed)
            onClosed();
        sheet->closeQuietly();
    };
    sheet->open();
    return sheet;
}

void SupportTicketSheet::build()
{
    const SupportSheetMode mode = m_model->mode();
    const QColor accent = m_settings.effectiveAccentColor();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    header->setSpacing(12);
    header->addWidget(new SymbolView(mode.symbol(), 26, mode == SupportSheetMode::issue ? orange() : accent, this), 0,
                      Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    QLabel *title = text(mode.title(), this);
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setFont(ThemeFonts::system(15, QFont::DemiBold));
    titles->addWidget(title);
    QLabel *subtitle = text(mode.subtitle(), this);
    subtitle->setFont(ThemeFonts::callout());
    subtitle->setForegroundRole(SemanticColors::secondaryRole);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    QPushButton *closeButton = button(QStringLiteral("Close"), ButtonKind::bordered, {}, this);
    closeButton->setObjectName(QStringLiteral("close"));
    connect(closeButton, &QPushButton::clicked, this, &SupportTicketSheet::requestClose);
    header->addWidget(closeButton, 0, Qt::AlignTop);
    layout->addLayout(header);
    layout->addWidget(divider(this));

    m_body = new QStackedWidget(this);
    auto *form = new QWidget(m_body);
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(20, 20, 20, 20);
    formLayout->setSpacing(14);

    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    QLabel *segmentsLabel = text(QStringLiteral("Request type"), form);
    segmentsLabel->setFont(ThemeFonts::caption(QFont::DemiBold));
    segmentsLabel->setForegroundRole(SemanticColors::secondaryRole);
    segments->addWidget(segmentsLabel);
    segments->addSpacing(10);
    m_categories = new QButtonGroup(this);
    m_categories->setExclusive(true);
    const QList<SupportTicketModel::Category> categories = SupportTicketModel::categories();
    for (int index = 0; index < categories.size(); ++index) {
        QPushButton *segment = button(categories[index].label, ButtonKind::bordered, {}, form);
        segment->setObjectName(QStringLiteral("category-") + categories[index].value);
        segment->setCheckable(true);
        m_categories->addButton(segment, index);
        segments->addWidget(segment);
    }
    segments->addStretch(1);
    connect(m_categories, &QButtonGroup::idClicked, this,
            [this, categories](int index) { m_model->setCategory(categories.value(index).value); });
    formLayout->addLayout(segments);

    auto *people = new QHBoxLayout;
    people->setSpacing(12);
    m_name = new QLineEdit(m_model->name());
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setPlaceholderText(QStringLiteral("Your name"));
    connect(m_name, &QLineEdit::textEdited, m_model, &SupportTicketModel::setName);
    people->addWidget(labeledField(QStringLiteral("Name"), m_name, form));
    m_email = new QLineEdit(m_model->email());
    m_email->setObjectName(QStringLiteral("email"));
    m_email->setPlaceholderText(QStringLiteral("you@example.com"));
    connect(m_email, &QLineEdit::textEdited, m_model, &SupportTicketModel::setEmail);
    people->addWidget(labeledField(QStringLiteral("Email"), m_email, form));
    formLayout->addLayout(people);

    m_subject = new QLineEdit;
    m_subject->setObjectName(QStringLiteral("subject"));
    m_subject->setPlaceholderText(mode.subjectPlaceholder());
    connect(m_subject, &QLineEdit::textEdited, m_model, &SupportTicketModel::setSubject);
    formLayout->addWidget(labeledField(QStringLiteral("Subject"), m_subject, form));

    m_message = new QPlainTextEdit;
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setMinimumHeight(140);
    m_message->setTabChangesFocus(true);
    connect(m_message, &QPlainTextEdit::textChanged, this,
            [this] { m_model->setMessage(m_message->toPlainText()); });
    formLayout->addWidget(labeledField(QStringLiteral("Details"), m_message, form), 1);

    m_diagnostics = text(m_model->diagnosticLine(), form);
    m_diagnostics->setObjectName(QStringLiteral("diagnostics"));
    m_diagnostics->setFont(ThemeFonts::caption2());
    m_diagnostics->setForegroundRole(SemanticColors::secondaryRole);
    formLayout->addWidget(m_diagnostics);

    m_error = label(QStringLiteral("exclamationmark.triangle.fill"), QString(), orange(), form);
    m_error->setObjectName(QStringLiteral("sendError"));
    m_error->setFont(ThemeFonts::caption());
    m_errorText = m_error->findChild<QLabel *>();
    formLayout->addWidget(m_error);

    auto *actions = new QHBoxLayout;
    const QString address = SupportTicketModel::supportAddress();
    auto *mailLink = new QLabel(form);
    mailLink->setObjectName(QStringLiteral("emailLink"));
    mailLink->setTextFormat(Qt::RichText);
    mailLink->setText(QStringLiteral("<a href=\"mailto:%1\">Or email %2</a>")
                          .arg(QString::fromLatin1(QUrl::toPercentEncoding(address, "@")), address.toHtmlEscaped()));
    mailLink->setFont(ThemeFonts::caption());
    mailLink->setOpenExternalLinks(false);
    connect(mailLink, &QLabel::linkActivated, this,
            [address] { QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + address)); });
    actions->addWidget(mailLink);
    actions->addStretch(1);
    m_send = button(QStringLiteral("Send message"), ButtonKind::prominent, accent, form);
    m_send->setObjectName(QStringLiteral("send"));
    m_send->setDefault(true);
    connect(m_send, &QPushButton::clicked, m_model, &SupportTicketModel::send);
    actions->addWidget(m_send);
    formLayout->addLayout(actions);
    m_body->addWidget(form);

    auto *success = new QWidget(m_body);
    auto *successLayout = new QVBoxLayout(success);
    successLayout->setContentsMargins(20, 20, 20, 20);
    successLayout->setSpacing(16);
    QWidget *received = label(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Ticket received"), green(), success);
    received->setFont(ThemeFonts::system(15, QFont::DemiBold));
    successLayout->addWidget(received);
    m_success = text({}, success);
    m_success->setObjectName(QStringLiteral("successText"));
    m_success->setForegroundRole(SemanticColors::secondaryRole);
    successLayout->addWidget(m_success);
    successLayout->addStretch(1);
    auto *doneRow = new QHBoxLayout;
    doneRow->addStretch(1);
    m_done = button(QStringLiteral("Done"), ButtonKind::prominent, accent, success);
    m_done->setObjectName(QStringLiteral("done"));
    connect(m_done, &QPushButton::clicked, this, &SupportTicketSheet::requestClose);
    doneRow->addWidget(m_done);
    successLayout->addLayout(doneRow);
    m_body->addWidget(success);
    layout->addWidget(m_body, 1);
}

void SupportTicketSheet::refresh()
{
    const QList<SupportTicketModel::Category> categories = SupportTicketModel::categories();
    for (int index = 0; index < categories.size(); ++index) {
        if (categories[index].value == m_model->category())
            m_categories->button(index)->setChecked(true);
    }
    const QColor accent = m_settings.effectiveAccentColor();
    styleButton(m_send, ButtonKind::prominent, accent);
    styleButton(m_done, ButtonKind::prominent, accent);
    m_send->setEnabled(!m_model->isSending() && m_model->canSend());
    m_error->setVisible(m_model->errorText().has_value());
    m_errorText->setText(m_model->errorText().value_or(QString()));
    const bool filed = m_model->referenceCode().has_value();
    m_success->setText(filed ? m_model->successText() : QString());
    m_body->setCurrentIndex(filed ? 1 : 0);
    m_send->setDefault(!filed);
    m_done->setDefault(filed);
    setFixedSize(520, filed ? 320 : 560);
}

void SupportTicketSheet::requestClose()
{
    if (m_onClose)
        m_onClose();
}

void SupportTicketSheet::reject()
{
    requestClose();
}

void SupportTicketSheet::closeQuietly()
{
    hide();
    QDialog::done(QDialog::Rejected);
    deleteLater();
}
