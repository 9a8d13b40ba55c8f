#include "Integration/SystemTextInserter.h"

#include "Integration/TypingRuns.h"
#include "Localization/LocalizedStrings.h"

#include <QDebug>

#include <algorithm>

namespace {

QString wording(const char *english)
{
    return LocalizedStrings::linuxWording(QString::fromUtf8(english));
}

QString accessibilityOffMessage()
{
    return wording("Accessibility is off — enable Quilvo in System Settings › Privacy & Security › Accessibility, "
                   "then try again. Text is on the clipboard if needed.");
}

QString noTargetMessage()
{
    return wording("No text field was captured — click where you want to type, then dictate again. Text is on the "
                   "clipboard if needed.");
}

QString appClosedMessage()
{
    return wording("The original app closed — text is on the clipboard if needed.");
}

QString passwordFieldMessage()
{
    return wording("Password fields are skipped for safety — text is on the clipboard if you need it elsewhere.");
}

QString secureInputMessage()
{
    return wording("macOS secure input is blocking automatic typing — text is on the clipboard. Click a normal field "
                   "and press ⌘V, or dictate again outside the secure field.");
}

QString couldNotFocusMessage(const QString &displayName)
{
    return wording("Could not focus ") + displayName + wording(" for automatic insert — text is on the clipboard if needed.");
}

QString unansweredMessage(const QString &displayName)
{
    return displayName
        + wording(" did not answer in time — text is on the clipboard. Click the field and press ⌘V once.");
}

QString noKeystrokesMessage()
{
    return wording("Quilvo cannot send keystrokes in this session — text is on the clipboard. Press ⌘V to paste.");
}

// A remote keyboard (the desktop portal's) still carries the releases of
// the last paste out: keys sent now could reach the desktop before them.
QString keysBusyMessage()
{
    return wording("The keys of the last paste are still on their way to the desktop, so Quilvo sent no keys — text "
                   "is on the clipboard. Click the field and press ⌘V once.");
}

// The keys that paste left, but the desktop did not confirm them in time: a
// portal that stalled carries them out when it runs again.
QString pasteUnconfirmedMessage(const QString &displayName)
{
    return wording("The desktop did not confirm the paste keys in time — the text may still appear in ") + displayName
        + wording(". A copy is on the clipboard; if the text is missing, click the field and press ⌘V once.");
}

// The route was there, but the keys that paste never left (the desktop
// refused them, or did not answer the keys before them in time).
QString keysNotTakenMessage()
{
    return wording("The desktop did not take the paste keys — text is on the clipboard. Press ⌘V to paste.");
}

QString writeUnansweredMessage(const QString &displayName)
{
    return displayName
        + wording(" did not confirm the text in time — it may still appear. A copy is on the clipboard; if the text "
                  "is missing, click the field and press ⌘V once.");
}

QString noFieldMessage(const QString &displayName)
{
    return displayName
        + QString::fromUtf8(" shows no text field with the keyboard focus — text is on the clipboard. Click the field "
                            "and press Ctrl+V once.");
}

// A terminal runs each line of a paste as a command unless the program in it
// takes pastes whole (bracketed paste), which nothing outside it can tell.
QString terminalLinesMessage()
{
    return QString::fromUtf8("Text with several lines is not pasted into a terminal, where each line could run as a "
                             "command — text is on the clipboard. Press Ctrl+V to paste it where that is safe.");
}

// An application that did not say in time whether its field is a
// terminal's screen is taken for one.
QString unknownRoleLinesMessage(const QString &displayName)
{
    return QString::fromUtf8("Text with several lines is not pasted into ") + displayName
        + QString::fromUtf8(": it did not say in time whether it is a terminal, where each line could run as a "
                            "command — text is on the clipboard. Press Ctrl+V to paste it where that is safe.");
}

// Typing stopped after some runs: what went out is in the field, the rest is
// on the clipboard, and pasting the whole text would put the start in twice.
QString partlyTypedMessage(const QString &displayName)
{
    return QString::fromUtf8("Only part of the text was typed into ") + displayName
        + QString::fromUtf8(" — the rest is on the clipboard. Click right after the typed part and press Ctrl+V once.");
}

// Chromium and Electron applications show their pages' fields to the
// accessibility service only when started with this flag.
QString chromiumFlagMessage()
{
    return QStringLiteral(" Quilvo can check it once the app is started with --force-renderer-accessibility.");
}

QString frontUnknownMessage()
{
    return wording("Quilvo cannot tell which window has the keyboard focus, so it sent no keys — text is on the "
                   "clipboard. Click the field and press ⌘V once.");
}

QString clipboardRefusedMessage()
{
    return wording("The clipboard did not take the text, so Quilvo sent no keys — text is on the clipboard. Click "
                   "the field and press ⌘V once.");
}

// Where the desktop keeps the clipboard from us, messages must not send the
// user to it: the take's text is on Home, with a Copy button.
QString noClipboardTail()
{
    return QString::fromUtf8("this desktop keeps the clipboard from Quilvo, so the text is not on it: copy it from "
                             "the last transcription on Quilvo’s Home page.");
}

QString noClipboardUnverifiedMessage()
{
    return QStringLiteral("Quilvo sent the text, but this app does not allow verification. Please verify that it "
                          "appeared; if it is missing, ")
        + noClipboardTail();
}

// Identifiers in lower case. The first block holds the other system's ids,
// the second the same applications' desktop-entry ids and window classes.
const char *const kPasteEventsApplications[] = {
    "com.apple.safari", "com.apple.safaritechnologypreview", "com.google.chrome", "org.chromium.chromium",
    "org.mozilla.firefox", "com.microsoft.edgemac", "com.brave.browser", "com.operasoftware.opera",
    "com.vivaldi.vivaldi", "company.thebrowser.browser", "company.thebrowser.dia", "app.zen-browser.zen",
    "com.openai.chat", "com.openai.codex", "com.apple.mail", "com.microsoft.outlook",
    "firefox", "firefox-esr", "google-chrome", "chromium", "chromium-browser", "microsoft-edge", "brave-browser",
    "opera", "vivaldi-stable", "com.microsoft.edge", "com.opera.opera", "app.zen_browser.zen",
};

// Terminal emulators by desktop-entry id or window class, in lower case.
// Their paste key is Ctrl+Shift+V, except for those that paste the primary
// selection with Shift+Insert and know no key for the clipboard.
const char *const kShiftInsertTerminals[] = {
    "xterm", "uxterm", "debian-xterm", "debian-uxterm", "urxvt", "rxvt", "rxvt-unicode",
};
const char *const kTerminals[] = {
    "lxterminal", "gnome-terminal", "gnome-terminal-server", "org.gnome.terminal", "org.gnome.console", "kgx",
    "org.gnome.ptyxis", "ptyxis", "xfce4-terminal", "mate-terminal", "konsole", "org.kde.konsole", "qterminal",
    "terminator", "tilix", "com.gexperts.tilix", "kitty", "alacritty", "foot", "footclient", "wezterm",
    "org.wezfurlong.wezterm", "sakura", "terminology", "guake", "tilda", "yakuake", "org.kde.yakuake", "st",
    "st-256color", "deepin-terminal", "io.elementary.terminal", "cool-retro-term", "x-terminal-emulator",
};

bool listed(const std::optional<QString> &name, const char *const *begin, const char *const *end)
{
    if (!name)
        return false;
    const QString lowered = name->toLower();
    return std::any_of(begin, end, [&](const char *entry) { return lowered == QLatin1String(entry); });
}

QString pasteKeysName(PasteKeys keys)
{
    switch (keys) {
    case PasteKeys::controlV:
        break;
    case PasteKeys::controlShiftV:
        return QStringLiteral("Ctrl+Shift+V");
    case PasteKeys::shiftInsert:
        return QStringLiteral("Shift+Insert");
    }
    return QStringLiteral("Ctrl+V");
}

// Characters that take no space in front of them (closing) or after them (opening).
constexpr char16_t kClosingCharacters[] = u",.!?;:)]}\"'`";
constexpr char16_t kOpeningCharacters[] = u"([{\"'`";

bool isOneOf(QChar c, const char16_t *set)
{
    for (; *set; ++set) {
        if (c.unicode() == *set)
            return true;
    }
    return false;
}

bool beginsWithSpaceOrNewline(const QString &text)
{
    return text.startsWith(QLatin1Char(' ')) || text.startsWith(QLatin1Char('\n'));
}

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// The character before the offset, whole: an emoji takes two units.
char32_t characterBefore(const QString &text, qsizetype offset)
{
    const QChar last = text.at(offset - 1);
    if (last.isLowSurrogate() && offset >= 2 && text.at(offset - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(offset - 2), last);
    return last.unicode();
}

// How often the text stands in the value.
qsizetype occurrences(const QString &value, const QString &text)
{
    return text.isEmpty() ? 0 : value.count(text);
}

constexpr char kChromiumToolkit[] = "Chromium";

// How the log names an application: by its window's class where known.
std::optional<QString> classOf(const std::optional<QString> &windowClass, const std::optional<QString> &identifier)
{
    return windowClass ? windowClass : identifier;
}

// Slices of the waits, like the other system's run-loop turns.
constexpr int kSettleSliceMs = 10;
constexpr int kFrontmostSliceMs = 15;
constexpr int kTypingPauseMs = 4;
constexpr int kPasteSettleMs = 450;
// A busy target may show the paste later than the settle; while its field
// still reads as before, look again a while before typing it a second time.
constexpr int kPasteGraceMs = 1000;
constexpr int kPasteGraceSliceMs = 50;
// As long as a paste gets: an office suite busy laying out its page under
// load was seen to show an answered write later than half a second.
constexpr int kWriteGraceMs = 1500;
constexpr int kRetypeSettleMs = 100;
constexpr int kFirstActivationWaitMs = 500;
constexpr int kSecondActivationWaitMs = 350;
constexpr int kClipboardRestoreDelayMs = 1400;
constexpr qint64 kLeadingSpaceWindowMs = 30000;
// What a take (its capture and its insertion) may spend waiting for other
// applications' answers while the GUI thread serves posted events only, and
// what of it the insertion keeps however long the capture took: enough to
// ask a slow application for its focus and protection again before any key.
constexpr qint64 kAnswerBudgetMs = 1000;
constexpr qint64 kInsertionReserveMs = 400;
constexpr qint64 kTakeStartBudgetMs = kAnswerBudgetMs - kInsertionReserveMs;
// A capture this soon after a selection read belongs to the same take.
constexpr qint64 kSameTakeMs = 1000;

// From offering the clipboard to the end of the paste: the target may read
// the clipboard before it answers our reads of it.
class ReadsServeEventLoop {
public:
    explicit ReadsServeEventLoop(InsertionPlatform &platform) : m_platform(platform)
    {
        m_platform.setReadsServeEventLoop(true);
    }
    ~ReadsServeEventLoop() { m_platform.setReadsServeEventLoop(false); }
    ReadsServeEventLoop(const ReadsServeEventLoop &) = delete;
    ReadsServeEventLoop &operator=(const ReadsServeEventLoop &) = delete;

private:
    InsertionPlatform &m_platform;
};

} // namespace

// While it lives, the platform's waits for answers draw on `left`, which
// then holds what remains for the take's next step. One made while another
// lives (the next take's capture while an insertion serves the event loop)
// gives the outer one its budget back when it ends.
class AnswerBudget {
public:
    AnswerBudget(InsertionPlatform &platform, qint64 &left)
        : m_platform(platform), m_left(left), m_outer(platform.answerBudgetLeft())
    {
        m_platform.setAnswerBudget(std::max<qint64>(left, 0));
    }
    ~AnswerBudget()
    {
        m_left = m_platform.answerBudgetLeft().value_or(0);
        m_platform.setAnswerBudget(m_outer);
    }
    AnswerBudget(const AnswerBudget &) = delete;
    AnswerBudget &operator=(const AnswerBudget &) = delete;

private:
    InsertionPlatform &m_platform;
    qint64 &m_left;
    const std::optional<qint64> m_outer;
};

WritingContext unclassifiedWritingContext(const std::optional<QString> &, const std::optional<QString> &)
{
    return WritingContext::unknown;
}

SystemTextInserter::SystemTextInserter(InsertionPlatform &platform, WritingContextClassifier classify, QObject *parent)
    : QObject(parent)
    , m_platform(platform)
    , m_classify(classify ? std::move(classify) : WritingContextClassifier(unclassifiedWritingContext))
{
    start();
}

SystemTextInserter::SystemTextInserter(std::unique_ptr<InsertionPlatform> platform, WritingContextClassifier classify,
                                       QObject *parent)
    : QObject(parent)
    , m_ownedPlatform(std::move(platform))
    , m_platform(*m_ownedPlatform)
    , m_classify(classify ? std::move(classify) : WritingContextClassifier(unclassifiedWritingContext))
{
    start();
}

SystemTextInserter::~SystemTextInserter() = default;

void SystemTextInserter::start()
{
    const auto front = m_platform.frontApplication();
    if (front && front->pid != m_platform.ownProcessId())
        m_lastForeignPid = front->pid;
    // Handled later on the main thread, like any other queued work; the
    // connection ends with the inserter.
    connect(&m_platform, &InsertionPlatform::applicationActivated, this, &SystemTextInserter::onApplicationActivated,
            Qt::QueuedConnection);
}

void SystemTextInserter::onApplicationActivated(const DesktopApplication &application)
{
    if (application.pid == m_platform.ownProcessId())
        return;
    m_lastForeignPid = application.pid;
    remember(application);
}

void SystemTextInserter::remember(const DesktopApplication &application)
{
    m_detectedAppName = application.name;
    m_detectedIdentifier = application.identifier;
    m_detectedContext = m_classify(application.identifier, application.name);
}

// The front application unless it is this process; then the last other one
// that was active, while it still runs.
std::optional<DesktopApplication> SystemTextInserter::foreignApplication()
{
    const qint64 own = m_platform.ownProcessId();
    const auto front = m_platform.frontApplication();
    if (front && front->pid != own)
        return front;
    if (!m_lastForeignPid || *m_lastForeignPid == own)
        return std::nullopt;
    return m_platform.runningApplication(*m_lastForeignPid);
}

void SystemTextInserter::noteFrontApp()
{
    const auto application = foreignApplication();
    if (application && application->pid != m_platform.ownProcessId())
        remember(*application);
}

void SystemTextInserter::captureTarget()
{
    m_target.reset();
    // Keys would go wherever the focus is, whatever the app of the last
    // report: no target, and the insertion says why.
    m_frontUnknownAtCapture = !m_platform.frontApplicationKnown();
    if (m_frontUnknownAtCapture) {
        m_takeStart.reset();
        logCapture(InsertionDiagnostic(), Reason::frontUnknown);
        return;
    }
    // A take starts with its capture, or with the selection read right before.
    std::optional<TakeStart> selectionRead = std::exchange(m_takeStart, std::nullopt);
    if (selectionRead && m_platform.monotonicMs() - selectionRead->atMs > kSameTakeMs)
        selectionRead.reset();
    TakeStart start = selectionRead.value_or(TakeStart(kTakeStartBudgetMs, m_platform.monotonicMs()));
    std::optional<Target> target = captured(start);
    if (target)
        target->answerBudgetLeftMs = start.budgetLeftMs + kInsertionReserveMs;
    m_target = std::move(target);
}

std::optional<SystemTextInserter::Target> SystemTextInserter::captured(TakeStart &start)
{
    const AnswerBudget budget(m_platform, start.budgetLeftMs);
    InsertionDiagnostic diagnostic;
    const auto application = foreignApplication();
    if (!application) {
        logCapture(diagnostic, Reason::noApplication);
        return std::nullopt;
    }
    remember(*application);
    diagnostic.application(application->pid, classOf(application->windowClass, application->identifier));

    // The selection read has just found the field: asked once per take.
    const bool known = start.element && start.pid == application->pid;
    const FocusAnswer focus = known ? FocusAnswer::found(start.element) : m_platform.focusedElement(application->pid);
    const AccessibleElementRef element = focus.element;
    diagnostic.asked(InsertionDiagnostic::Asked::focus, focus.kind);
    FieldProtection protection = FieldProtection::none;
    if (known)
        protection = start.protection;
    else if (element)
        protection = m_platform.protection(*element);
    if (protection == FieldProtection::password) {
        diagnostic.protectionAnswered(protection);
        logCapture(diagnostic, Reason::passwordField);
        return std::nullopt;
    }
    // The insertion asks again; meanwhile the log says what the start found.
    if (!element) {
        logCapture(diagnostic, focus.kind == FocusAnswer::Kind::nothingFocused ? Reason::nothingFocused
                               : focus.kind == FocusAnswer::Kind::notAccessible ? Reason::notAccessible
                                                                                : Reason::focusUnanswered);
    }

    Target target;
    target.pid = application->pid;
    target.identifier = application->identifier;
    target.appName = application->name;
    target.windowClass = application->windowClass;
    target.element = element;
    // A field that did not answer is kept, unread: the insertion asks again.
    if (element && protection == FieldProtection::none) {
        target.selection = m_platform.selection(*element).value_or(TextRange{});
        target.terminalRole = m_platform.isTerminal(*element);
    } else if (element || focus.kind == FocusAnswer::Kind::unanswered) {
        target.terminalRole = YesNo::unknown;
    }
    target.pasteKeys =
        pasteKeysFor(application->identifier, application->windowClass, target.terminalRole == YesNo::yes);
    return target;
}

WritingContext SystemTextInserter::capturedWritingContext() const
{
    if (m_target)
        return m_classify(m_target->identifier, m_target->appName);
    return m_detectedContext;
}

QString SystemTextInserter::selectedTextInFrontApp()
{
    TakeStart &start = m_takeStart.emplace(kTakeStartBudgetMs, m_platform.monotonicMs());
    const AnswerBudget budget(m_platform, start.budgetLeftMs);
    const auto front = m_platform.frontApplication();
    if (!front || front->pid == m_platform.ownProcessId())
        return {};
    start.pid = front->pid;
    start.element = m_platform.focusedElement(front->pid).element;
    if (!start.element)
        return {};
    start.protection = m_platform.protection(*start.element);
    if (start.protection != FieldProtection::none)
        return {};
    return m_platform.selectedText(*start.element).value_or(QString()).trimmed();
}

InsertionResult SystemTextInserter::insert(const QString &text)
{
    if (text.trimmed().isEmpty()) {
        m_target.reset();
        return InsertionResult::inserted();
    }
    // What the take's capture left (a fresh budget without one); a capture
    // for the next take while this one waits has a budget of its own.
    qint64 budgetLeft = m_target ? m_target->answerBudgetLeftMs : kAnswerBudgetMs;
    const AnswerBudget budget(m_platform, budgetLeft);
    m_pasteKeys = PasteKeys::controlV;
    m_judgedFields.clear();
    m_diagnostic.clear();
    if (m_target)
        m_diagnostic.application(m_target->pid, classOf(m_target->windowClass, m_target->identifier));
    if (!m_platform.accessibilityTrusted()) {
        m_target.reset();
        m_diagnostic.accessibilityOff();
        return failClosedWithClipboardCopy(text, Reason::accessibilityOff, accessibilityOffMessage());
    }
    if (!m_target) {
        if (m_frontUnknownAtCapture)
            return failClosedWithClipboardCopy(text, Reason::frontUnknown, frontUnknownMessage());
        return failClosedWithClipboardCopy(text, Reason::noTarget, noTargetMessage());
    }

    // Cleared before the waits below serve the event loop, so a capture made
    // meanwhile for the next take is not thrown away afterwards.
    Target captured = std::move(*m_target);
    m_target.reset();
    m_pasteKeys = captured.pasteKeys;

    if (!m_platform.frontApplicationKnown())
        return failClosedWithClipboardCopy(text, Reason::frontUnknown, frontUnknownMessage());
    const qint64 own = m_platform.ownProcessId();
    const auto front = m_platform.frontApplication();
    if (front && front->pid != own && front->pid != captured.pid)
        return failClosedWithClipboardCopy(text, Reason::windowChanged, InsertionResult::defaultCopyMessage());

    const auto running = m_platform.runningApplication(captured.pid);
    if (!running)
        return failClosedWithClipboardCopy(text, Reason::appClosed, appClosedMessage());

    QString displayName = captured.appName.value_or(running->name.value_or(QString()));
    if (!captured.appName && !running->name)
        displayName = QStringLiteral("the app");

    // A field that did not answer in time may be a password field: it gets
    // nothing, and the message says why. A question left unasked because the
    // take's time for answers ran out says nothing about the application: the
    // focus and its protection are asked again, by reads that serve the event
    // loop, before any key.
    using Asked = InsertionDiagnostic::Asked;
    const auto outOfTime = [&] { return m_platform.answerBudgetLeft().value_or(1) <= 0; };
    const FocusAnswer now = m_platform.focusedElement(captured.pid);
    m_diagnostic.asked(Asked::focus, now.kind,
                       captured.element ? std::optional(now.element
                                                        && m_platform.sameElement(*now.element, *captured.element))
                                        : std::nullopt);
    if (now.kind == FocusAnswer::Kind::unanswered && !outOfTime())
        return failClosedWithClipboardCopy(text, Reason::unanswered, unansweredMessage(displayName));
    // A password field, or one that did not answer in time (it may be one).
    const auto refusal = [&](FieldProtection protection) -> std::optional<Refusal> {
        if (protection == FieldProtection::password)
            return Refusal{Reason::passwordField, passwordFieldMessage()};
        if (protection == FieldProtection::unanswered && !outOfTime())
            return Refusal{Reason::unanswered, unansweredMessage(displayName)};
        return std::nullopt;
    };
    if (now.element) {
        const FieldProtection protection = m_platform.protection(*now.element);
        m_diagnostic.protectionAnswered(protection);
        if (const auto refused = refusal(protection))
            return failClosedWithClipboardCopy(text, *refused);
        if (protection == FieldProtection::unreadable)
            return failClosedWithClipboardCopy(text, Reason::noField, noFieldMessage(displayName));
    }
    if (captured.element) {
        const FieldProtection protection = m_platform.protection(*captured.element);
        const auto refused = refusal(protection);
        if (refused || protection == FieldProtection::unreadable) {
            m_diagnostic.asked(Asked::capturedField);
            m_diagnostic.protectionAnswered(protection);
        }
        if (refused)
            return failClosedWithClipboardCopy(text, *refused);
        if (protection == FieldProtection::unreadable) {
            // The field is gone (its document closed, say): the one focused
            // now takes its place, if there is one.
            captured.element.reset();
            captured.selection = TextRange{};
            if (now.kind == FocusAnswer::Kind::nothingFocused)
                return failClosedWithClipboardCopy(text, Reason::noField, noFieldMessage(displayName));
        }
    }
    // No field was found at the start (the application did not answer then),
    // or it is gone: the one focused now is the target's, its role unasked.
    if (!captured.element) {
        captured.element = now.element;
        captured.terminalRole =
            now.element || now.kind == FocusAnswer::Kind::unanswered ? YesNo::unknown : YesNo::no;
    }

    // Whether the target is a terminal and whether it is of Chromium's
    // toolkit decide what may be sent to it. A slow application may have
    // spent the take's time for answers before they were asked: what is not
    // known yet is asked here, by reads that serve the event loop and so
    // spend none of it. Still unanswered, they count as the unsafe answer.
    // The captured field decides what its direct write may be; a field the
    // user focused since (an editor's terminal panel) is asked too, since the
    // keys of a paste go there.
    YesNo chromium = YesNo::unknown;
    YesNo keysRole = YesNo::no;
    {
        const ReadsServeEventLoop serving(m_platform);
        if (captured.terminalRole == YesNo::unknown && captured.element)
            captured.terminalRole = m_platform.isTerminal(*captured.element);
        chromium = chromiumToolkit(captured.pid);
        keysRole = keysFieldRole(captured, now.element, nullptr);
    }
    captured.pasteKeys =
        pasteKeysFor(captured.identifier, captured.windowClass, captured.terminalRole == YesNo::yes);
    m_pasteKeys = captured.pasteKeys;

    // Chromium's fields report writes they ignore, and show a paste only
    // once its page answers; typed keys after a paste that did not show
    // could put the text in twice (and run commands in a page's terminal).
    const bool pasteOnly = requiresPasteEvents(captured.identifier) || chromium != YesNo::no;
    // A terminal's screen is no field to write into. The write goes into the
    // captured field, wherever the focus is now.
    if (captured.element && !outOfTime() && !pasteOnly && captured.pasteKeys == PasteKeys::controlV
        && captured.terminalRole == YesNo::no) {
        if (auto result = insertIntoCapturedElement(*captured.element, text, captured, displayName))
            return *result;
    }
    return insertAutomatically(text, captured, displayName, pasteOnly, chromium == YesNo::yes, keysRole);
}

bool SystemTextInserter::requiresPasteEvents(const std::optional<QString> &identifier)
{
    if (!identifier)
        return false;
    const QString lowered = identifier->toLower();
    return std::any_of(std::begin(kPasteEventsApplications), std::end(kPasteEventsApplications), [&](const char *entry) {
        const QLatin1String listed(entry);
        return lowered == listed || (lowered.startsWith(listed) && lowered.size() > listed.size()
                                     && lowered.at(listed.size()) == QLatin1Char('.'));
    });
}

PasteKeys SystemTextInserter::pasteKeysFor(const std::optional<QString> &identifier,
                                           const std::optional<QString> &windowClass, bool terminalRole)
{
    const auto inList = [&](const auto &list) {
        return listed(identifier, std::begin(list), std::end(list))
            || listed(windowClass, std::begin(list), std::end(list));
    };
    if (inList(kShiftInsertTerminals))
        return PasteKeys::shiftInsert;
    if (terminalRole || inList(kTerminals))
        return PasteKeys::controlShiftV;
    return PasteKeys::controlV;
}

std::optional<InsertionResult> SystemTextInserter::insertIntoCapturedElement(const AccessibleElement &element,
                                                                             const QString &text,
                                                                             const Target &captured,
                                                                             const QString &displayName)
{
    // Its protection was asked right before.
    const QString current = m_platform.value(element).value_or(QString());
    const TextRange range = m_platform.selection(element).value_or(captured.selection);
    if (range.location < 0 || range.length < 0)
        return std::nullopt;
    if (current.size() < range.location || current.size() - range.location < range.length)
        return std::nullopt;

    QString spaced = text;
    if (range.location > 0) {
        const char32_t before = characterBefore(current, range.location);
        const bool noSpace = QChar::isSurrogate(before) || QChar::isSpace(before)
            || (!QChar::requiresSurrogates(before) && isOneOf(QChar(char16_t(before)), kOpeningCharacters))
            || beginsWithSpaceOrNewline(text);
        if (!noSpace)
            spaced.prepend(QLatin1Char(' '));
    }
    QString expected = current;
    expected.replace(range.location, range.length, spaced);

    switch (m_platform.replaceText(element, range, spaced)) {
    case WriteOutcome::refused:
        return std::nullopt;
    case WriteOutcome::unanswered:
        // The write was sent and may still be carried out: a paste now could
        // put the text in twice.
        recordInsertion(spaced, captured.pid);
        putOnClipboard(spaced);
        return InsertionResult::unverified(honestAboutClipboard(keyed(writeUnansweredMessage(displayName)), spaced));
    case WriteOutcome::written:
        break;
    }
    recordInsertion(spaced, captured.pid);

    // A busy application (an office suite laying out its page) may show the
    // write a moment after it answered it. These reads serve the event loop,
    // as a paste's do: counted against the take's answer budget, a slow
    // application would have spent it on the questions before the write, and
    // the text would never be looked for.
    const ReadsServeEventLoop serving(m_platform);
    std::optional<QString> after = m_platform.value(element);
    for (const qint64 graceEnd = m_platform.monotonicMs() + kWriteGraceMs;
         !(after && *after == expected) && m_platform.monotonicMs() < graceEnd;) {
        settle(kPasteGraceSliceMs);
        after = m_platform.value(element);
    }
    if (after && *after == expected)
        return InsertionResult::inserted();
    // The message tells the user a copy is on the clipboard: put it there.
    putOnClipboard(spaced);
    return unverified(spaced);
}

QString SystemTextInserter::spacedIfNeeded(const QString &text, qint64 targetPid) const
{
    if (!m_lastTargetPid || *m_lastTargetPid != targetPid)
        return text;
    if (!m_lastInsertionMs || m_platform.monotonicMs() - *m_lastInsertionMs >= kLeadingSpaceWindowMs)
        return text;
    if (!m_lastInsertedText || m_lastInsertedText->endsWith(QLatin1Char(' '))
        || m_lastInsertedText->endsWith(QLatin1Char('\n')) || m_lastInsertedText->endsWith(QLatin1Char('\t')))
        return text;
    if (text.isEmpty() || beginsWithSpaceOrNewline(text) || isOneOf(text.front(), kClosingCharacters))
        return text;
    return QLatin1Char(' ') + text;
}

InsertionResult SystemTextInserter::insertAutomatically(const QString &text, const Target &captured,
                                                        const QString &displayName, bool pasteOnly, bool hidesFields,
                                                        YesNo keysRole)
{
    QString spaced = spacedIfNeeded(text, captured.pid);
    const qint64 pid = captured.pid;
    // What may be sent is judged for the field that gets the keys: the one
    // focused right before them, which the user may have moved to since the
    // take began (an editor's terminal panel). Judged first for the field
    // focused now, then again at each look before keys. An application that
    // did not say whether its field is a terminal is taken for one.
    bool terminal = false;
    bool offered = false;
    // The judgement changed the text the clipboard offers.
    bool rewritten = false;
    quint64 expectedChangeCount = 0;
    const auto judge = [&](YesNo role) -> std::optional<InsertionResult> {
        m_pasteKeys = pasteKeysFor(captured.identifier, captured.windowClass, role == YesNo::yes);
        terminal = m_pasteKeys != PasteKeys::controlV || role != YesNo::no;
        if (!terminal)
            return std::nullopt;
        // Dictated text never presses Enter in a terminal.
        const qsizetype length = spaced.size();
        while (!spaced.isEmpty() && isLineBreak(spaced.back()))
            spaced.chop(1);
        if (std::any_of(spaced.cbegin(), spaced.cend(), isLineBreak)) {
            if (m_pasteKeys == PasteKeys::controlV)
                return failClosedWithClipboardCopy(spaced, Reason::roleUnansweredLines,
                                                   unknownRoleLinesMessage(displayName));
            return failClosedWithClipboardCopy(spaced, Reason::terminalLines, terminalLinesMessage());
        }
        // The clipboard already offers the text with its line break.
        if (offered && spaced.size() != length) {
            putOnClipboard(spaced);
            expectedChangeCount = m_platform.clipboardChangeCount();
            rewritten = true;
        }
        return std::nullopt;
    };
    if (auto refused = judge(keysRole))
        return *refused;

    if (!m_platform.runningApplication(pid))
        return failClosedWithClipboardCopy(spaced, Reason::appClosed, appClosedMessage());
    if (m_platform.secureInputActive())
        return failClosedWithClipboardCopy(spaced, Reason::secureInput, secureInputMessage());

    const ClipboardBackup backup = m_platform.backupClipboard();
    putOnClipboard(spaced);
    offered = true;
    const ReadsServeEventLoop serving(m_platform);
    expectedChangeCount = m_platform.clipboardChangeCount();
    // A paste key pastes whatever the clipboard holds: read it back first,
    // here and again right before the look before each paste.
    const auto clipboardHoldsText = [&] { return m_platform.readClipboardText() == spaced; };
    if (!clipboardHoldsText())
        return failClosedWithClipboardCopy(spaced, Reason::clipboardRefused, clipboardRefusedMessage());

    m_platform.activate(pid);
    if (!waitUntilFrontmost(pid, kFirstActivationWaitMs)) {
        m_platform.activate(pid);
        if (!waitUntilFrontmost(pid, kSecondActivationWaitMs))
            return failClosedWithClipboardCopy(spaced, Reason::couldNotFocus, couldNotFocusMessage(displayName));
    }

    focusForPaste(pid, captured.element);
    settle(universalSettleMs);

    // The focused field's value and caret; while the focus is on something
    // that holds no text (a menu bar that a lone Alt press put in keyboard
    // mode still lets the window's paste shortcut through), the captured
    // field's.
    bool readFocusedField = false;
    std::optional<TextRange> caret;
    const auto focusedValue = [&](bool withCaret) -> std::optional<QString> {
        const AccessibleElementRef focused = m_platform.focusedElement(pid).element;
        readFocusedField = focused && m_platform.isTextLike(*focused);
        const AccessibleElementRef read = readFocusedField ? focused : captured.element;
        if (!read)
            return std::nullopt;
        if (withCaret)
            caret = m_platform.selection(*read);
        return m_platform.value(*read);
    };
    // The paste keys. Every wait they need comes first (held keys, the
    // desktop's grant, the clipboard read back); then the field that gets
    // them is read (`earlier`, to tell whether the paste showed) and judged
    // by the last look, and they leave right after it, only while neither
    // the window nor the focus moved since. What that look finds may change
    // the keys or the text offered (a terminal's): then they are made ready
    // and looked at once more. A result is the insertion's end; none: the
    // keys went out, confirmed.
    std::optional<QString> earlier;
    const auto paste = [&]() -> std::optional<InsertionResult> {
        for (int round = 0;; ++round) {
            const PasteKeys keys = m_pasteKeys;
            switch (m_platform.prepareKeys(keys)) {
            case KeyPost::posted:
            case KeyPost::postedUnconfirmed:
                break;
            case KeyPost::busy:
                return failClosedWithClipboardCopy(spaced, Reason::keysBusy, keysBusyMessage());
            case KeyPost::failed:
            case KeyPost::windowChanged:
                return failClosedWithClipboardCopy(spaced, Reason::keysUnavailable, noKeystrokesMessage());
            }
            if (!clipboardHoldsText())
                return failClosedWithClipboardCopy(spaced, Reason::clipboardRefused, clipboardRefusedMessage());
            const quint64 lookedAt = m_platform.focusGeneration();
            earlier = focusedValue(true);
            const KeysLook look = lookBeforeKeys(pid, displayName, captured.element, hidesFields);
            if (look.refusal)
                return failClosedWithClipboardCopy(spaced, *look.refusal);
            rewritten = false;
            if (auto refused = judge(keysFieldRole(captured, look.focused, look.keyboard)))
                return *refused;
            if (rewritten || m_pasteKeys != keys) {
                if (round == 0)
                    continue;
                // The focus went back and forth between the looks.
                return failClosedWithClipboardCopy(spaced, Reason::keyWindowChanged,
                                                   InsertionResult::defaultCopyMessage());
            }
            switch (m_platform.postPasteKeystroke(m_pasteKeys, pid, lookedAt)) {
            case KeyPost::posted:
                return std::nullopt;
            case KeyPost::postedUnconfirmed:
                // The paste may still land: nothing is typed after it, and
                // the clipboard keeps the text it may still read.
                recordInsertion(spaced, pid);
                return InsertionResult::unverified(
                    honestAboutClipboard(keyed(pasteUnconfirmedMessage(displayName)), spaced));
            case KeyPost::failed:
                return failClosedWithClipboardCopy(spaced, Reason::keysNotTaken, keysNotTakenMessage());
            case KeyPost::busy:
                return failClosedWithClipboardCopy(spaced, Reason::keysBusy, keysBusyMessage());
            case KeyPost::windowChanged:
                break;
            }
            return failClosedWithClipboardCopy(spaced, Reason::keyWindowChanged,
                                               InsertionResult::defaultCopyMessage());
        }
    };

    if (auto ended = paste())
        return *ended;

    // No selection was readable at the start (a page whose fields are not
    // shown, an application busy then): the paste is checked if the field
    // read before it, else it went blind; a paste that changed nothing is
    // not typed.
    const bool noSelection = captured.selection.location < 0;
    if (noSelection && !earlier) {
        settle(kPasteSettleMs);
        recordInsertion(spaced, pid);
        if (hidesFields)
            return InsertionResult::unverified(keyed(InsertionResult::defaultUnverifiedMessage())
                                               + chromiumFlagMessage());
        return unverified(spaced);
    }

    settle(kPasteSettleMs);
    std::optional<QString> later = focusedValue(false);
    for (const qint64 graceEnd = m_platform.monotonicMs() + kPasteGraceMs;
         earlier && later && *earlier == *later && m_platform.monotonicMs() < graceEnd;) {
        settle(kPasteGraceSliceMs);
        later = focusedValue(false);
    }

    // The paste arrived when the value changed and the text now stands where
    // it was put. In a field, once more than before counts too (a page may
    // move its caret); not on a terminal's screen, where any program may
    // print the same words anywhere: there the text must be new at the caret,
    // with nothing before it changed (the screen did not scroll).
    const auto pasted = [&] {
        if (!earlier || !later || *earlier == *later)
            return false;
        const bool caretKnown = caret && caret->location >= 0;
        const bool atCaret = caretKnown && later->mid(caret->location, spaced.size()) == spaced;
        if (terminal) {
            return atCaret && earlier->mid(caret->location, spaced.size()) != spaced
                && later->left(caret->location) == earlier->left(caret->location);
        }
        return atCaret || occurrences(*later, spaced) > occurrences(*earlier, spaced);
    };
    if (pasted()) {
        recordInsertion(spaced, pid);
        scheduleClipboardRestore(backup, expectedChangeCount);
        return InsertionResult::inserted();
    }

    // A terminal shows a paste only when the program in it echoes it (a
    // password prompt does not): typing after it could put the text in
    // twice, and would run a command at each line break.
    // Nor into anything but a field: letters pick a menu's entries.
    // The paste keys went out: whatever stops the typing, the text was sent
    // and its copy stays on the clipboard.
    const bool mayType = !pasteOnly && !terminal && readFocusedField && !noSelection;
    if (earlier && later && *earlier == *later && mayType) {
        Reason stopped = Reason::typingBlocked;
        if (!m_platform.secureInputActive()) {
            focusForPaste(pid, captured.element);
            settle(kRetypeSettleMs);
            const Typed typed = typeUnicodeString(spaced, captured, displayName, hidesFields);
            if (typed.end == KeyPost::posted) {
                // Nothing confirms the typing, and the message promises a copy on
                // the clipboard: the text stays there instead of being restored.
                recordInsertion(spaced, pid);
                return unverified(spaced);
            }
            stopped = typed.stopped;
            // Part of it went out: the clipboard gets the rest only, since the
            // whole text pasted after the typed start would put that in twice.
            if (typed.units > 0) {
                logTypingStopped(stopped);
                putOnClipboard(spaced.mid(typed.units));
                return InsertionResult::readyForCopy(
                    honestAboutClipboard(keyed(partlyTypedMessage(displayName)), spaced.mid(typed.units)));
            }
        }
        logTypingStopped(stopped);
    }

    // The paste keys went to the target's window and field: nothing shows
    // whether they arrived.
    recordInsertion(spaced, pid);
    return unverified(spaced);
}

InsertionResult SystemTextInserter::failClosedWithClipboardCopy(const QString &text, Reason reason,
                                                                const QString &message)
{
    logNotSent(reason);
    if (!text.isEmpty())
        putOnClipboard(text);
    return InsertionResult::readyForCopy(honestAboutClipboard(keyed(message), text));
}

InsertionResult SystemTextInserter::failClosedWithClipboardCopy(const QString &text, const Refusal &refusal)
{
    return failClosedWithClipboardCopy(text, refusal.reason, refusal.message);
}

void SystemTextInserter::logCapture(const InsertionDiagnostic &diagnostic, Reason reason)
{
    qInfo().noquote() << diagnostic.captureLine(reason, m_platform.frontApplication(),
                                                m_platform.frontApplicationKnown());
}

void SystemTextInserter::logTypingStopped(Reason reason)
{
    qInfo().noquote() << m_diagnostic.typingLine(reason, m_platform.frontApplication(),
                                                 m_platform.frontApplicationKnown());
}

void SystemTextInserter::logNotSent(Reason reason)
{
    qInfo().noquote() << m_diagnostic.insertionLine(reason, m_platform.frontApplication(),
                                                    m_platform.frontApplicationKnown());
}

InsertionResult SystemTextInserter::unverified(const QString &text)
{
    return InsertionResult::unverified(
        honestAboutClipboard(keyed(InsertionResult::defaultUnverifiedMessage()), text));
}

QString SystemTextInserter::honestAboutClipboard(const QString &message, const QString &text)
{
    if (text.isEmpty() || m_platform.readClipboardText() == text)
        return message;
    // Every message but the unverified one says what happened before the dash.
    const qsizetype dash = message.indexOf(QStringLiteral(" — "));
    if (dash < 0)
        return noClipboardUnverifiedMessage();
    return message.left(dash) + QStringLiteral(" — ") + noClipboardTail();
}

QString SystemTextInserter::keyed(const QString &message) const
{
    QString named = message;
    return named.replace(pasteKeysName(PasteKeys::controlV), pasteKeysName(m_pasteKeys));
}

void SystemTextInserter::putOnClipboard(const QString &text)
{
    m_platform.setClipboardText(text);
    // xterm pastes the primary selection: the key the message names works.
    if (m_pasteKeys == PasteKeys::shiftInsert)
        m_platform.setPrimarySelectionText(text);
}

// Asked before keys go out: the field captured at the start may be gone, or
// may never have been found, while a password field took the keys; the
// application may have stopped answering. (Whether its window still gets the
// keys is the key post's own last look.) Keys go only where the application
// answered: to its focused element, or, where it answered that nothing has
// the focus, to the field captured at the start while it still answers, or to
// a window that is known to hide its fields (a Chromium page without its
// accessibility tree); or to one that is not on the accessibility bus at all.
SystemTextInserter::KeysLook SystemTextInserter::lookBeforeKeys(qint64 pid, const QString &displayName,
                                                                const AccessibleElementRef &captured,
                                                                bool hidesFields)
{
    using Asked = InsertionDiagnostic::Asked;
    KeysLook look;
    if (!m_platform.frontApplicationKnown()) {
        look.refusal = Refusal{Reason::frontUnknown, frontUnknownMessage()};
        return look;
    }
    const auto refusal = [&](FieldProtection protection) -> std::optional<Refusal> {
        m_diagnostic.protectionAnswered(protection);
        switch (protection) {
        case FieldProtection::none:
            return std::nullopt;
        case FieldProtection::password:
            return Refusal{Reason::passwordField, passwordFieldMessage()};
        case FieldProtection::unanswered:
            return Refusal{Reason::unanswered, unansweredMessage(displayName)};
        case FieldProtection::unreadable:
            break;
        }
        return Refusal{Reason::noField, noFieldMessage(displayName)};
    };
    // Where the latest focus event went, whatever its application: keys go
    // there also when its application cannot be matched to the window.
    // Unanswered, it may be a password field that holds the focus.
    const FocusAnswer keyboard = m_platform.keyboardFocusElement();
    if (keyboard.kind == FocusAnswer::Kind::unanswered) {
        m_diagnostic.asked(Asked::keyboardFocus);
        m_diagnostic.protectionAnswered(FieldProtection::unanswered);
        look.refusal = Refusal{Reason::unanswered, unansweredMessage(displayName)};
        return look;
    }
    if (keyboard.element) {
        switch (const FieldProtection protection = m_platform.protection(*keyboard.element)) {
        case FieldProtection::password:
        case FieldProtection::unanswered:
            m_diagnostic.asked(Asked::keyboardFocus);
            look.refusal = refusal(protection);
            return look;
        case FieldProtection::none:
            look.keyboard = keyboard.element;
            break;
        case FieldProtection::unreadable:
            break;
        }
    }
    const FocusAnswer focus = m_platform.focusedElement(pid);
    m_diagnostic.asked(Asked::focus, focus.kind,
                       captured ? std::optional(focus.element && m_platform.sameElement(*focus.element, *captured))
                                : std::nullopt);
    look.focused = focus.element;
    switch (focus.kind) {
    case FocusAnswer::Kind::unanswered:
        look.refusal = Refusal{Reason::unanswered, unansweredMessage(displayName)};
        break;
    case FocusAnswer::Kind::element:
        look.refusal = refusal(m_platform.protection(*focus.element));
        break;
    case FocusAnswer::Kind::nothingFocused:
        if (captured) {
            m_diagnostic.asked(Asked::capturedField);
            look.refusal = refusal(m_platform.protection(*captured));
        } else if (!hidesFields) {
            look.refusal = Refusal{Reason::noField, noFieldMessage(displayName)};
        }
        break;
    case FocusAnswer::Kind::notAccessible:
        break;
    }
    return look;
}

// The keys reach the focused element (or the latest focus event's, where
// that differs), not necessarily the captured field: focusForPaste leaves the
// focus on a field the user moved to. Only where the focus is on no field (a
// menu in keyboard mode passes the window's paste shortcut on) does the
// captured field get them. A field that did not say whether it is a terminal
// counts as one; of several, the least safe answer wins.
YesNo SystemTextInserter::keysFieldRole(const Target &captured, const AccessibleElementRef &focused,
                                        const AccessibleElementRef &keyboard)
{
    YesNo role = YesNo::no;
    const auto count = [&](YesNo answer) {
        if (answer == YesNo::yes || (answer == YesNo::unknown && role == YesNo::no))
            role = answer;
    };
    bool onField = false;
    for (const AccessibleElementRef &element : {keyboard, focused}) {
        if (!element)
            continue;
        if (captured.element && m_platform.sameElement(*element, *captured.element)) {
            count(captured.terminalRole);
            onField = true;
            continue;
        }
        const JudgedField field = judged(element);
        count(field.terminal);
        onField = onField || field.terminal != YesNo::no || field.textLike;
    }
    if (!onField)
        count(captured.terminalRole);
    m_diagnostic.terminalAnswered(role);
    return role;
}

SystemTextInserter::JudgedField SystemTextInserter::judged(const AccessibleElementRef &element)
{
    for (const JudgedField &field : m_judgedFields) {
        if (m_platform.sameElement(*field.element, *element))
            return field;
    }
    JudgedField field{element, m_platform.isTerminal(*element)};
    field.textLike = field.terminal == YesNo::no && m_platform.isTextLike(*element);
    m_judgedFields.push_back(field);
    return field;
}

YesNo SystemTextInserter::chromiumToolkit(qint64 pid)
{
    const ToolkitAnswer toolkit = m_platform.toolkitName(pid);
    if (!toolkit.answered)
        return YesNo::unknown;
    return toolkit.name == QLatin1String(kChromiumToolkit) ? YesNo::yes : YesNo::no;
}

void SystemTextInserter::recordInsertion(const QString &text, qint64 targetPid)
{
    m_lastInsertionMs = m_platform.monotonicMs();
    m_lastInsertedText = text;
    m_lastTargetPid = targetPid;
}

void SystemTextInserter::settle(int ms)
{
    if (ms <= 0)
        return;
    const qint64 deadline = m_platform.monotonicMs() + ms;
    for (qint64 left = ms; left > 0; left = deadline - m_platform.monotonicMs())
        m_platform.runEventLoop(int(std::min<qint64>(left, kSettleSliceMs)));
}

bool SystemTextInserter::waitUntilFrontmost(qint64 pid, int timeoutMs)
{
    const auto isFront = [&] {
        const auto front = m_platform.frontApplication();
        return front && front->pid == pid;
    };
    const qint64 deadline = m_platform.monotonicMs() + timeoutMs;
    while (m_platform.monotonicMs() < deadline) {
        if (isFront())
            return true;
        m_platform.runEventLoop(kFrontmostSliceMs);
    }
    return isFront();
}

void SystemTextInserter::focusForPaste(qint64 pid, const AccessibleElementRef &captured)
{
    AccessibleElementRef chosen = m_platform.focusedElement(pid).element;
    if (!chosen || !m_platform.isTextLike(*chosen) || m_platform.isSecure(*chosen))
        chosen = captured;
    if (chosen)
        m_platform.focus(*chosen);
}

SystemTextInserter::Typed SystemTextInserter::typeUnicodeString(const QString &text, const Target &captured,
                                                                const QString &displayName, bool hidesFields)
{
    if (text.isEmpty())
        return {};
    if (m_platform.secureInputActive())
        return {0, KeyPost::failed, Reason::typingBlocked};
    Typed typed;
    const QStringList runs = typingRuns(text);
    for (qsizetype i = 0; i < runs.size(); ++i) {
        if (i > 0)
            settle(kTypingPauseMs);
        // Each run is judged as a paste is: a typed Tab, or the user's click,
        // may have moved the focus to a field nobody judged yet.
        const auto stop = [&](KeyPost end, Reason reason) { return Typed{typed.units, end, reason}; };
        switch (m_platform.prepareTypingRun(runs.at(i))) {
        case KeyPost::posted:
        case KeyPost::postedUnconfirmed:
            break;
        case KeyPost::busy:
        case KeyPost::failed:
        case KeyPost::windowChanged:
            return stop(KeyPost::failed, Reason::typingFailed);
        }
        const quint64 lookedAt = m_platform.focusGeneration();
        const KeysLook look = lookBeforeKeys(captured.pid, displayName, captured.element, hidesFields);
        if (look.refusal)
            return stop(KeyPost::windowChanged, look.refusal->reason);
        // A terminal's screen is never typed into.
        if (keysFieldRole(captured, look.focused, look.keyboard) != YesNo::no)
            return stop(KeyPost::windowChanged, Reason::typingWindowChanged);
        const KeyPost post = m_platform.postTypingRun(runs.at(i), captured.pid, lookedAt);
        if (post != KeyPost::posted) {
            return stop(post, post == KeyPost::windowChanged ? Reason::typingWindowChanged : Reason::typingFailed);
        }
        typed.units += runs.at(i).size();
    }
    return typed;
}

void SystemTextInserter::scheduleClipboardRestore(const ClipboardBackup &backup, quint64 expectedChangeCount)
{
    InsertionPlatform *platform = &m_platform;
    m_platform.runLater(kClipboardRestoreDelayMs, this, [platform, backup, expectedChangeCount] {
        // Anything written in between (by the user or another program) wins.
        if (platform->clipboardChangeCount() != expectedChangeCount)
            return;
        if (!backup.isEmpty())
            platform->restoreClipboard(backup);
    });
}
