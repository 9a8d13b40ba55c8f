/*
 * Turns the state of the session manager, the settings and the dictionary into texts, rows and
 * button states for the account pages, and turns the pages' actions into calls on them. Little is
 * cached: getters read the session manager afresh, and its change signals are merged into
 * changed(), on which a view reads again. What the model does hold is drafts, edit modes, open
 * confirmations and the sync outcome. Asynchronous saves return through then() and close an edit
 * mode only on success, so a failed one leaves the drafts in place for another try.
 */
#include "AccountPageModel.h"

#include "Account/AuthError.h"
#include "Account/AuthManager.h"
#include "Localization/LocalizedStrings.h"
#include "Platform/LocaleDates.h"
#include "Settings/AppSettings.h"
#include "TextProcessing/PersonalDictionaryStore.h"

#include <QClipboard>
#include <QFuture>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace {

using Key = KeychainManager::Key;

// Characters as the user sees them (a flag or an accented letter is one).
int perceivedLength(const QString &text)
{
    // The finder starts at 0 and each call moves to the end of one grapheme, then returns -1 past
    // the last. "ab" gives 1, 2, -1 and so counts 2; an empty text gives -1 at once and counts 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

void copyToClipboard(const QString &text)
{
    // One plain-text format, replacing every format the clipboard held.
    auto *data = new QMimeData;
    data->setText(text);
    // The clipboard takes ownership of the data, so it must not be deleted or kept here. The mode
    // leaves the X11 middle-click selection alone.
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

} // namespace

QString genericFailureText()
{
    return QStringLiteral("We couldn’t complete this request. Please try again.");
}

AccountPageModel::AccountPageModel(AuthManager &auth, AppSettings &settings, PersonalDictionaryStore &dictionary,
                                   std::function<void()> togglePreviewDictation, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_settings(settings)
    , m_dictionary(dictionary)
    , m_togglePreviewDictation(std::move(togglePreviewDictation))
    , m_copyText(copyToClipboard)
{
    // One relay serves signals that only mean "read again": the page gets no detail about what
    // changed and must query the getters.
    const auto relay = [this] { emit changed(); };
    connect(&auth, &AuthManager::isAuthenticatedChanged, this, relay);
    // The drafts are brought up to date before changed() goes out, so a listener that reads them
    // in response does not see those of the previous user.
    connect(&auth, &AuthManager::currentUserChanged, this, [this] {
        userMayHaveChanged();
        emit changed();
    });
    connect(&auth, &AuthManager::isLoadingChanged, this, relay);
    connect(&auth, &AuthManager::authErrorChanged, this, relay);
    connect(&auth, &AuthManager::profileErrorChanged, this, relay);
    connect(&auth, &AuthManager::profileSuccessMessageChanged, this, relay);
    connect(&auth, &AuthManager::isUpdatingProfileChanged, this, relay);
    connect(&auth, &AuthManager::pendingEmailChangeChanged, this, relay);
    connect(&auth, &AuthManager::passwordResetSentMessageChanged, this, relay);
    connect(&auth, &AuthManager::isSendingPasswordResetChanged, this, relay);
    connect(&auth, &AuthManager::deviceSessionsChanged, this, relay);
    connect(&auth, &AuthManager::isLoadingDeviceSessionsChanged, this, relay);
    connect(&auth, &AuthManager::deviceSessionsErrorChanged, this, relay);
    connect(&auth, &AuthManager::isSessionRememberedChanged, this, relay);
    connect(&settings, &AppSettings::interfaceLanguageChanged, this, relay);
    connect(&settings, &AppSettings::effectiveColorsChanged, this, relay);
    connect(&settings, &AppSettings::dictionaryCloudSyncEnabledChanged, this, relay);
}

QString AccountPageModel::localized(const char *key) const
{
    // The language is looked up on each call, so a text fetched again after
    // interfaceLanguageChanged is relayed comes in the new language.
    return LocalizedStrings::tr(QString::fromLatin1(key), m_settings.interfaceLanguage());
}

bool AccountPageModel::isAuthenticated() const
{
    return m_auth.isAuthenticated();
}

std::optional<QString> AccountPageModel::storedValue(int key) const
{
    // The key travels as an int and is cast back here, so callers must pass a KeychainKeyCase
    // value. Any outcome but "found" becomes nullopt, which callers treat as nothing stored.
    const KeychainManager::Read read = m_auth.sessionItems().read(Key(KeychainKeyCase(key)));
    if (read.kind() != KeychainManager::Read::Kind::found)
        return std::nullopt;
    return read.value();
}

// Signed out.

std::optional<QString> AccountPageModel::signInError() const
{
    // Two steps: pick an error, then word it. With no sign-in error, signed out, and a profile
    // error that is present but empty, the result is the generic text. While signed in, the
    // profile error is left to notice().
    std::optional<QString> error = m_auth.authError();
    // What a sign-out left to say (a password change that could not keep
    // the session): the signed-in page that would show it is gone.
    if (!error && !m_auth.isAuthenticated())
        error = m_auth.profileError();
    if (!error)
        return std::nullopt;
    return error->isEmpty() ? genericFailureText() : *error;
}

std::optional<QString> AccountPageModel::keyringNotice() const
{
    if (!m_auth.isAuthenticated() || m_auth.isSessionRemembered())
        return std::nullopt;
    return QStringLiteral(
        "Your sign-in will not be remembered after you quit Quilvo, because the desktop keyring is unavailable or "
        "locked. Unlock the keyring (it usually opens when you log in to your desktop), or install and start a "
        "Secret Service keyring such as GNOME Keyring or KWallet. Quilvo saves your sign-in as soon as the keyring "
        "is ready.");
}

bool AccountPageModel::isWaitingForBrowser() const
{
    return m_auth.isLoading();
}

void AccountPageModel::signInWithWeb()
{
    m_auth.startWebAuth();
}

void AccountPageModel::cancelWebSignIn()
{
    m_auth.cancelWebAuth();
}

void AccountPageModel::copyLoginURL()
{
    // Starting the sign-in is what yields the address, so it happens even if no copier is set.
    // FullyEncoded keeps the percent escapes, so reserved characters inside query values survive
    // pasting.
    const QUrl url = m_auth.beginWebAuth();
    if (m_copyText)
        m_copyText(url.toString(QUrl::FullyEncoded));
}

void AccountPageModel::listenNow()
{
    // Home is requested first so that directly connected slots have run before the take is
    // toggled. The callback is tested because calling an empty std::function throws.
    emit homeRequested();
    if (m_togglePreviewDictation)
        m_togglePreviewDictation();
}

// Signed-in page.

void AccountPageModel::pageAppeared()
{
    // The flag and the user id are recorded before the drafts are filled. From then on a
    // currentUserChanged for the same id is ignored by userMayHaveChanged(), while a different id
    // refills the drafts.
    m_hasAppeared = true;
    const std::optional<SupabaseUser> &user = m_auth.currentUser();
    m_watchedUserId = user ? std::optional<QString>(user->id) : std::nullopt;
    syncProfileDraftsFromAuth(false);
    // The pending change is looked up when the device refresh has finished, not when the page
    // appeared, so a user record updated in between is taken into account.
    m_auth.registerAndRefreshDeviceSessions().then(this, [this] {
        if (pendingEmail())
            m_auth.refreshProfileAfterEmailChange();
    });
}

// Refills the drafts only when the user's identity changes. A refreshed record of the same user,
// for instance after a save, must not overwrite text being typed. Signing out counts as a change
// too, from an id to nullopt. Before the first pageAppeared() only the id is noted, since that
// call fills the drafts itself.
void AccountPageModel::userMayHaveChanged()
{
    const std::optional<SupabaseUser> &user = m_auth.currentUser();
    const std::optional<QString> id = user ? std::optional<QString>(user->id) : std::nullopt;
    if (id == m_watchedUserId)
        return;
    m_watchedUserId = id;
    if (m_hasAppeared)
        syncProfileDraftsFromAuth(false);
}

// The session manager's own pending address comes first, then the new address in the user record.
// An empty string in either place counts as no pending change.
std::optional<QString> AccountPageModel::pendingEmail() const
{
    const std::optional<QString> &pending = m_auth.pendingEmailChange();
    if (pending && !pending->isEmpty())
        return pending;
    const std::optional<SupabaseUser> &user = m_auth.currentUser();
    if (user && user->newEmail && !user->newEmail->isEmpty())
        return user->newEmail;
    return std::nullopt;
}

// Each draft is taken from the signed-in user, else from the stored session items, else left
// empty. Only an absent e-mail falls back to storage: one that is present but empty is used as it
// is. This overwrites whatever was typed, so it belongs at the start or end of an edit, or at a
// change of user.
void AccountPageModel::syncProfileDraftsFromAuth(bool clearMessages)
{
    const std::optional<SupabaseUser> &user = m_auth.currentUser();
    std::optional<QString> name;
    if (user && user->userMetadata) {
        const auto entry = user->userMetadata->constFind(QStringLiteral("full_name"));
        if (entry != user->userMetadata->constEnd())
            name = entry->text();
    }
    if (!name)
        name = storedValue(int(KeychainKeyCase::userFullName));
    m_profileNameDraft = name.value_or(QString());

    std::optional<QString> email = user ? user->email : std::nullopt;
    if (!email)
        email = storedValue(int(KeychainKeyCase::userEmail));
    m_profileEmailDraft = email.value_or(QString());

    if (clearMessages)
        m_auth.clearProfileMessages();
    emit draftsChanged();
}

// The order of the tests matters. A worded error wins, then a worded success, and only then an
// error without words. An empty error next to the success "Saved" therefore shows "Saved", and an
// empty error alone shows the generic failure.
std::optional<AccountPageModel::Notice> AccountPageModel::notice() const
{
    const std::optional<QString> &error = m_auth.profileError();
    const std::optional<QString> &success = m_auth.profileSuccessMessage();
    if (error && !error->isEmpty())
        return Notice{*error, true};
    if (success && !success->isEmpty())
        return Notice{*success, false};
    // A failure reported without words still shows as one.
    if (error)
        return Notice{genericFailureText(), true};
    return std::nullopt;
}

std::optional<QString> AccountPageModel::passwordResetSentMessage() const
{
    const std::optional<QString> &message = m_auth.passwordResetSentMessage();
    if (message && !message->isEmpty())
        return message;
    return std::nullopt;
}

// Pending e-mail change.

QString AccountPageModel::pendingEmailMessage(const QString &address) const
{
    return localized("emailChangePending").replace(QStringLiteral("%@"), address);
}

bool AccountPageModel::canUsePendingEmailButtons() const
{
    return !m_auth.isUpdatingProfile();
}

void AccountPageModel::resendVerificationEmail()
{
    // Resending means asking for the same address change again. The address is held as a copy, so
    // it stays valid while the request alters the pending state it was read from.
    const std::optional<QString> address = pendingEmail();
    if (address && canUsePendingEmailButtons())
        m_auth.updateEmailAddress(*address);
}

void AccountPageModel::confirmedEmailRefresh()
{
    if (canUsePendingEmailButtons())
        m_auth.refreshProfileAfterEmailChange();
}

void AccountPageModel::cancelEmailChange()
{
    if (canUsePendingEmailButtons())
        m_auth.cancelPendingEmailChange();
}

// Profile.

QString AccountPageModel::shownName() const
{
    // A signed-in user's display name is used whatever it holds. Storage and the placeholder serve
    // only when there is no user, unlike shownEmail(), which also falls back when the user has no
    // e-mail.
    if (const std::optional<SupabaseUser> &user = m_auth.currentUser())
        return user->displayName();
    return storedValue(int(KeychainKeyCase::userFullName)).value_or(QStringLiteral("Quilvo User"));
}

QString AccountPageModel::shownEmail() const
{
    const std::optional<SupabaseUser> &user = m_auth.currentUser();
    if (user && user->email)
        return *user->email;
    return storedValue(int(KeychainKeyCase::userEmail)).value_or(QStringLiteral("—"));
}

std::optional<QString> AccountPageModel::shownUserId() const
{
    if (const std::optional<SupabaseUser> &user = m_auth.currentUser())
        return user->id;
    return storedValue(int(KeychainKeyCase::userId));
}

void AccountPageModel::setProfileNameDraft(const QString &text)
{
    // Setting the same text again is silent. A field that is refilled on draftsChanged() and
    // reports its text back would otherwise keep the signal going round.
    if (text == m_profileNameDraft)
        return;
    m_profileNameDraft = text;
    emit draftsChanged();
}

void AccountPageModel::setProfileEmailDraft(const QString &text)
{
    if (text == m_profileEmailDraft)
        return;
    m_profileEmailDraft = text;
    emit draftsChanged();
}

bool AccountPageModel::canSaveName() const
{
    // Trimming is only for this test, so a draft of spaces cannot be saved; saveName() hands over
    // the draft as typed. saveEmail() works the same way.
    return !m_auth.isUpdatingProfile() && !m_profileNameDraft.trimmed().isEmpty();
}

bool AccountPageModel::canSaveEmail() const
{
    return !m_auth.isUpdatingProfile() && !m_profileEmailDraft.trimmed().isEmpty();
}

void AccountPageModel::editProfile()
{
    // Starting from the current values also discards an abandoned draft, and clearing the messages
    // removes the outcome of an earlier edit before the fields open.
    syncProfileDraftsFromAuth(true);
    setEditingProfile(true);
}

void AccountPageModel::saveName()
{
    if (!canSaveName())
        return;
    // The button state may be stale when the click arrives, hence the check above. On failure edit
    // mode and draft stay, and the reason reaches the page through the session manager's profile
    // error.
    m_auth.updateDisplayName(m_profileNameDraft).then(this, [this](bool saved) {
        if (saved)
            setEditingProfile(false);
    });
}

void AccountPageModel::saveEmail()
{
    if (!canSaveEmail())
        return;
    m_auth.updateEmailAddress(m_profileEmailDraft).then(this, [this](bool saved) {
        if (saved)
            setEditingProfile(false);
    });
}

void AccountPageModel::cancelProfileEdit()
{
    syncProfileDraftsFromAuth(true);
    setEditingProfile(false);
}

// Both signals are needed: draftsChanged() for the buttons, changed() for the parts of the page
// that differ between showing and editing.
void AccountPageModel::setEditingProfile(bool value)
{
    m_isEditingProfile = value;
    emit draftsChanged();
    emit changed();
}

// Password.

void AccountPageModel::setCurrentPasswordDraft(const QString &text)
{
    m_currentPasswordDraft = text;
    emit draftsChanged();
}

void AccountPageModel::setNewPasswordDraft(const QString &text)
{
    m_newPasswordDraft = text;
    emit draftsChanged();
}

void AccountPageModel::setConfirmPasswordDraft(const QString &text)
{
    m_confirmPasswordDraft = text;
    emit draftsChanged();
}

bool AccountPageModel::canUpdatePassword() const
{
    // Length is counted in visible characters, so eight accented letters pass even when each is
    // stored as two code units. A differing confirmation does not disable the button;
    // updatePassword() reports it instead.
    return !m_auth.isUpdatingProfile() && perceivedLength(m_newPasswordDraft) >= 8;
}

bool AccountPageModel::isSendingPasswordReset() const
{
    return m_auth.isSendingPasswordReset();
}

bool AccountPageModel::canRequestPasswordReset() const
{
    return !m_auth.isSendingPasswordReset();
}

// Emits nothing itself. Its callers follow it with setEditingPassword(), whose signals make the
// page read the emptied drafts; a new caller must do likewise.
void AccountPageModel::clearPasswordDrafts()
{
    m_currentPasswordDraft.clear();
    m_newPasswordDraft.clear();
    m_confirmPasswordDraft.clear();
}

void AccountPageModel::changePassword()
{
    clearPasswordDrafts();
    m_auth.clearProfileMessages();
    setEditingPassword(true);
}

void AccountPageModel::cancelPasswordEdit()
{
    clearPasswordDrafts();
    setEditingPassword(false);
}

void AccountPageModel::updatePassword()
{
    if (!canUpdatePassword())
        return;
    // The mismatch is reported as a profile error, so it appears through notice(). Returning here
    // keeps edit mode and the three drafts, so the user can correct the typing.
    if (m_newPasswordDraft != m_confirmPasswordDraft) {
        m_auth.reportProfileError(localized("passwordMismatch"));
        return;
    }
    // A password may begin or end with spaces: only an empty field means none.
    const std::optional<QString> current =
        m_currentPasswordDraft.isEmpty() ? std::nullopt : std::optional<QString>(m_currentPasswordDraft);
    // The drafts are cleared only once the update has succeeded. After a refusal, such as a wrong
    // current password, they remain for another attempt.
    m_auth.updatePassword(m_newPasswordDraft, current).then(this, [this](bool updated) {
        if (!updated)
            return;
        clearPasswordDrafts();
        setEditingPassword(false);
    });
}

void AccountPageModel::requestPasswordReset()
{
    if (canRequestPasswordReset())
        m_auth.requestPasswordReset();
}

void AccountPageModel::setEditingPassword(bool value)
{
    m_isEditingPassword = value;
    emit draftsChanged();
    emit changed();
}

// Devices.

QList<AccountPageModel::DeviceRow> AccountPageModel::deviceRows() const
{
    QList<DeviceRow> rows;
    for (const DeviceSessionInfo &session : m_auth.deviceSessions()) {
        DeviceRow row;
        row.session = session;
        // A missing platform is taken as "mac". The comparison ignores case, so "Windows" gives
        // "pc", while "linux" or any other value gives "laptopcomputer".
        row.symbol = session.platform.value_or(QStringLiteral("mac")).toLower() == QLatin1String("windows")
            ? QStringLiteral("pc")
            : QStringLiteral("laptopcomputer");
        row.platform = session.platformDisplayName();
        row.name = session.deviceLabel && !session.deviceLabel->isEmpty() ? *session.deviceLabel : row.platform;
        // A session that does not say whether it is current counts as another device, here and in
        // showsSignOutOtherDevices(). The current one shows a fixed status even if it has a
        // last-seen time; another one without that time has no status.
        row.isThisComputer = session.isCurrent.value_or(false);
        if (row.isThisComputer)
            row.status = localized("thisMac");
        else if (session.lastSeenAt)
            row.status = localized("lastSeen").replace(QStringLiteral("%@"),
                                                friendlyDeviceDate(*session.lastSeenAt, m_dateLocale, m_dateZone));
        rows.append(row);
    }
    return rows;
}

bool AccountPageModel::showsDeviceLoadingLine() const
{
    // The line shows only while there is nothing to list. A refresh with rows already loaded keeps
    // those rows on the page instead.
    return m_auth.isLoadingDeviceSessions() && m_auth.deviceSessions().isEmpty();
}

std::optional<QString> AccountPageModel::deviceError() const
{
    const std::optional<QString> &error = m_auth.deviceSessionsError();
    if (error && error->isEmpty())
        return genericFailureText();
    return error;
}

bool AccountPageModel::canRefreshDevices() const
{
    return !m_auth.isLoadingDeviceSessions();
}

bool AccountPageModel::showsSignOutOtherDevices() const
{
    for (const DeviceSessionInfo &session : m_auth.deviceSessions()) {
        if (!session.isCurrent.value_or(false))
            return true;
    }
    return false;
}

void AccountPageModel::refreshDevices()
{
    if (canRefreshDevices())
        m_auth.registerAndRefreshDeviceSessions();
}

void AccountPageModel::askToRevokeOthers()
{
    m_confirmRevokeOthers = true;
    emit changed();
}

void AccountPageModel::revokeOthersConfirmed()
{
    // The confirmation is closed and announced before the request starts, so updates caused by the
    // request already find it gone. No key together with true addresses the other sessions as a
    // group; revokeConfirmed() passes one key and false.
    m_confirmRevokeOthers = false;
    emit changed();
    m_auth.revokeDeviceSession(std::nullopt, true);
}

void AccountPageModel::revokeOthersDismissed()
{
    m_confirmRevokeOthers = false;
    emit changed();
}

void AccountPageModel::askToRevoke(const DeviceSessionInfo &session)
{
    m_sessionToRevoke = session;
    emit changed();
}

void AccountPageModel::revokeConfirmed()
{
    // The session is copied before the reset, because its key is still needed afterwards. If none
    // was waiting, as after a dismissal, nothing is revoked.
    const std::optional<DeviceSessionInfo> session = m_sessionToRevoke;
    m_sessionToRevoke.reset();
    emit changed();
    if (session)
        m_auth.revokeDeviceSession(session->revokeKey(), false);
}

void AccountPageModel::revokeDismissed()
{
    m_sessionToRevoke.reset();
    emit changed();
}

// Parses the stamp, moves it to the given zone and formats it for the locale. Whatever fails a
// check comes back unchanged, so the user still sees something: 30 February fails the date test,
// and a seconds value of 60 fails the time test.
QString AccountPageModel::friendlyDeviceDate(const QString &timestamp, const QLocale &locale, const QTimeZone &zone)
{
    // The internet date-time form, with or without a fraction of a second;
    // "T" and "Z" in either case, and an offset with or without its colon.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})[Tt](\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d+))?([Zz]|[+-]\\d{2}:?\\d{2})$"),
        QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = form.match(timestamp);
    if (!match.hasMatch())
        return timestamp;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QString fraction = match.captured(7);
    // The fraction is cut or padded on the right to three digits before conversion. ".5" becomes
    // "500", so 500 ms and not 5, and ".123456" becomes 123.
    const int milliseconds = fraction.isEmpty() ? 0 : fraction.left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), milliseconds);
    if (!date.isValid() || !time.isValid())
        return timestamp;
    const QString designator = match.captured(8);
    int offset = 0;
    if (designator.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
        // The hours follow the sign and the minutes are the last two digits, so the colon does not
        // matter. "+05:30" gives 5 * 3600 + 30 * 60 = 19800 seconds and "-0330" gives -12600.
        const int hours = designator.mid(1, 2).toInt();
        const int minutes = designator.right(2).toInt();
        if (hours > 23 || minutes > 59)
            return timestamp;
        offset = (hours * 3600 + minutes * 60) * (designator.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    const QDateTime instant(date, time, Qt::OffsetFromUTC, offset);
    // Conversion comes before splitting into date and time because it can change the day: 23:30
    // UTC on 1 January is 01:30 on 2 January in a zone two hours ahead.
    const QDateTime local = instant.toTimeZone(zone);
    return LocaleDates::mediumDate(local.date(), locale) + QLatin1Char(' ') + LocaleDates::shortTime(local.time(), locale);
}

void AccountPageModel::setDateLocale(const QLocale &locale, const QTimeZone &zone)
{
    m_dateLocale = locale;
    m_dateZone = zone;
    // The last-seen texts are built on demand by deviceRows(), so announcing a change is enough to
    // have them formatted anew.
    emit changed();
}

// Dictionary backup.

bool AccountPageModel::isCloudSyncEnabled() const
{
    return m_settings.dictionaryCloudSyncEnabled();
}

void AccountPageModel::setCloudSyncEnabled(bool enabled)
{
    m_settings.setDictionaryCloudSyncEnabled(enabled);
}

// Checks the setting, then the sign-in, and ends early with a status line if either fails.
// Otherwise it marks the sync as running, hands the entries to the session manager and turns the
// outcome into a status line.
void AccountPageModel::syncDictionarySnippets()
{
    if (!m_settings.dictionaryCloudSyncEnabled()) {
        m_syncStatusMessage = QStringLiteral("Cloud sync is turned off");
        emit changed();
        return;
    }
    const std::optional<QString> token = storedValue(int(KeychainKeyCase::accessToken));
    std::optional<QString> userId;
    if (token) {
        const std::optional<SupabaseUser> &user = m_auth.currentUser();
        userId = user ? std::optional<QString>(user->id) : storedValue(int(KeychainKeyCase::userId));
    }
    // The user id is looked up only if there is a token, from the current user first and storage
    // second. Both must be present and not empty before anything is sent.
    if (!token || token->isEmpty() || !userId || userId->isEmpty()) {
        m_syncStatusMessage = QStringLiteral("Not authenticated");
        emit changed();
        return;
    }
    m_isSyncingDictionary = true;
    m_syncStatusMessage.reset();
    emit changed();

    const QList<DictionaryEntry> entries = m_dictionary.entries();
    // The count is fixed now and carried into the follow-up, so it matches the list handed over
    // even if the dictionary is edited meanwhile: 12 entries report "Synced 12 snippets".
    const qsizetype sent = entries.size();
    m_auth.backupDictionarySnippets(entries).then(this, [this, sent](QFuture<void> upload) {
        try {
            // The follow-up takes the future itself, so it also runs after a failure. The upload
            // has finished by then, so this does not block; it rethrows a stored exception into
            // the catch below, and both paths go on to clear the running flag.
            upload.waitForFinished();
            m_syncStatusMessage = QStringLiteral("Synced %1 snippets").arg(sent);
        } catch (...) {
            const QString description = accountErrorDescription(std::current_exception());
            m_syncStatusMessage =
                QStringLiteral("Sync error: ") + (description.isEmpty() ? genericFailureText() : description);
        }
        m_isSyncingDictionary = false;
        emit changed();
    });
}

// Session.

void AccountPageModel::askToSignOut()
{
    m_isSigningOut = true;
    emit changed();
}

void AccountPageModel::signOutConfirmed()
{
    // Lowered before signing out, so that changes relayed during the sign-out already find the
    // confirmation closed.
    m_isSigningOut = false;
    m_auth.signOut();
    emit changed();
}

void AccountPageModel::signOutDismissed()
{
    m_isSigningOut = false;
    emit changed();
}

void AccountPageModel::askToDeleteAccount()
{
    m_showingDeleteAccount = true;
    emit changed();
}

void AccountPageModel::deleteAccountClosed()
{
    m_showingDeleteAccount = false;
    emit changed();
}
