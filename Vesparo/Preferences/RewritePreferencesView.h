#pragma once

#include "Preferences/PreferencesControls.h"
#include "Preferences/RewritePreferencesModel.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The Rewrite tab: one "Rewrite with your model" card.
class RewritePreferencesView : public PreferencesTabBody {
    Q_OBJECT
public:
    // Opens a web address; the default hands https addresses to the desktop.
    using LinkOpener = std::function<void(const QUrl &)>;

    RewritePreferencesView(AppSettings &settings, RewriteSession &session, RewriteKeyStore &keys,
                           LinkOpener openLink = {}, QWidget *parent = nullptr);

    RewritePreferencesModel &model() { return m_model; }
    void appeared() override { m_model.appeared(); }

private:
    void refresh();

    RewritePreferencesModel m_model;
    LinkOpener m_openLink;
    QCheckBox *m_enabled = nullptr;
    QWidget *m_details = nullptr;
    QComboBox *m_provider = nullptr;
    QLabel *m_storedKey = nullptr;
    QLineEdit *m_keyField = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_reveal = nullptr;
    QPushButton *m_delete = nullptr;
    QLabel *m_keyCaption = nullptr;
    QPushButton *m_test = nullptr;
    QWidget *m_modelFieldRow = nullptr;
    QLineEdit *m_modelField = nullptr;
    QLabel *m_modelFieldCaption = nullptr;
    QWidget *m_modelMenuRow = nullptr;
    QComboBox *m_modelMenu = nullptr;
    QComboBox *m_preset = nullptr;
    QPlainTextEdit *m_instruction = nullptr;
    QLabel *m_cost = nullptr;
    QLabel *m_month = nullptr;
    QLabel *m_status = nullptr;
};
