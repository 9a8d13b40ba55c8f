#pragma once

#include "SupportTicketModel.h"

#include <QDialog>

#include <functional>

class AppSettings;
class AuthManager;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

// The window-modal sheet that files a support request or feedback with the
// account service, signed in or not, showing the diagnostics that go with
// it, then the ticket's reference.
//
// Needs the account session manager and the settings for its life. "Close",
// Escape and "Done" call `onClose`; the presenter closes the sheet
// (closeQuietly) in answer. Open it with open().
class SupportTicketSheet : public QDialog {
    Q_OBJECT

public:
    SupportTicketSheet(AuthManager &auth, AppSettings &settings, SupportSheetMode mode, std::function<void()> onClose,
                       QWidget *parent = nullptr);
    // With given diagnostics (tests).
    SupportTicketSheet(AuthManager &auth, AppSettings &settings, SupportSheetMode mode,
                       SupportTicketModel::Diagnostics diagnostics, std::function<void()> onClose,
                       QWidget *parent = nullptr);

    // Opens a sheet over `window` that closes itself when the user closes
    // it, after telling `onClosed` (where the window clears its mode).
    static SupportTicketSheet *present(AuthManager &auth, AppSettings &settings, SupportSheetMode mode,
                                       QWidget *window, std::function<void()> onClosed);

    SupportTicketModel &model() { return *m_model; }
    void closeQuietly();
    void reject() override;

private:
    void build();
    void refresh();
    void requestClose();

    AppSettings &m_settings;
    SupportTicketModel *m_model;
    std::function<void()> m_onClose;
    QStackedWidget *m_body = nullptr;
    QButtonGroup *m_categories = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_subject = nullptr;
    QPlainTextEdit *m_message = nullptr;
    QLabel *m_diagnostics = nullptr;
    QWidget *m_error = nullptr;
    QLabel *m_errorText = nullptr;
    QPushButton *m_send = nullptr;
    QLabel *m_success = nullptr;
    QPushButton *m_done = nullptr;
};
