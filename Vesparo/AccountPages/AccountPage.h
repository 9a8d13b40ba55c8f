#pragma once

#include "AccountPageModel.h"
#include "DeleteAccountSheet.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <QList>

#include <functional>
#include <utility>

class AppSettings;
class AuthManager;
class PersonalDictionaryStore;
class QuilvoThemePage;

// The main window's Account section: the sign-in invitation when signed
// out, the account's cards when signed in, with their confirmations and the
// delete-account sheet. The page is drawn again from its model whenever the
// account or the settings change.
//
// Needs, for its whole life: the account session manager (AuthManager), the
// settings (AppSettings), the personal dictionary (PersonalDictionaryStore),
// and a function that toggles an in-app dictation take (the coordinator's
// togglePreviewDictation). Connect homeRequested() to select Home.
class AccountPage : public QWidget {
    Q_OBJECT

public:
    AccountPage(AuthManager &auth, AppSettings &settings, PersonalDictionaryStore &dictionary,
                std::function<void()> togglePreviewDictation, QWidget *parent = nullptr);

    AccountPageModel &model() { return m_model; }
    // The open confirmation or sheet, if any (tests).
    QMessageBox *openConfirmation() const { return m_confirmation; }
    DeleteAccountSheet *deleteSheet() const { return m_deleteSheet; }

signals:
    // "Listen now": the window shows Home.
    void homeRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void buildSignedOut();
    void buildSignedIn();
    void addStatusCards();
    void addPendingEmailCard();
    void addProfileCard();
    void addPasswordCard();
    void addDevicesCard();
    void addDictionaryCard();
    void addSessionCard();
    void updateButtonStates();
    void syncDialogs();
    void openConfirmationBox(const QString &title, const QString &confirmTitle, std::function<void()> onConfirm,
                             std::function<void()> onDismiss);
    QColor accent() const;

    AccountPageModel m_model;
    QuilvoThemePage *m_page = nullptr;
    bool m_rebuildScheduled = false;
    bool m_shownSignedIn = false;
    QPointer<QMessageBox> m_confirmation;
    int m_confirmationKind = 0;
    QPointer<DeleteAccountSheet> m_deleteSheet;
    // Buttons whose state follows the drafts and busy flags, with their rule.
    QList<std::pair<QPointer<QWidget>, std::function<bool()>>> m_enablers;
};
