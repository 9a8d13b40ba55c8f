/*
 * Draws the account section as a projection of its model: a sign-in card when signed out, a column
 * of cards when signed in. Clicks and edits go to the model, whose changed signal leads through
 * scheduleRebuild to rebuild, which throws the widgets away and builds them anew. Draft edits take
 * the lighter path of updateButtonStates, which re-evaluates the rules the builders stored in
 * m_enablers. Each rebuild ends in syncDialogs, which opens or closes the confirmation box and
 * delete sheet to match the model's flags. No widget holds lasting state, so what must survive a
 * rebuild lives in the model or is carried over by rebuild.
 */
#include "AccountPage.h"

#include "AccountWidgets.h"
#include "DeleteAccountSheet.h"

#include "Account/AuthManager.h"
#include "Localization/LocalizedStrings.h"
#include "Settings/AppSettings.h"
#include "Theme/QuilvoPageChrome.h"
#include "Theme/ThemeStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace AccountWidgets;

namespace {

// The kind of question the open box asks, kept as an int in m_confirmationKind. noConfirmation
// must stay 0, because the member starts at 0 in the header.
enum ConfirmationKind { noConfirmation, signOutConfirmation, revokeOthersConfirmation, revokeOneConfirmation };

// A small spinning indicator: an indeterminate bar, as wide as a word.
QWidget *spinner(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    // A minimum and maximum that are both 0 make Qt show a moving busy bar instead of a
    // percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(40, 6);
    return bar;
}

QHBoxLayout *row(int spacing)
{
    // Made without a parent, so the caller must pass it to addLayout or setLayout, which take
    // ownership; otherwise it leaks.
    auto *layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QWidget *rowWidget(QHBoxLayout *layout, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    // setLayout also reparents the widgets already in the layout to this widget, so labels first
    // created under the card end up being shown, hidden and deleted with their row.
    widget->setLayout(layout);
    return widget;
}

// A title over a line edit, bound to a draft of the model.
QWidget *fieldBlock(const QString &title, const QString &placeholder, const QString &value, const QString &name,
                    bool secret, std::function<void(const QString &)> onEdit, QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel *heading = text(title, block);
    heading->setFont(ThemeFonts::system(12, QFont::Medium));
    layout->addWidget(heading);
    // Starts from the draft held by the model, so a rebuild in the middle of typing brings back
    // the same text.
    auto *edit = new QLineEdit(value, block);
    // The name must be unique on the page and the same at each rebuild: rebuild looks the field up
    // by it to give back focus and cursor.
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(title);
    if (secret)
        edit->setEchoMode(QLineEdit::Password);
    // textEdited fires for the user's typing but not for setText, so filling the field from code
    // does not write back to the draft. With the block as context, the connection ends when the
    // block is deleted.
    QObject::connect(edit, &QLineEdit::textEdited, block, std::move(onEdit));
    heading->setBuddy(edit);
    layout->addWidget(edit);
    return block;
}

// A caption-sized "title: value" line.
QWidget *valueRow(const QString &title, const QString &value, QWidget *parent)
{
    auto *layout = row(8);
    QLabel *heading = text(title, parent);
    heading->setFont(ThemeFonts::system(12, QFont::Medium));
    heading->setForegroundRole(SemanticColors::secondaryRole);
    heading->setMinimumWidth(80);
    layout->addWidget(heading);
    // Stretch 1 gives the value the spare width, while the heading keeps its minimum of 80 so that
    // values in successive rows line up.
    layout->addWidget(text(value, parent), 1);
    return rowWidget(layout, parent);
}

} // namespace

// Builds the content at once, so the page is complete before it is first shown. It is not visible
// yet, so this first rebuild does not call pageAppeared; showEvent does that later.
AccountPage::AccountPage(AuthManager &auth, AppSettings &settings, PersonalDictionaryStore &dictionary,
                         std::function<void()> togglePreviewDictation, QWidget *parent)
    : QWidget(parent)
    , m_model(auth, settings, dictionary, std::move(togglePreviewDictation))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_page = new QuilvoThemePage(this);
    layout->addWidget(m_page);
    connect(&m_model, &AccountPageModel::changed, this, &AccountPage::scheduleRebuild);
    // Goes to the button rules and not to scheduleRebuild, so the line edit being typed into is
    // not replaced on each keystroke.
    connect(&m_model, &AccountPageModel::draftsChanged, this, &AccountPage::updateButtonStates);
    connect(&m_model, &AccountPageModel::homeRequested, this, &AccountPage::homeRequested);
    rebuild();
}

QColor AccountPage::accent() const
{
    // Builders read this while creating widgets, so a new accent colour reaches the page with the
    // next rebuild.
    return m_model.settings().effectiveAccentColor();
}

// Tells the model that the signed-in content came into view, each time the page is shown.
// m_shownSignedIn is set first, so a rebuild that follows sees the appearance as already reported
// and does not report it again.
void AccountPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_shownSignedIn = m_model.isAuthenticated();
    if (m_shownSignedIn)
        m_model.pageAppeared();
}

