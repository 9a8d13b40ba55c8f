#pragma once

#include <QDialog>

class DictionaryPageModel;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The sheet that adds or edits one dictionary entry. It shows the model's
// composer state and writes every edit straight into it; Cancel (Escape)
// and a successful save close it through the model. Window-modal, opened
// with open(). Main thread only; the model must outlive the sheet.
class DictionaryComposerSheet : public QDialog {
    Q_OBJECT
public:
    explicit DictionaryComposerSheet(DictionaryPageModel &model, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLineEdit *spokenField() const { return m_spoken; }
    QLineEdit *wordField() const { return m_word; }
    QPlainTextEdit *snippetEditor() const { return m_snippet; }
    QCheckBox *snippetSwitch() const { return m_switch; }
    QPushButton *saveButton() const { return m_save; }
    QLabel *errorLabel() const { return m_error; }

    void reject() override;

private:
    void follow();

    DictionaryPageModel &m_model;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QLineEdit *m_spoken = nullptr;
    QLabel *m_secondLabel = nullptr;
    QLineEdit *m_word = nullptr;
    QPlainTextEdit *m_snippet = nullptr;
    QCheckBox *m_switch = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_save = nullptr;
};
