#include "QuitGuard.h"

#include "Shell/ShellServices.h"

QuitGuard::QuitGuard(std::function<DictationStatus()> status, NoteDrafts &notes, Alert alert)
    : m_status(std::move(status)), m_notes(notes), m_alert(std::move(alert))
{
}

bool QuitGuard::shouldTerminate()
{
    const DictationStatus::Kind kind = m_status().kind();
    if (kind == DictationStatus::Kind::recording || kind == DictationStatus::Kind::transcribing) {
        m_alert(busyMessage, busyDetail);
        return false;
    }
    if (!m_notes.hasPendingNotes() || m_notes.retryPending())
        return true;
    m_alert(notesMessage, notesDetail);
    return false;
}