// Puts the rebuild off to the next turn of the event loop and folds repeated requests into one:
// three changed signals from one click start one timer and give one rebuild.
void AccountPage::scheduleRebuild()
{
    if (m_rebuildScheduled)
        return;
    m_rebuildScheduled = true;
    // Later, so a button whose click changed the model is not deleted under
    // its own handler, and a burst of changes draws once.
    QTimer::singleShot(0, this, [this] {
        // Cleared before rebuild, so a change the model reports while rebuild is running queues
        // another pass instead of being dropped.
        m_rebuildScheduled = false;
        rebuild();
    });
}

// Replaces the whole content from the model's present state. The order matters: focus and scroll
// are read before the old widgets go, the button rules run after the builders have registered
// them, and the dialogs are matched last.
void AccountPage::rebuild()
{
    // The signed-in content appears: its appear handler runs.
    const bool signedIn = m_model.isAuthenticated();
    // Covers signing in while the page is already open, when no show event comes. Signed out,
    // m_shownSignedIn is false; the first signed-in rebuild calls pageAppeared and sets it to
    // true, so later rebuilds skip the call. Signing out or a rebuild while hidden resets it.
    if (signedIn && !m_shownSignedIn && isVisible())
        m_model.pageAppeared();
    m_shownSignedIn = signedIn && isVisible();

    // The focused widget is about to be deleted, so its object name is remembered instead of its
    // pointer. Focus outside this page is ignored, so a rebuild does not steal it from another
    // part of the window.
    QWidget *focused = QApplication::focusWidget();
    QString focusedName;
    int cursor = -1;
    if (focused && m_page->isAncestorOf(focused)) {
        focusedName = focused->objectName();
        if (auto *edit = qobject_cast<QLineEdit *>(focused))
            cursor = edit->cursorPosition();
    }
    // Read before the content is emptied, because a shrinking scroll range would pull the value
    // down with it.
    const int scroll = m_page->verticalScrollBar()->value();

    QVBoxLayout *content = m_page->contentLayout();
    // takeAt hands over the layout item but not its widget, so both are disposed of separately.
    // The trailing stretch has no widget and just loses its item. Add widgets here and not bare
    // layouts: the children of a bare layout would stay behind on the page.
    while (QLayoutItem *item = content->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // deleteLater keeps the old widget alive until the event loop runs again. Detaching it
            // now keeps the findChild below from returning the old field, which has the same
            // object name as its replacement.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    // The rules belong to the buttons just removed. The builders append new ones, so without this
    // the list would grow with each rebuild.
    m_enablers.clear();

    if (signedIn)
        buildSignedIn();
    else
        buildSignedOut();
    // Takes up the spare height below the last card, so the cards stay at the top.
    content->addStretch(1);
    // New buttons start out enabled, so the rules must run once after building. Doing it before
    // focus is restored matters too, since Qt does not give focus to a disabled widget.
    updateButtonStates();

    if (!focusedName.isEmpty()) {
        // Finds nothing when the named widget is not part of the new content, for example
        // profileNameField after the edit was cancelled; focus is then left alone.
        if (auto *again = m_page->findChild<QWidget *>(focusedName)) {
            again->setFocus();
            // A new line edit puts its cursor at the end of the text. Someone correcting the third
            // letter of a name would otherwise be thrown to the end by a rebuild. The -1 marks a
            // focused widget that was not a line edit.
            if (auto *edit = qobject_cast<QLineEdit *>(again); edit && cursor >= 0)
                edit->setCursorPosition(cursor);
        }
    }
    // setValue clamps to the current range, and the new cards have not been laid out yet. Waiting
    // one turn of the event loop lets the range grow back first.
    QTimer::singleShot(0, this, [this, scroll] { m_page->verticalScrollBar()->setValue(scroll); });
    syncDialogs();
}

// Asks each stored rule for the model's present answer and applies it. It runs after each rebuild
// and on draftsChanged, without creating or replacing widgets.
void AccountPage::updateButtonStates()
{
    for (const auto &[widget, rule] : m_enablers) {
        // The QPointer turns null if the button was deleted, so an entry that outlived its button
        // is skipped.
        if (widget)
            widget->setEnabled(rule());
    }
}

// Signed out.

void AccountPage::buildSignedOut()
{
    // Adds a header, the sign-in card and a card of fixed statements. The sign-in card depends on
    // two things in the model, an optional error and whether a browser sign-in is pending, and
    // these are independent: an error can show above either row of buttons.
    QVBoxLayout *content = m_page->contentLayout();
    content->addWidget(new QuilvoPageHeader(m_model.localized("yourAccount"),
                                            QStringLiteral("Sign in to keep your dictionary snippets in sync."),
                                            std::nullopt, std::nullopt, QuilvoPageHeader::defaultBadgeColor(), m_page));

    auto *invitation = new QuilvoThemeCard(20, m_page);
    invitation->setObjectName(QStringLiteral("signInCard"));
    QVBoxLayout *card = invitation->contentLayout();
    card->setSpacing(18);

    auto *head = row(16);
    head->addWidget(new SymbolView(QStringLiteral("person.crop.circle.badge.plus"), 48, accent(), invitation));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    QLabel *title = text(QStringLiteral("Connect Quilvo Account"), invitation);
    title->setFont(ThemeFonts::system(17, QFont::DemiBold));
    titles->addWidget(title);
    QLabel *subtitle = text(QStringLiteral("Sign-in happens in the secure web portal and syncs your personal "
                                           "dictionary snippets across devices."),
                            invitation);
    subtitle->setForegroundRole(SemanticColors::secondaryRole);
    titles->addWidget(subtitle);
    head->addLayout(titles, 1);
    card->addLayout(head);
    card->addWidget(divider(invitation));

    if (const std::optional<QString> error = m_model.signInError()) {
        QWidget *box = label(QStringLiteral("exclamationmark.triangle.fill"), *error, orange(), invitation);
        // The symbol in orange, the words in the text colour.
        if (auto *words = box->findChild<QLabel *>())
            words->setPalette(invitation->palette());
        box->setObjectName(QStringLiteral("signInError"));
        // A plain widget does not paint its palette's Window colour unless it is told to fill its
        // background, so without this the tint set below would not show.
        box->setAutoFillBackground(true);
        QPalette palette = box->palette();
        // The same orange as the symbol at 0.12 opacity, so the card's own background shows
        // through and the words stay readable.
        palette.setColor(QPalette::Window, SemanticColors::withOpacity(orange(), 0.12));
        box->setPalette(palette);
        box->layout()->setContentsMargins(10, 10, 10, 10);
        card->addWidget(box);
    }

    // One of two rows is built. While the browser sign-in is pending the sign-in buttons do not
    // exist and Cancel takes their place, so no button rule is needed to keep a second attempt
    // from starting here.
    if (m_model.isWaitingForBrowser()) {
        auto *waiting = row(10);
        waiting->addWidget(spinner(invitation));
        QLabel *words = text(QStringLiteral("Waiting for browser sign-in..."), invitation);
        words->setForegroundRole(SemanticColors::secondaryRole);
        waiting->addWidget(words);
        QPushButton *cancel = button(QStringLiteral("Cancel"), ButtonKind::bordered, {}, invitation);
        cancel->setObjectName(QStringLiteral("cancelSignIn"));
        connect(cancel, &QPushButton::clicked, &m_model, &AccountPageModel::cancelWebSignIn);
        waiting->addWidget(cancel);
        waiting->addStretch(1);
        card->addLayout(waiting);
    } else {
        auto *actions = row(14);
        QPushButton *signIn = button(QStringLiteral("Sign In with Web"), ButtonKind::prominent, accent(), invitation);
        signIn->setObjectName(QStringLiteral("signInWithWeb"));
        connect(signIn, &QPushButton::clicked, &m_model, &AccountPageModel::signInWithWeb);
        QPushButton *copy = button(QStringLiteral("Copy Login URL"), ButtonKind::bordered, {}, invitation);
        copy->setObjectName(QStringLiteral("copyLoginURL"));
        connect(copy, &QPushButton::clicked, &m_model, &AccountPageModel::copyLoginURL);
        QPushButton *listen = button(QStringLiteral("Listen now"), ButtonKind::prominent, accent(), invitation);
        listen->setObjectName(QStringLiteral("listenNow"));
        connect(listen, &QPushButton::clicked, &m_model, &AccountPageModel::listenNow);
        for (QPushButton *each : {signIn, copy, listen}) {
            each->setMinimumHeight(32);
            actions->addWidget(each);
        }
        actions->addStretch(1);
        card->addLayout(actions);
    }
    m_page->contentLayout()->addWidget(invitation);

    auto *statements = new QuilvoThemeCard(20, m_page);
    QVBoxLayout *list = statements->contentLayout();
    list->setSpacing(14);
    QWidget *heading = label(QStringLiteral("shield.lefthalf.filled"), QStringLiteral("100% On-Device Privacy Invariant"),
                             {}, statements);
    heading->setFont(ThemeFonts::system(13, QFont::DemiBold));
    list->addWidget(heading);
    list->addWidget(divider(statements));
    struct Statement {
        const char *symbol;
        QColor color;
        QString name;
        QString sentence;
    };
    const Statement items[] = {
        {"lock.shield.fill", green(), QStringLiteral("Zero Cloud Voice Processing"),
         LocalizedStrings::linuxWording(QStringLiteral("Speech audio and transcription history stay strictly 100% on "
                                                       "this Mac. No voice data is ever transmitted to cloud servers."))},
        {"infinity", QColor(0, 122, 255), QStringLiteral("Unlimited Speech Dictation"),
         QStringLiteral("Dictate as much as you want without word limits or artificial quotas.")},
        {"key.fill", orange(), QStringLiteral("Keyring Security"),
         QStringLiteral("All auth tokens are stored in your desktop keyring (Secret Service), never in a plain file.")},
    };
    for (const Statement &item : items) {
        auto *line = row(10);
        // Top alignment keeps the symbol beside the name when the column of words is taller than
        // the symbol.
        line->addWidget(new SymbolView(QString::fromLatin1(item.symbol), 18, item.color, statements), 0, Qt::AlignTop);
        auto *words = new QVBoxLayout;
        words->setSpacing(2);
        QLabel *name = text(item.name, statements);
        name->setFont(ThemeFonts::system(12, QFont::Medium));
        words->addWidget(name);
        words->addWidget(caption(item.sentence, statements));
        line->addLayout(words, 1);
        list->addLayout(line);
    }
    m_page->contentLayout()->addWidget(statements);
}

// Signed in.

void AccountPage::buildSignedIn()
{
    // The order of the calls is the order on the page, since each helper appends to the same
    // layout. The status and pending-email helpers add nothing when the model has nothing to
    // report, so the profile card may come directly after the header.
    m_page->contentLayout()->addWidget(new QuilvoPageHeader(m_model.localized("yourAccount"),
                                                            m_model.localized("accountPageSubtitle"), std::nullopt,
                                                            std::nullopt, QuilvoPageHeader::defaultBadgeColor(), m_page));
    addStatusCards();
    addPendingEmailCard();
    addProfileCard();
    addPasswordCard();
    addDevicesCard();
    addDictionaryCard();
    addSessionCard();
}

void AccountPage::addStatusCards()
{
    // preferenceCard stores the new card's inner layout here. The variable is reused, so each
    // block must fill its card before the next one points it elsewhere.
    QVBoxLayout *content = nullptr;
    if (const std::optional<QString> keyring = m_model.keyringNotice()) {
        QuilvoThemeCard *card = preferenceCard(QStringLiteral("Sign-in not saved"), &content, m_page);
        card->setObjectName(QStringLiteral("keyringCard"));
        content->addWidget(label(QStringLiteral("key.fill"), *keyring, orange(), card));
        m_page->contentLayout()->addWidget(card);
    }
    // The three messages are tested separately and can appear together, in this fixed order:
    // keyring, notice, password reset.
    if (const std::optional<AccountPageModel::Notice> notice = m_model.notice()) {
        QuilvoThemeCard *card = preferenceCard(m_model.localized("notice"), &content, m_page);
        card->setObjectName(QStringLiteral("noticeCard"));
        content->addWidget(notice->isError
                               ? label(QStringLiteral("exclamationmark.triangle"), notice->text, orange(), card)
                               : label(QStringLiteral("checkmark.circle"), notice->text,
                                       SemanticColors::secondary(palette()), card));
        m_page->contentLayout()->addWidget(card);
    }
    if (const std::optional<QString> sent = m_model.passwordResetSentMessage()) {
        QuilvoThemeCard *card = preferenceCard(m_model.localized("forgotPassword"), &content, m_page);
        card->setObjectName(QStringLiteral("resetSentCard"));
        content->addWidget(label(QStringLiteral("envelope.open"), *sent, SemanticColors::secondary(palette()), card));
        m_page->contentLayout()->addWidget(card);
    }
}

// Shows the address waiting for confirmation and the ways to go on from there. With no pending
// address it returns before creating a card, so no empty frame is left on the page.
void AccountPage::addPendingEmailCard()
{
    const std::optional<QString> address = m_model.pendingEmail();
    if (!address)
        return;
    QVBoxLayout *content = nullptr;
    QuilvoThemeCard *card = preferenceCard(m_model.localized("emailChangePendingTitle"), &content, m_page);
    card->setObjectName(QStringLiteral("pendingEmailCard"));
    content->addWidget(label(QStringLiteral("envelope.badge"), m_model.pendingEmailMessage(*address), orange(), card));
    content->addWidget(caption(m_model.localized("emailChangeHint"), card));
    content->addWidget(caption(m_model.localized("cancelEmailChangeHint"), card));
    auto *buttons = row(12);
    QPushButton *resend = button(m_model.localized("resendVerificationEmail"), ButtonKind::bordered, {}, card);
    connect(resend, &QPushButton::clicked, &m_model, &AccountPageModel::resendVerificationEmail);
    QPushButton *refresh = button(m_model.localized("iveConfirmedEmail"), ButtonKind::prominent, accent(), card);
    connect(refresh, &QPushButton::clicked, &m_model, &AccountPageModel::confirmedEmailRefresh);
    QPushButton *cancel = button(m_model.localized("cancelEmailChange"), ButtonKind::destructive, {}, card);
    connect(cancel, &QPushButton::clicked, &m_model, &AccountPageModel::cancelEmailChange);
    for (QPushButton *each : {resend, refresh, cancel}) {
        buttons->addWidget(each);
        // The three buttons share one rule and so are enabled and disabled together. The lambda
        // captures the page and not the loop variable, and asks the model anew each time it runs.
        m_enablers.append({each, [this] { return m_model.canUsePendingEmailButtons(); }});
    }
    buttons->addStretch(1);
    content->addLayout(buttons);
    m_page->contentLayout()->addWidget(card);
}

// Draws the profile either as read-only rows or as a form, as isEditingProfile says. Edit and
// Cancel just call the model; the swap between the two forms comes with the rebuild after its
// changed signal.
void AccountPage::addProfileCard()
{
    QVBoxLayout *content = nullptr;
    QuilvoThemeCard *card = preferenceCard(m_model.localized("profile"), &content, m_page);
    card->setObjectName(QStringLiteral("profileCard"));
    const std::optional<QString> userId = m_model.shownUserId();
    if (!m_model.isEditingProfile()) {
        content->addWidget(valueRow(m_model.localized("displayName"), m_model.shownName(), card));
        content->addWidget(valueRow(m_model.localized("email"), m_model.shownEmail(), card));
        if (userId)
            content->addWidget(valueRow(m_model.localized("userId"), *userId, card));
        content->addWidget(caption(m_model.localized("profilePrivacyHint"), card));
        QPushButton *edit = button(m_model.localized("editProfile"), ButtonKind::prominent, accent(), card);
        edit->setObjectName(QStringLiteral("editProfile"));
        connect(edit, &QPushButton::clicked, &m_model, &AccountPageModel::editProfile);
        content->addWidget(edit, 0, Qt::AlignLeft);
    } else {
        // The draft makes a round trip: typing goes to setProfileNameDraft, draftsChanged
        // re-evaluates the save buttons, and a rebuild reads the same draft back into a new field.
        content->addWidget(fieldBlock(m_model.localized("displayName"), m_model.localized("displayName"), m_model.profileNameDraft(),
                                      QStringLiteral("profileNameField"), false,
                                      [this](const QString &value) { m_model.setProfileNameDraft(value); }, card));
        content->addWidget(fieldBlock(m_model.localized("email"), m_model.localized("email"), m_model.profileEmailDraft(),
                                      QStringLiteral("profileEmailField"), false,
                                      [this](const QString &value) { m_model.setProfileEmailDraft(value); }, card));
        if (userId)
            content->addWidget(valueRow(m_model.localized("userId"), *userId, card));
        content->addWidget(caption(m_model.localized("emailChangeHint"), card));
        content->addWidget(caption(m_model.localized("profilePrivacyHint"), card));
        auto *buttons = row(12);
        QPushButton *saveName = button(m_model.localized("saveName"), ButtonKind::prominent, accent(), card);
        saveName->setObjectName(QStringLiteral("saveName"));
        connect(saveName, &QPushButton::clicked, &m_model, &AccountPageModel::saveName);
        // Name and email are saved separately and each button has its own rule, so one can be
        // available while the other is not. Cancel has no rule and stays enabled.
        m_enablers.append({saveName, [this] { return m_model.canSaveName(); }});
        QPushButton *saveEmail = button(m_model.localized("saveEmail"), ButtonKind::bordered, {}, card);
        saveEmail->setObjectName(QStringLiteral("saveEmail"));
        connect(saveEmail, &QPushButton::clicked, &m_model, &AccountPageModel::saveEmail);
        m_enablers.append({saveEmail, [this] { return m_model.canSaveEmail(); }});
        QPushButton *cancel = button(m_model.localized("cancel"), ButtonKind::borderless, accent(), card);
        cancel->setObjectName(QStringLiteral("cancelProfileEdit"));
        connect(cancel, &QPushButton::clicked, &m_model, &AccountPageModel::cancelProfileEdit);
        buttons->addWidget(saveName);
        buttons->addWidget(saveEmail);
        buttons->addWidget(cancel);
        buttons->addStretch(1);
        content->addLayout(buttons);
    }
    m_page->contentLayout()->addWidget(card);
}

void AccountPage::addPasswordCard()
{
    QVBoxLayout *content = nullptr;
    QuilvoThemeCard *card = preferenceCard(m_model.localized("password"), &content, m_page);
    card->setObjectName(QStringLiteral("passwordCard"));
    // Both forms of the card need this button, in different places in their rows. Each call
    // creates a button and registers its rule, so call it once per build, or two widgets would
    // share one object name.
    auto forgotButton = [this, card] {
        QPushButton *forgot = button(m_model.localized("forgotPassword"), ButtonKind::borderless, accent(), card);
        forgot->setObjectName(QStringLiteral("forgotPassword"));
        connect(forgot, &QPushButton::clicked, &m_model, &AccountPageModel::requestPasswordReset);
        m_enablers.append({forgot, [this] { return m_model.canRequestPasswordReset(); }});
        return forgot;
    };
    if (!m_model.isEditingPassword()) {
        content->addWidget(caption(m_model.localized("passwordCardHint"), card));
        auto *buttons = row(12);
        QPushButton *change = button(m_model.localized("changePassword"), ButtonKind::prominent, accent(), card);
        change->setObjectName(QStringLiteral("changePassword"));
        connect(change, &QPushButton::clicked, &m_model, &AccountPageModel::changePassword);
        buttons->addWidget(change);
        buttons->addWidget(forgotButton());
        buttons->addStretch(1);
        content->addLayout(buttons);
        // Part of the closed form alone: while the password fields are open, a reset being sent
        // shows only through the state of the buttons.
        if (m_model.isSendingPasswordReset()) {
            auto *sending = row(8);
            sending->addWidget(spinner(card));
            sending->addWidget(caption(m_model.localized("sendResetLink"), card));
            sending->addStretch(1);
            content->addLayout(sending);
        }
    } else {
        // The three fields hide what is typed and pass an empty placeholder. Their text is kept as
        // drafts in the model, so a rebuild caused by something unrelated, such as a device
        // refresh, does not empty a half-filled form.
        content->addWidget(fieldBlock(m_model.localized("currentPasswordOptional"), {}, m_model.currentPasswordDraft(),
                                      QStringLiteral("currentPasswordField"), true,
                                      [this](const QString &value) { m_model.setCurrentPasswordDraft(value); }, card));
        content->addWidget(fieldBlock(m_model.localized("newPassword"), {}, m_model.newPasswordDraft(),
                                      QStringLiteral("newPasswordField"), true,
                                      [this](const QString &value) { m_model.setNewPasswordDraft(value); }, card));
        content->addWidget(fieldBlock(m_model.localized("confirmNewPassword"), {}, m_model.confirmPasswordDraft(),
                                      QStringLiteral("confirmPasswordField"), true,
                                      [this](const QString &value) { m_model.setConfirmPasswordDraft(value); }, card));
        content->addWidget(caption(m_model.localized("passwordHint"), card));
        content->addWidget(caption(m_model.localized("forgotPasswordHint"), card));
        auto *buttons = row(12);
        QPushButton *update = button(m_model.localized("updatePassword"), ButtonKind::prominent, accent(), card);
        update->setObjectName(QStringLiteral("updatePassword"));
        connect(update, &QPushButton::clicked, &m_model, &AccountPageModel::updatePassword);
        m_enablers.append({update, [this] { return m_model.canUpdatePassword(); }});
        QPushButton *cancel = button(m_model.localized("cancel"), ButtonKind::borderless, accent(), card);
        cancel->setObjectName(QStringLiteral("cancelPasswordEdit"));
        connect(cancel, &QPushButton::clicked, &m_model, &AccountPageModel::cancelPasswordEdit);
        buttons->addWidget(update);
        buttons->addWidget(forgotButton());
        buttons->addWidget(cancel);
        buttons->addStretch(1);
        content->addLayout(buttons);
    }
    m_page->contentLayout()->addWidget(card);
}

// Lists the account's sessions, one tile each, between a loading line and an error line that are
// each optional. These do not exclude one another, so known devices can stay visible during a
// refresh or after a failed one.
void AccountPage::addDevicesCard()
{
    QVBoxLayout *content = nullptr;
    QuilvoThemeCard *card = preferenceCard(m_model.localized("signedInDevices"), &content, m_page);
    card->setObjectName(QStringLiteral("devicesCard"));
    content->addWidget(caption(m_model.localized("signedInDevicesHint"), card));
    if (m_model.showsDeviceLoadingLine()) {
        auto *loading = row(10);
        loading->addWidget(spinner(card));
        QLabel *words = text(m_model.localized("refreshDevices"), card);
        words->setForegroundRole(SemanticColors::secondaryRole);
        loading->addWidget(words);
        loading->addStretch(1);
        content->addLayout(loading);
    }
    for (const AccountPageModel::DeviceRow &device : m_model.deviceRows()) {
        auto *tile = new QFrame(card);
        tile->setObjectName(QStringLiteral("device-") + device.session.id);
        tile->setFrameShape(QFrame::StyledPanel);
        auto *line = new QHBoxLayout(tile);
        line->setContentsMargins(12, 12, 12, 12);
        line->setSpacing(12);
        auto *icon = new SymbolView(device.symbol, 22, accent(), tile);
        line->addWidget(icon, 0, Qt::AlignVCenter);
        auto *words = new QVBoxLayout;
        words->setSpacing(2);
        QLabel *name = text(device.name, tile);
        name->setFont(ThemeFonts::system(13, QFont::DemiBold));
        words->addWidget(name);
        QLabel *platform = caption(device.platform, tile);
        words->addWidget(platform);
        if (device.status)
            words->addWidget(caption(*device.status, tile));
        line->addLayout(words, 1);
        // This computer gets no button in its tile; it is signed out through the session card
        // instead.
        if (!device.isThisComputer) {
            QPushButton *signOut = button(m_model.localized("signOutDevice"), ButtonKind::destructive, {}, tile);
            // The session id makes the name unique among the tiles. For a session "a1" the button
            // is "signOutDevice-a1", so after a rebuild focus returns to the same device even if
            // the list order changed, and to none if that device is gone.
            signOut->setObjectName(QStringLiteral("signOutDevice-") + device.session.id);
            // The click comes long after this loop has ended, when the row referred to by device
            // may no longer exist, so the lambda holds its own copy of the session.
            const DeviceSessionInfo session = device.session;
            // This only asks. The model remembers the session, the next syncDialogs opens the
            // question, and the revocation waits for its confirm button.
            connect(signOut, &QPushButton::clicked, &m_model, [this, session] { m_model.askToRevoke(session); });
            line->addWidget(signOut, 0, Qt::AlignVCenter);
        }
        content->addWidget(tile);
    }
    if (const std::optional<QString> error = m_model.deviceError()) {
        QWidget *line = label(QStringLiteral("exclamationmark.triangle"), *error, orange(), card);
        line->setObjectName(QStringLiteral("deviceError"));
        line->setFont(ThemeFonts::caption());
        content->addWidget(line);
    }
    auto *buttons = row(12);
    QPushButton *refresh = button(m_model.localized("refreshDevices"), ButtonKind::bordered, {}, card);
    refresh->setObjectName(QStringLiteral("refreshDevices"));
    connect(refresh, &QPushButton::clicked, &m_model, &AccountPageModel::refreshDevices);
    m_enablers.append({refresh, [this] { return m_model.canRefreshDevices(); }});
    buttons->addWidget(refresh);
    // Left out altogether when the model says so, unlike refresh, which stays in place and is
    // disabled by its rule.
    if (m_model.showsSignOutOtherDevices()) {
        QPushButton *others = button(m_model.localized("signOutOtherDevices"), ButtonKind::destructive, {}, card);
        others->setObjectName(QStringLiteral("signOutOtherDevices"));
        connect(others, &QPushButton::clicked, &m_model, &AccountPageModel::askToRevokeOthers);
        buttons->addWidget(others);
    }
    buttons->addStretch(1);
    content->addLayout(buttons);
    m_page->contentLayout()->addWidget(card);
}

void AccountPage::addDictionaryCard()
{
    QVBoxLayout *content = nullptr;
    QuilvoThemeCard *card = preferenceCard(QStringLiteral("Dictionary"), &content, m_page);
    card->setObjectName(QStringLiteral("dictionaryCard"));
    auto *toggle = new QCheckBox(QStringLiteral("Sync dictionary to the cloud"), card);
    toggle->setObjectName(QStringLiteral("cloudSyncSwitch"));
    // Set before the signal is connected. The other way round, building the card with sync already
    // on would emit toggled and call setCloudSyncEnabled as if the user had clicked.
    toggle->setChecked(m_model.isCloudSyncEnabled());
    connect(toggle, &QCheckBox::toggled, &m_model, &AccountPageModel::setCloudSyncEnabled);
    content->addWidget(toggle);
    // The sync button and its status line exist only while sync is on, so toggling the box changes
    // the card's content and needs a rebuild, not just a new button state.
    if (m_model.isCloudSyncEnabled()) {
        // The caption is chosen when the card is built, while the rule below runs again on each
        // updateButtonStates. Both read isSyncingDictionary, so the start and end of a sync must
        // lead to a rebuild for the two to agree.
        QPushButton *sync = button(m_model.isSyncingDictionary() ? QStringLiteral("Syncing...")
                                                                 : QStringLiteral("Sync Snippets Now"),
                                   ButtonKind::prominent, accent(), card);
        sync->setObjectName(QStringLiteral("syncSnippets"));
        connect(sync, &QPushButton::clicked, &m_model, &AccountPageModel::syncDictionarySnippets);
        m_enablers.append({sync, [this] { return !m_model.isSyncingDictionary(); }});
        content->addWidget(sync, 0, Qt::AlignLeft);
        if (const std::optional<QString> &message = m_model.syncStatusMessage()) {
            QLabel *line = caption(*message, card);
            line->setObjectName(QStringLiteral("syncStatus"));
            content->addWidget(line);
        }
    }
    m_page->contentLayout()->addWidget(card);
}

void AccountPage::addSessionCard()
{
    QVBoxLayout *content = nullptr;
    QuilvoThemeCard *card = preferenceCard(QStringLiteral("Session"), &content, m_page);
    card->setObjectName(QStringLiteral("sessionCard"));
    content->addWidget(caption(m_model.localized("tokensInKeychain"), card));
    auto *buttons = row(16);
    QPushButton *signOut = button(m_model.localized("signOut"), ButtonKind::prominent, accent(), card);
    signOut->setObjectName(QStringLiteral("signOut"));
    // Both buttons here set a request in the model and do nothing final themselves: signing out
    // goes on to a confirmation box, deleting the account to its own sheet, both opened by
    // syncDialogs.
    connect(signOut, &QPushButton::clicked, &m_model, &AccountPageModel::askToSignOut);
    QPushButton *remove = button(m_model.localized("deleteAccount"), ButtonKind::destructive, {}, card);
    remove->setObjectName(QStringLiteral("deleteAccount"));
    remove->setFlat(true);
    connect(remove, &QPushButton::clicked, &m_model, &AccountPageModel::askToDeleteAccount);
    buttons->addWidget(signOut);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    content->addLayout(buttons);
    m_page->contentLayout()->addWidget(card);
}

// Confirmations and the sheet follow the model's flags.

void AccountPage::openConfirmationBox(const QString &title, const QString &confirmTitle,
                                      std::function<void()> onConfirm, std::function<void()> onDismiss)
{
    // Opens a question without blocking. The answer comes later through one of two callbacks:
    // onConfirm for the confirm button, onDismiss for everything else.
    auto *box = new QMessageBox(QMessageBox::Warning, QString(), title, QMessageBox::NoButton, this);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    // The box deletes itself once closed, which also empties the QPointer m_confirmation; that is
    // how syncDialogs learns that no box is open.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *confirm = box->addButton(confirmTitle, QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirm"));
    styleButton(confirm, ButtonKind::destructive, {});
    QPushButton *cancel = box->addButton(m_model.localized("cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Enter and Escape both land on Cancel, so a stray key press cannot confirm a destructive
    // action.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // Any way the box closes other than the confirm button is a dismissal.
    connect(box, &QMessageBox::finished, this,
            [box, confirm, onConfirm = std::move(onConfirm), onDismiss = std::move(onDismiss)] {
                if (box->clickedButton() == confirm)
                    onConfirm();
                else
                    onDismiss();
            });
    m_confirmation = box;
    box->open();
}

// Makes the open dialogs match the model's flags. It first works out which question is wanted,
// then closes a box that asks something else, then opens the missing one. A box that already asks
// the wanted question is left alone, so it survives rebuilds.
void AccountPage::syncDialogs()
{
    int wanted = noConfirmation;
    if (!m_model.isAuthenticated()) {
        // The confirmations belong to the signed-in content: gone with it.
        if (m_model.isSigningOut())
            m_model.signOutDismissed();
        if (m_model.isConfirmingRevokeOthers())
            m_model.revokeOthersDismissed();
        if (m_model.sessionToRevoke())
            m_model.revokeDismissed();
    } else {
        // At most one box is open at a time. If several flags are set, signing out comes before
        // the other devices, and those before a single device; a lower one gets its turn once the
        // higher flag is cleared.
        if (m_model.isSigningOut())
            wanted = signOutConfirmation;
        else if (m_model.isConfirmingRevokeOthers())
            wanted = revokeOthersConfirmation;
        else if (m_model.sessionToRevoke())
            wanted = revokeOneConfirmation;
    }
    // For example, with the sign-out box open (kind 1) and wanted now 2, the old box is closed
    // here and the new one opened below. With wanted 0 it is closed and nothing replaces it.
    if (m_confirmation && wanted != m_confirmationKind) {
        QMessageBox *stale = m_confirmation;
        m_confirmation = nullptr;
        // Must come before close. Closing emits finished, which would run onDismiss and report to
        // the model a dismissal the user did not make.
        stale->disconnect(this);
        stale->close();
    }
    if (!m_confirmation && wanted != noConfirmation) {
        // Recorded together with the box, so the next pass can tell whether the open box still
        // asks the right question.
        m_confirmationKind = wanted;
        switch (wanted) {
        case signOutConfirmation:
            openConfirmationBox(m_model.localized("signOutConfirm"), m_model.localized("signOut"),
                                [this] { m_model.signOutConfirmed(); }, [this] { m_model.signOutDismissed(); });
            break;
        case revokeOthersConfirmation:
            openConfirmationBox(m_model.localized("signOutOtherDevicesConfirm"), m_model.localized("signOutOtherDevices"),
                                [this] { m_model.revokeOthersConfirmed(); },
                                [this] { m_model.revokeOthersDismissed(); });
            break;
        case revokeOneConfirmation:
            openConfirmationBox(m_model.localized("signOutDeviceConfirm"), m_model.localized("signOutDevice"),
                                [this] { m_model.revokeConfirmed(); }, [this] { m_model.revokeDismissed(); });
            break;
        }
    }
    // Reached with no box when none is wanted or when one was closed and has deleted itself.
    // Resetting the kind keeps it from describing a box that is gone.
    if (!m_confirmation)
        m_confirmationKind = noConfirmation;

    // Tested without regard to the signed-in state, unlike the confirmations above: if the account
    // is signed out while the sheet is open, the sheet stays until the model clears this flag.
    const bool wantSheet = m_model.isShowingDeleteAccount();
    if (wantSheet && !m_deleteSheet) {
        // The callback lets the model know that the sheet has closed, so its flag can follow. The
        // sheet is a child of the page and goes with it at the latest.
        auto *sheet = new DeleteAccountSheet(m_model.auth(), m_model.settings(), [this] {
            m_model.deleteAccountClosed();
        }, this);
        m_deleteSheet = sheet;
        sheet->open();
    } else if (!wantSheet && m_deleteSheet) {
        DeleteAccountSheet *sheet = m_deleteSheet;
        // Cleared before the sheet is closed, so code that runs during the closing already finds
        // no sheet on the page.
        m_deleteSheet = nullptr;
        sheet->closeQuietly();
    }
}
