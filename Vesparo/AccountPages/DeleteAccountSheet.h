#pragma once

#include "DeleteAccountModel.h"

#include <QDialog>

#include <functional>

class AppSettings;
class AuthManager;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The window-modal sheet in which a signed-in user deletes the cloud
// account: the account's address typed again and the local data
// acknowledged before the delete button works; then the outcome.
//
// Needs the account session manager and the settings for its life.
// "Cancel", Escape and "Done" call `onClose`; the presenter closes the sheet
// (closeQuietly) in answer. Open it with open().
class DeleteAccountSheet : public QDialog {
    Q_OBJECT

public:
    DeleteAccountSheet(AuthManager &auth, AppSettings &settings, std::function<void()> onClose,
                       QWidget *parent = nullptr);

    DeleteAccountModel &model() { return m_model; }
    // Closes and deletes the sheet without calling `onClose`.
    void closeQuietly();

    void reject() override;

private:
    void refresh();
    void buildForm(QVBoxLayout *layout);
    void buildSuccess(QVBoxLayout *layout);

    DeleteAccountModel m_model;
    std::function<void()> m_onClose;
    QStackedWidget *m_body = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_explanation = nullptr;
    QLabel *m_accountEmail = nullptr;
    QLineEdit *m_confirmField = nullptr;
    QCheckBox *m_acknowledge = nullptr;
    QLabel *m_acknowledgeText = nullptr;
    QWidget *m_error = nullptr;
    QLabel *m_errorText = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_done = nullptr;
    QLabel *m_successText = nullptr;
    QPushButton *m_cancel = nullptr;
};
