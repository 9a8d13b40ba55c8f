#include "Integration/InsertionDiagnostic.h"

namespace {

const char *code(InsertionDiagnostic::Reason reason)
{
    using Reason = InsertionDiagnostic::Reason;
    switch (reason) {
    case Reason::frontUnknown:
        return "front-unknown";
    case Reason::passwordField:
        return "password-field";
    case Reason::noApplication:
        return "no-application";
    case Reason::nothingFocused:
        return "nothing-focused";
    case Reason::notAccessible:
        return "not-accessible";
    case Reason::focusUnanswered:
        return "focus-unanswered";
    case Reason::accessibilityOff:
        return "accessibility-off";
    case Reason::noTarget:
        return "no-target";
    case Reason::windowChanged:
        return "window-changed";
    case Reason::appClosed:
        return "app-closed";
    case Reason::unanswered:
        return "unanswered";
    case Reason::noField:
        return "no-field";
    case Reason::secureInput:
        return "secure-input";
    case Reason::couldNotFocus:
        return "could-not-focus";
    case Reason::clipboardRefused:
        return "clipboard-refused";
    case Reason::keysUnavailable:
        return "keys-unavailable";
    case Reason::keysNotTaken:
        return "keys-not-taken";
    case Reason::keysBusy:
        return "keys-busy";
    case Reason::keyWindowChanged:
        return "key-window-changed";
    case Reason::terminalLines:
        return "terminal-lines";
    case Reason::roleUnansweredLines:
        return "role-unanswered-lines";
    case Reason::typingBlocked:
        return "typing-blocked";
    case Reason::typingFailed:
        return "typing-failed";
    case Reason::typingWindowChanged:
        break;
    }
    return "typing-window-changed";
}

// Window classes are other programs' words: one line stays one line.
QString quoted(const QString &name)
{
    QString safe = name;
    for (QChar &c : safe) {
        if (c.unicode() < 0x20 || c == QLatin1Char('"'))
            c = QLatin1Char('?');
    }
    return QLatin1Char('"') + safe + QLatin1Char('"');
}

QString process(qint64 pid, const std::optional<QString> &windowClass)
{
    QString text = QStringLiteral("pid %1").arg(pid);
    if (windowClass)
        text += QStringLiteral(", class ") + quoted(*windowClass);
    return text;
}

} // namespace

void InsertionDiagnostic::clear()
{
    *this = InsertionDiagnostic();
}

void InsertionDiagnostic::asked(Asked whom, FocusAnswer::Kind kind, std::optional<bool> capturedField)
{
    m_asked = whom;
    m_kind = kind;
    m_capturedField = capturedField;
    m_said.clear();
}

void InsertionDiagnostic::protectionAnswered(FieldProtection protection)
{
    switch (protection) {
    case FieldProtection::none:
        return;
    case FieldProtection::password:
        m_said.append(QStringLiteral("a password field"));
        return;
    case FieldProtection::unanswered:
        m_said.append(QStringLiteral("no answer about its role"));
        return;
    case FieldProtection::unreadable:
        break;
    }
    m_said.append(QStringLiteral("gone"));
}

void InsertionDiagnostic::terminalAnswered(YesNo terminal)
{
    if (terminal == YesNo::yes)
        m_said.append(QStringLiteral("a terminal"));
    else if (terminal == YesNo::unknown)
        m_said.append(QStringLiteral("no answer whether it is a terminal"));
}

void InsertionDiagnostic::application(qint64 pid, const std::optional<QString> &windowClass)
{
    m_pid = pid;
    m_windowClass = windowClass;
}

QString InsertionDiagnostic::captureLine(Reason reason, const std::optional<DesktopApplication> &front,
                                         bool frontKnown) const
{
    return line("capture found no field", reason, front, frontKnown);
}

QString InsertionDiagnostic::insertionLine(Reason reason, const std::optional<DesktopApplication> &front,
                                           bool frontKnown) const
{
    return line("keys not sent", reason, front, frontKnown);
}

QString InsertionDiagnostic::typingLine(Reason reason, const std::optional<DesktopApplication> &front,
                                        bool frontKnown) const
{
    return line("paste sent, not seen in the field; typing stopped", reason, front, frontKnown);
}

QString InsertionDiagnostic::line(const char *event, Reason reason, const std::optional<DesktopApplication> &front,
                                  bool frontKnown) const
{
    QString windows;
    if (!frontKnown)
        windows = QStringLiteral("the focused window cannot be told");
    else if (!front)
        windows = QStringLiteral("no active window");
    else
        windows = QStringLiteral("active window of ")
            + process(front->pid, front->windowClass ? front->windowClass : front->identifier);

    QString focus;
    if (m_accessibilityOff) {
        focus = QStringLiteral("off or not answering");
    } else if (!m_asked) {
        focus = QStringLiteral("not asked");
    } else if (*m_asked == Asked::capturedField) {
        focus = QStringLiteral("the captured field");
    } else if (*m_asked == Asked::keyboardFocus) {
        focus = QStringLiteral("the latest focus event's field");
    } else {
        focus = QStringLiteral("the application's focus: ");
        switch (m_kind) {
        case FocusAnswer::Kind::element:
            focus += !m_capturedField ? QStringLiteral("a field")
                : *m_capturedField    ? QStringLiteral("the captured field")
                                      : QStringLiteral("another field");
            break;
        case FocusAnswer::Kind::nothingFocused:
            focus += QStringLiteral("nothing focused");
            break;
        case FocusAnswer::Kind::notAccessible:
            focus += QStringLiteral("not on the accessibility bus");
            break;
        case FocusAnswer::Kind::unanswered:
            focus += QStringLiteral("no answer");
            break;
        }
    }
    if (m_asked && !m_accessibilityOff && !m_said.isEmpty())
        focus += QStringLiteral(" (") + m_said.join(QStringLiteral(", ")) + QLatin1Char(')');
    return QStringLiteral("Quilvo: %1: %2; application: %3; window system: %4; accessibility: %5")
        .arg(QLatin1String(event), QLatin1String(code(reason)),
             m_pid > 0 ? process(m_pid, m_windowClass) : QStringLiteral("none"), windows, focus);
}
