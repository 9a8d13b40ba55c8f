#pragma once

#include "Home/FormatChooserModel.h"

#include <QList>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TranscribingSpinner;

// "Make it sendable": the five style buttons, the status line with "Format
// again", and the result box with its own Copy and Save as Note. Needs the
// settings, the coordinator and the shared writing session (by reference,
// outliving the widget). The live panel drives the model's shown/hidden
// hooks.
class FormatChooser : public QWidget {
    Q_OBJECT
public:
    FormatChooser(AppSettings &settings, DictationCoordinator &coordinator, LocalWritingSession &session,
                  FormatChooserModel::SaveNote onSaveNote, QWidget *parent = nullptr);

    FormatChooserModel *model() const { return m_model; }
    QList<QToolButton *> styleButtons() const { return m_styleButtons; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    AppSettings &m_settings;
    FormatChooserModel *m_model;
    QList<QToolButton *> m_styleButtons;
    TranscribingSpinner *m_spinner = nullptr;
    QLabel *m_statusIcon = nullptr;
    QLabel *m_statusText = nullptr;
    QPushButton *m_formatAgain = nullptr;
    QWidget *m_resultBox = nullptr;
    QPlainTextEdit *m_result = nullptr;
};
