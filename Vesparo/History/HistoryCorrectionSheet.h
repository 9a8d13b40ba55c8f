#pragma once

#include <QDialog>

class HistoryPageModel;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The sheet that fixes one history entry: play the take, edit the text,
// save. It shows the model's correction state (entry, audio, learning,
// the store's error) and reports Save and Cancel to it; the model closes
// it. Window-modal, opened with open(); playback stops however it closes.
// Main thread only; the model must outlive the sheet.
class HistoryCorrectionSheet : public QDialog {
    Q_OBJECT
public:
    explicit HistoryCorrectionSheet(HistoryPageModel &model, QWidget *parent = nullptr);

    QPlainTextEdit *editor() const { return m_editor; }
    QPushButton *saveButton() const { return m_save; }
    // Null without kept audio.
    QPushButton *playButton() const { return m_play; }
    QLabel *errorLabel() const { return m_error; }

    void reject() override;

private:
    void follow();
    void refreshPlay();

    HistoryPageModel &m_model;
    QPlainTextEdit *m_editor = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_play = nullptr;
    QLabel *m_error = nullptr;
};
