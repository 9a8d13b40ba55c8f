/*
 * Builds a two-page dialog over a DeleteAccountModel: a form that collects the typed address and
 * the tick, and a page shown after success. User input goes straight from the widgets' signals to
 * the model, whose changed signal runs refresh, and refresh writes texts, enabled states and the
 * visible page back to the widgets. The sheet does not close itself: its buttons and reject call
 * the stored callback, and closeQuietly does the closing.
 */
#include "DeleteAccountSheet.h"

#include "AccountWidgets.h"

#include "Settings/AppSettings.h"
#include "Theme/ThemeStyle.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace AccountWidgets;

namespace {

// The acknowledgement's words beside its box, wrapping over lines; a click
// on them ticks the box as a click on the box's own text would.
class CheckBoxText : public QLabel {
public:
    CheckBoxText(QCheckBox *box, QWidget *parent) : QLabel(parent), m_box(box)
    {
        // Plain text keeps any markup characters in a translation visible as they are.
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setBuddy(box);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QLabel::mouseReleaseEvent(event);
        // toggle() would flip even a disabled box, hence the check. It emits toggled like a real
        // click, so the model learns of the change through the box's own connection.
        if (m_box->isEnabled())
            m_box->toggle();
    }

private:
    QCheckBox *m_box;
};

} // namespace

