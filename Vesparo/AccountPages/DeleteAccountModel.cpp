/*
 * Keeps the state behind an account deletion and reports each change of input, outcome, user,
 * language or colours through one signal, changed. The setters feed emailMatches, which feeds
 * canDelete, and deleteAccount asks canDelete again before it hands the typed text to the session
 * manager. The answer arrives later and sets either the success flag or an error text.
 */
#include "DeleteAccountModel.h"

#include "Account/AuthManager.h"
#include "Localization/LocalizedStrings.h"
#include "Settings/AppSettings.h"

DeleteAccountModel::DeleteAccountModel(AuthManager &auth, AppSettings &settings, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_settings(settings)
{
    connect(&auth, &AuthManager::currentUserChanged, this, &DeleteAccountModel::changed);
    connect(&settings, &AppSettings::interfaceLanguageChanged, this, &DeleteAccountModel::changed);
    connect(&settings, &AppSettings::effectiveColorsChanged, this, &DeleteAccountModel::changed);
}

QString DeleteAccountModel::localized(const char *key) const
{
    return LocalizedStrings::tr(QString::fromLatin1(key), m_settings.interfaceLanguage());
}

QString DeleteAccountModel::accountEmail() const
{
    const std::optional<SupabaseUser> &user = m_auth.currentUser();
    if (user && user->email)
        return *user->email;
    // Any result other than found gives an empty address, and emailMatches then refuses whatever
    // is typed.
    const KeychainManager::Read stored = m_auth.sessionItems().read(KeychainManager::Key::userEmail);
    return stored.kind() == KeychainManager::Read::Kind::found ? stored.value() : QString();
}

void DeleteAccountModel::setConfirmEmail(const QString &text)
{
    m_confirmEmail = text;
    emit changed();
}

void DeleteAccountModel::setAcknowledgeLocal(bool value)
{
    m_acknowledgeLocal = value;
    emit changed();
}

bool DeleteAccountModel::emailMatches() const
{
    const QString account = accountEmail();
    // Without the empty check, an untouched field would match an account that has no address.
    return !account.isEmpty() && m_confirmEmail.trimmed().toLower() == account.trimmed().toLower();
}

bool DeleteAccountModel::canDelete() const
{
    return emailMatches() && m_acknowledgeLocal && !m_isDeleting && !m_didSucceed;
}

void DeleteAccountModel::deleteAccount()
{
    if (!canDelete())
        return;
    // The old error goes and the busy flag rises before the signal, so listeners already see
    // canDelete as false while the request runs.
    m_errorText.reset();
    m_isDeleting = true;
    emit changed();
    m_auth.deleteCloudAccount(m_confirmEmail).then(this, [this](const AccountOutcome &outcome) {
        if (outcome.succeeded()) {
            m_didSucceed = true;
        } else {
            const QString description = outcome.errorDescription();
            // The sheet shows its error row whenever this holds a value, so an empty description
            // is replaced to keep that row from appearing blank.
            m_errorText = description.isEmpty() ? localized("deleteAccountFailed") : description;
        }
        m_isDeleting = false;
        emit changed();
    });
}
