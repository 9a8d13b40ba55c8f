#pragma once

#include "Coordinator/DictationStatus.h"

#include <QString>

#include <functional>

class NoteDrafts;

// Decides whether the application may quit now (the tray's Quit, Ctrl+Q,
// the session manager): not while a take is recording or transcribing, and
// not while note drafts stay unsaved after one more try. A refusal shows its
// alert once and changes nothing else. Main thread.
class QuitGuard {
public:
    // An alert with one "Keep working" button (message, informative text).
    using Alert = std::function<void(const QString &message, const QString &informative)>;

    static inline const QString busyMessage = QStringLiteral("Dictation is still in progress");
    static inline const QString busyDetail =
        QStringLiteral("Finish recording and transcription, or cancel transcription, before quitting.");
    static inline const QString notesMessage = QStringLiteral("Some notes have not been saved");
    static inline const QString notesDetail =
        QStringLiteral("Quilvo will stay open so you can retry saving or export your drafts.");
    static inline const QString keepWorking = QStringLiteral("Keep working");

    QuitGuard(std::function<DictationStatus()> status, NoteDrafts &notes, Alert alert);

    // True: quit now. False: the alert was shown; stay.
    bool shouldTerminate();

private:
    std::function<DictationStatus()> m_status;
    NoteDrafts &m_notes;
    Alert m_alert;
};