DeleteAccountSheet::DeleteAccountSheet(AuthManager &auth, AppSettings &settings, std::function<void()> onClose,
                                       QWidget *parent)
    : QDialog(parent)
    , m_model(auth, settings)
    , m_onClose(std::move(onClose))
{
    // The model is a member and already exists here, which the page builders need: they connect to
    // it and read texts from it.
    setObjectName(QStringLiteral("deleteAccountSheet"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(480, 360);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(6);
    m_title = text({}, this);
    m_title->setFont(ThemeFonts::system(15, QFont::DemiBold));
    titles->addWidget(m_title);
    m_explanation = text({}, this);
    m_explanation->setFont(ThemeFonts::callout());
    m_explanation->setForegroundRole(SemanticColors::secondaryRole);
    titles->addWidget(m_explanation);
    header->addLayout(titles, 1);
    header->addSpacing(8);
    m_cancel = button({}, ButtonKind::bordered, {}, this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so a sheet made without a callback ignores the
        // click.
        if (m_onClose)
            m_onClose();
    });
    header->addWidget(m_cancel, 0, Qt::AlignTop);
    layout->addLayout(header);

    layout->addWidget(divider(this));

    // The order of adding matters: the form gets index 0 and the success page index 1, the numbers
    // refresh uses to switch between them.
    m_body = new QStackedWidget(this);
    auto *form = new QWidget(m_body);
    // Giving the page to the layout's constructor installs the layout on it, and so the builder
    // can get the page back through parentWidget().
    auto *formLayout = new QVBoxLayout(form);
    buildForm(formLayout);
    m_body->addWidget(form);
    auto *success = new QWidget(m_body);
    auto *successLayout = new QVBoxLayout(success);
    buildSuccess(successLayout);
    m_body->addWidget(success);
    layout->addWidget(m_body, 1);

    connect(&m_model, &DeleteAccountModel::changed, this, &DeleteAccountSheet::refresh);
    // The first refresh must come after both pages are built, because it writes to widgets on each
    // of them. It also supplies the texts that were left empty above.
    refresh();
}

void DeleteAccountSheet::buildForm(QVBoxLayout *layout)
{
    QWidget *form = layout->parentWidget();
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    m_accountEmail = text({}, form);
    m_accountEmail->setObjectName(QStringLiteral("accountEmail"));
    m_accountEmail->setFont(ThemeFonts::system(12, QFont::DemiBold));
    layout->addWidget(m_accountEmail);
    m_confirmField = new QLineEdit(form);
    m_confirmField->setObjectName(QStringLiteral("confirmEmail"));
    // textEdited fires for the user's typing but not for setText(), so code that fills the field
    // must also call setConfirmEmail for the model to know.
    connect(m_confirmField, &QLineEdit::textEdited, &m_model, &DeleteAccountModel::setConfirmEmail);
    layout->addWidget(m_confirmField);
    auto *acknowledgement = new QHBoxLayout;
    acknowledgement->setSpacing(6);
    m_acknowledge = new QCheckBox(form);
    m_acknowledge->setObjectName(QStringLiteral("acknowledgeLocal"));
    connect(m_acknowledge, &QCheckBox::toggled, &m_model, &DeleteAccountModel::setAcknowledgeLocal);
    acknowledgement->addWidget(m_acknowledge, 0, Qt::AlignTop);
    m_acknowledgeText = new CheckBoxText(m_acknowledge, form);
    acknowledgement->addWidget(m_acknowledgeText, 1);
    layout->addLayout(acknowledgement);
    m_error = label(QStringLiteral("exclamationmark.triangle.fill"), QString(), orange(), form);
    m_error->setObjectName(QStringLiteral("deleteError"));
    m_error->setFont(ThemeFonts::caption());
    // label() returns just the container, so the text inside is looked up here. It must contain a
    // QLabel, since refresh writes to this pointer without a check.
    m_errorText = m_error->findChild<QLabel *>();
    layout->addWidget(m_error);
    layout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_delete = button({}, ButtonKind::destructiveProminent, {}, form);
    m_delete->setObjectName(QStringLiteral("deleteCloudAccount"));
    // The click goes to the model directly. Disabling the button in refresh is for the user's
    // eyes; deleteAccount makes its own check and does nothing when the conditions are not met.
    connect(m_delete, &QPushButton::clicked, &m_model, &DeleteAccountModel::deleteAccount);
    buttons->addWidget(m_delete);
    layout->addLayout(buttons);
}

void DeleteAccountSheet::buildSuccess(QVBoxLayout *layout)
{
    QWidget *page = layout->parentWidget();
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    QWidget *done = label(QStringLiteral("checkmark.circle.fill"), m_model.localized("deleteAccountSuccess"), green(), page);
    done->setObjectName(QStringLiteral("deleteSuccess"));
    done->setFont(ThemeFonts::system(13, QFont::DemiBold));
    // Kept so that refresh can translate the line again after a change of language.
    m_successText = done->findChild<QLabel *>();
    layout->addWidget(done);
    QLabel *explanation = text(QStringLiteral("You can keep using local History, Notes, and Dictionary on this "
                                              "computer. Sign in again only if you create a new account."),
                               page);
    explanation->setFont(ThemeFonts::callout());
    explanation->setForegroundRole(SemanticColors::secondaryRole);
    layout->addWidget(explanation);
    layout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_done = button(QStringLiteral("Done"), ButtonKind::prominent, {}, page);
    m_done->setObjectName(QStringLiteral("done"));
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    buttons->addWidget(m_done);
    layout->addLayout(buttons);
}

// Runs after every change of the model and rewrites everything it covers, so it must stay harmless
// to repeat. It leaves the typed text and the tick alone: writing them back could move the cursor
// in the middle of typing or set off another round of signals.
void DeleteAccountSheet::refresh()
{
    m_title->setText(m_model.localized("deleteAccountTitle"));
    m_explanation->setText(m_model.localized("deleteAccountBody"));
    m_cancel->setText(m_model.localized("cancel"));
    const QString email = m_model.accountEmail();
    m_accountEmail->setText(email.isEmpty() ? QStringLiteral("No email on this session.") : email);
    m_confirmField->setPlaceholderText(m_model.localized("deleteAccountConfirmEmail"));
    m_confirmField->setAccessibleName(m_model.localized("deleteAccountConfirmEmail"));
    // With no address nothing typed could match, so the field is closed to input.
    m_confirmField->setEnabled(!email.isEmpty());
    m_acknowledgeText->setText(m_model.localized("deleteAccountAcknowledge"));
    // Reads the text set just above, so the two lines must keep their order.
    m_acknowledge->setAccessibleName(m_acknowledgeText->text());
    m_error->setVisible(m_model.errorText().has_value());
    m_errorText->setText(m_model.errorText().value_or(QString()));
    m_delete->setText(m_model.localized("deleteAccountConfirm"));
    m_delete->setEnabled(m_model.canDelete());
    m_successText->setText(m_model.localized("deleteAccountSuccess"));
    // The accent colour can change while the sheet is open, and the button's look has to be made
    // again from the new one.
    styleButton(m_done, ButtonKind::prominent, m_model.settings().effectiveAccentColor());

    m_body->setCurrentIndex(m_model.didSucceed() ? 1 : 0);
    // Return triggers the page's default action: delete, or Done afterwards.
    m_delete->setDefault(!m_model.didSucceed());
    // The two buttons get opposite values. Before success delete has true and Done false;
    // afterwards they swap, so Return cannot reach the button on the hidden page.
    m_done->setDefault(m_model.didSucceed());
}

// Escape and the window's close button both arrive here. The base reject() is deliberately not
// called, so the dialog stays open until the owner of the callback closes it.
void DeleteAccountSheet::reject()
{
    if (m_onClose)
        m_onClose();
}

void DeleteAccountSheet::closeQuietly()
{
    hide();
    // done() ends the dialog without passing through reject(), which would call the callback
    // again.
    QDialog::done(QDialog::Rejected);
    // The presenter may call this from inside a click on one of the sheet's own buttons, so
    // deletion waits for the event loop instead of destroying the button during its signal.
    deleteLater();
}
