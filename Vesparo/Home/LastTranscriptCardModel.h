#pragma once

#include "Shell/LocalExport.h"

#include <QObject>
#include <QString>

#include <functional>

class AppSettings;
class DictationCoordinator;
class RewriteSession;

// The live panel's card of the latest take's text: its title, whether the
// take went into the history, and what can be done with the text (copy,
// export, keep as a note, rewrite with the user's own cloud model), with the
// rewrite's outcome beside the local text. Nothing here ever changes the
// coordinator's transcript. Main thread only; settings, coordinator and
// rewrite session must outlive it.
class LastTranscriptCardModel : public QObject {
    Q_OBJECT
public:
    using SaveNote = std::function<void(const QString &text)>;

    static inline const QString placeholder = QStringLiteral("Your latest dictated text will appear here.");
    static inline const QString exportName = QStringLiteral("Quilvo-transcript.txt");

    LastTranscriptCardModel(AppSettings &settings, DictationCoordinator &coordinator, RewriteSession &rewriteSession,
                            SaveNote onSaveNote, LocalExport::Dialogs exportDialogs = LocalExport::systemDialogs(),
                            QObject *parent = nullptr);

    QString title() const;
    QString historyLabel() const;
    QString transcript() const;
    bool hasTranscript() const;

    // Copy, Export… and Save as Note, shown with a transcript.
    void copy() const;
    // True when the file was written.
    bool exportTranscript() const;
    void saveAsNote() const;

    bool showsRewriteButton() const;
    QString rewriteButtonText() const;
    bool rewriteButtonEnabled() const;
    void rewrite();

    bool showsRewriteBox() const;
    QString rewriteStatus() const;
    QString rewriteUsage() const;
    QString rewrittenText() const;
    void copyRewrite() const;

    // Replaces everything on the clipboard with one plain text.
    static void copyToClipboard(const QString &text);

signals:
    void changed();

private:
    AppSettings &m_settings;
    DictationCoordinator &m_coordinator;
    RewriteSession &m_rewrite;
    SaveNote m_onSaveNote;
    LocalExport::Dialogs m_exportDialogs;
};
