#include "SupportTicketModel.h"

#include "Account/AuthError.h"
#include "Account/AuthManager.h"
#include "Localization/LocalizedStrings.h"
#include "AccountPageModel.h"
#include "SupportDiagnostics.h"

#include <QFuture>

QString SupportSheetMode::title() const
{
    return displayName();
}

QString SupportSheetMode::subtitle() const
{
    return value() == issue ? QStringLiteral("Errors, bugs, or setup problems go straight to the Quilvo support desk.")
                            : QStringLiteral("Ideas and product feedback land in the same Super Admin queue.");
}

QString SupportSheetMode::symbol() const
{
    return value() == issue ? QStringLiteral("exclamationmark.bubble.fill") : QStringLiteral("lightbulb.fill");
}

QString SupportSheetMode::subjectPlaceholder() const
{
    return value() == issue ? QStringLiteral("What broke?") : QStringLiteral("What’s your idea?");
}

QString SupportSheetMode::initialCategory() const
{
    return value() == issue ? QStringLiteral("bug") : QStringLiteral("suggestion");
}

QList<SupportTicketModel::Category> SupportTicketModel::categories()
{
    return {
        {QStringLiteral("Issue"), QStringLiteral("bug")},
        {QStringLiteral("Feedback"), QStringLiteral("suggestion")},
        {QStringLiteral("Billing"), QStringLiteral("billing")},
        {QStringLiteral("Question"), QStringLiteral("question")},
    };
}

SupportTicketModel::Diagnostics SupportTicketModel::Diagnostics::ofThisComputer()
{
    return {SupportDiagnostics::installedVersion(), SupportDiagnostics::operatingSystemVersion(),
            SupportDiagnostics::machineModel()};
}

SupportTicketModel::SupportTicketModel(AuthManager &auth, SupportSheetMode mode, QObject *parent)
    : SupportTicketModel(auth, mode, Diagnostics::ofThisComputer(), parent)
{
}

SupportTicketModel::SupportTicketModel(AuthManager &auth, SupportSheetMode mode, Diagnostics diagnostics,
                                       QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_mode(mode)
    , m_diagnostics(std::move(diagnostics))
    , m_category(mode.initialCategory())
{
    std::optional<QString> email;
    if (const std::optional<SupabaseUser> &user = auth.currentUser()) {
        m_name = user->displayName();
        email = user->email;
    }
    if (!email) {
        const KeychainManager::Read stored = auth.sessionItems().read(KeychainManager::Key::userEmail);
        if (stored.kind() == KeychainManager::Read::Kind::found)
            email = stored.value();
    }
    m_email = email.value_or(QString());
}

QString SupportTicketModel::supportAddress()
{
    return LocalizedStrings::supportEmailAddress();
}

QString SupportTicketModel::diagnosticLine() const
{
    return SupportDiagnostics::diagnosticLine(m_diagnostics.appVersion, m_diagnostics.osVersion,
                                              m_diagnostics.deviceInfo);
}

void SupportTicketModel::setCategory(const QString &value)
{
    m_category = value;
    emit changed();
}

void SupportTicketModel::setName(const QString &value)
{
    m_name = value;
    emit changed();
}

void SupportTicketModel::setEmail(const QString &value)
{
    m_email = value;
    emit changed();
}

void SupportTicketModel::setSubject(const QString &value)
{
    m_subject = value;
    emit changed();
}

void SupportTicketModel::setMessage(const QString &value)
{
    m_message = value;
    emit changed();
}

bool SupportTicketModel::canSend() const
{
    return !m_email.trimmed().isEmpty() && !m_subject.trimmed().isEmpty() && !m_message.trimmed().isEmpty();
}

QString SupportTicketModel::successText() const
{
    return QStringLiteral("Your message is in the Quilvo support desk. Reference ") + m_referenceCode.value_or(QString())
        + QStringLiteral(". We’ll reply by email.");
}

void SupportTicketModel::send()
{
    if (m_isSending || !canSend() || m_referenceCode)
        return;
    m_errorText.reset();
    m_isSending = true;
    emit changed();

    SupportTicketRequest ticket;
    ticket.name = m_name.trimmed();
    ticket.email = m_email.trimmed();
    ticket.category = m_category;
    ticket.subject = m_subject.trimmed();
    ticket.message = m_message.trimmed();
    ticket.appVersion = m_diagnostics.appVersion;
    ticket.osVersion = m_diagnostics.osVersion;
    ticket.deviceInfo = m_diagnostics.deviceInfo;
    ticket.priority = m_category == QLatin1String("bug") ? QStringLiteral("high") : QStringLiteral("normal");
    ticket.source = QStringLiteral("mac_app");

    m_auth.submitSupportTicket(ticket).then(this, [this](QFuture<SupportTicketSubmitResult> submission) {
        try {
            const SupportTicketSubmitResult result = submission.result();
            if (result.ok) {
                const bool hasCode = result.referenceCode && !result.referenceCode->isEmpty();
                m_referenceCode = hasCode ? *result.referenceCode : QStringLiteral("QVO-TICKET");
            } else if (result.error && !result.error->isEmpty()) {
                m_errorText = *result.error;
            } else if (result.message && !result.message->isEmpty()) {
                m_errorText = *result.message;
            } else {
                m_errorText = QStringLiteral("Could not send. Try again or email ") + supportAddress()
                    + QLatin1Char('.');
            }
        } catch (...) {
            const QString description = accountErrorDescription(std::current_exception());
            m_errorText = description.isEmpty() ? genericFailureText() : description;
        }
        m_isSending = false;
        emit changed();
    });
}
