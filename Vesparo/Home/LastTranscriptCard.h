#pragma once

#include "Home/LastTranscriptCardModel.h"

#include <QWidget>

class FormatChooser;
class LocalWritingSession;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The live panel's last transcript card: title, action buttons, history
// label, the transcript (or a placeholder), the format chooser while there
// is a transcript, and the rewrite box. Needs the settings, the coordinator,
// the shared rewrite and writing sessions (by reference, outliving the
// widget) and the panel's save-note action.
class LastTranscriptCard : public QWidget {
    Q_OBJECT
public:
    LastTranscriptCard(AppSettings &settings, DictationCoordinator &coordinator, RewriteSession &rewriteSession,
                       LocalWritingSession &writingSession, LastTranscriptCardModel::SaveNote onSaveNote,
                       LocalExport::Dialogs exportDialogs = LocalExport::systemDialogs(), QWidget *parent = nullptr);

    LastTranscriptCardModel *model() const { return m_model; }
    FormatChooser *formatChooser() const { return m_chooser; }

private:
    void refresh();

    LastTranscriptCardModel *m_model;
    QLabel *m_title = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_export = nullptr;
    QPushButton *m_saveNote = nullptr;
    QPushButton *m_rewrite = nullptr;
    QLabel *m_history = nullptr;
    QLabel *m_transcript = nullptr;
    FormatChooser *m_chooser = nullptr;
    QWidget *m_rewriteBox = nullptr;
    QPushButton *m_copyRewrite = nullptr;
    QLabel *m_rewriteStatus = nullptr;
    QLabel *m_rewriteUsage = nullptr;
    QLabel *m_rewritten = nullptr;
};
