#pragma once

#include "Platform/InsertionPlatform.h"

#include <QString>
#include <QStringList>

#include <optional>

// The one log line ("Quilvo: ...") that a capture finding no field, an
// insertion leaving keys unsent, or one whose typing after a paste stopped,
// writes for a user's report: why, and what the
// window system and the accessibility service answered on the way. Collected
// from the answers the inserter got anyway (nothing is asked for the line);
// it names applications by process id and class, never text or keys.
class InsertionDiagnostic {
public:
    enum class Reason {
        // Capture and insertion alike.
        frontUnknown,
        passwordField,
        // The capture.
        noApplication,
        nothingFocused,
        notAccessible,
        focusUnanswered,
        // The insertion.
        accessibilityOff,
        noTarget,
        windowChanged,
        appClosed,
        unanswered,
        noField,
        secureInput,
        couldNotFocus,
        clipboardRefused,
        keysUnavailable,
        keysNotTaken,
        keysBusy,
        keyWindowChanged,
        terminalLines,
        roleUnansweredLines,
        typingBlocked,
        typingFailed,
        typingWindowChanged,
    };

    // Whose answer the line names: the application's focus, the latest focus
    // event's element (of any application), or the field captured at the
    // take's start, asked itself.
    enum class Asked { focus, keyboardFocus, capturedField };

    // A capture or an insertion starts: nothing answered yet.
    void clear();
    // The application the capture looked at, or the insertion's target.
    void application(qint64 pid, const std::optional<QString> &windowClass);
    void accessibilityOff() { m_accessibilityOff = true; }
    // What was asked last: the focus (for an element, whether it is the
    // field captured at the take's start; none: no field was captured yet),
    // or a field itself.
    void asked(Asked whom, FocusAnswer::Kind kind = FocusAnswer::Kind::element,
               std::optional<bool> capturedField = std::nullopt);
    // What the element asked last said of itself.
    void protectionAnswered(FieldProtection protection);
    void terminalAnswered(YesNo terminal);

    // The line for the capture or the insertion; `front` and `frontKnown`
    // as the window system answers now.
    QString captureLine(Reason reason, const std::optional<DesktopApplication> &front, bool frontKnown) const;
    QString insertionLine(Reason reason, const std::optional<DesktopApplication> &front, bool frontKnown) const;
    // The paste keys went out and the field showed nothing; typing the text
    // after them stopped (or never started) for this reason.
    QString typingLine(Reason reason, const std::optional<DesktopApplication> &front, bool frontKnown) const;

private:
    QString line(const char *event, Reason reason, const std::optional<DesktopApplication> &front,
                 bool frontKnown) const;

    qint64 m_pid = 0;
    std::optional<QString> m_windowClass;
    bool m_accessibilityOff = false;
    // The latest answer, and what its element said.
    std::optional<Asked> m_asked;
    FocusAnswer::Kind m_kind = FocusAnswer::Kind::unanswered;
    std::optional<bool> m_capturedField;
    QStringList m_said;
};
