#include "Platform/InMemoryInsertionPlatform.h"

#include <QCoreApplication>

#include <algorithm>

InMemoryInsertionPlatform::InMemoryInsertionPlatform(QObject *parent) : InsertionPlatform(parent) {}

std::shared_ptr<InMemoryInsertionPlatform::Field> InMemoryInsertionPlatform::addApplication(
    qint64 pid, const std::optional<QString> &identifier, const std::optional<QString> &name)
{
    auto field = std::make_shared<Field>();
    m_applications.insert(pid, Application{DesktopApplication{pid, identifier, name, std::nullopt}, field, true, true});
    return field;
}

void InMemoryInsertionPlatform::setFocusedField(qint64 pid, std::shared_ptr<Field> field)
{
    m_applications[pid].field = std::move(field);
    ++m_focusGeneration;
}

void InMemoryInsertionPlatform::bringToFront(std::optional<qint64> pid)
{
    m_front = pid;
    ++m_focusGeneration;
    if (pid && m_applications.contains(*pid))
        emit applicationActivated(m_applications.value(*pid).info);
}

void InMemoryInsertionPlatform::quitApplication(qint64 pid)
{
    m_applications.remove(pid);
    if (m_front == pid)
        m_front.reset();
}

void InMemoryInsertionPlatform::setActivatable(qint64 pid, bool activatable)
{
    m_applications[pid].activatable = activatable;
}

void InMemoryInsertionPlatform::setWindowClass(qint64 pid, const QString &windowClass)
{
    m_applications[pid].info.windowClass = windowClass;
}

void InMemoryInsertionPlatform::setAccessible(qint64 pid, bool accessible)
{
    m_applications[pid].accessible = accessible;
}

void InMemoryInsertionPlatform::after(qint64 ms, std::function<void()> event)
{
    m_timers.push_back(Timer{m_now + ms, nullptr, false, std::move(event)});
}

QString InMemoryInsertionPlatform::clipboardText() const
{
    for (const auto &[format, data] : clipboard.formats) {
        if (format == QLatin1String("text/plain"))
            return QString::fromUtf8(data);
    }
    return {};
}

std::optional<DesktopApplication> InMemoryInsertionPlatform::frontApplication()
{
    if (!m_front || !m_applications.contains(*m_front))
        return std::nullopt;
    return m_applications.value(*m_front).info;
}

std::optional<DesktopApplication> InMemoryInsertionPlatform::runningApplication(qint64 pid)
{
    if (!m_applications.contains(pid))
        return std::nullopt;
    return m_applications.value(pid).info;
}

void InMemoryInsertionPlatform::activate(qint64 pid)
{
    activations.append(pid);
    if (m_applications.contains(pid) && m_applications.value(pid).activatable)
        m_front = pid;
}

FocusAnswer InMemoryInsertionPlatform::focusedElement(qint64 pid)
{
    using Kind = FocusAnswer::Kind;
    if (!m_applications.contains(pid) || !m_applications.value(pid).accessible)
        return FocusAnswer::of(Kind::notAccessible);
    const std::shared_ptr<Field> field = m_applications.value(pid).field;
    if (!field || field->gone)
        return FocusAnswer::of(Kind::nothingFocused);
    // The application is asked as its field is.
    if (!answered(*field))
        return FocusAnswer::of(Kind::unanswered);
    return FocusAnswer::found(field);
}

bool InMemoryInsertionPlatform::answered(const Field &field)
{
    // An application that stopped answering is not asked again.
    const qint64 wait = field.answers ? field.answerMs : 0;
    if (m_readsServeEventLoop) {
        runEventLoop(int(wait));
        return field.answers;
    }
    if (m_budgetLeftMs && *m_budgetLeftMs <= 0)
        return false;
    const qint64 allowed = m_budgetLeftMs ? std::min(wait, *m_budgetLeftMs) : wait;
    // Posted events only: no timer fires meanwhile.
    m_now += allowed;
    blockingWaitMs += allowed;
    if (m_budgetLeftMs)
        *m_budgetLeftMs -= allowed;
    return field.answers && allowed == wait;
}

InMemoryInsertionPlatform::Field *InMemoryInsertionPlatform::asField(const AccessibleElement &element)
{
    return const_cast<Field *>(dynamic_cast<const Field *>(&element));
}

FieldProtection InMemoryInsertionPlatform::protection(const AccessibleElement &element)
{
    const Field *field = asField(element);
    if (!answered(*field))
        return FieldProtection::unanswered;
    if (field->gone)
        return FieldProtection::unreadable;
    return field->secure ? FieldProtection::password : FieldProtection::none;
}

std::optional<QString> InMemoryInsertionPlatform::value(const AccessibleElement &element)
{
    valueReadsServing.append(m_readsServeEventLoop);
    const Field *field = asField(element);
    return open(*field) ? field->value : std::nullopt;
}

std::optional<TextRange> InMemoryInsertionPlatform::selection(const AccessibleElement &element)
{
    const Field *field = asField(element);
    return open(*field) ? field->selection : std::nullopt;
}

std::optional<QString> InMemoryInsertionPlatform::selectedText(const AccessibleElement &element)
{
    const Field *field = asField(element);
    return open(*field) ? field->selectedText : std::nullopt;
}

bool InMemoryInsertionPlatform::isTextLike(const AccessibleElement &element)
{
    return asField(element)->textLike;
}

YesNo InMemoryInsertionPlatform::isTerminal(const AccessibleElement &element)
{
    const Field *field = asField(element);
    if (!answered(*field) || !field->roleAnswers || field->gone)
        return YesNo::unknown;
    return field->terminal ? YesNo::yes : YesNo::no;
}

ToolkitAnswer InMemoryInsertionPlatform::toolkitName(qint64 pid)
{
    // Asked of the application, which answers as its field does.
    const auto application = m_applications.constFind(pid);
    if (application != m_applications.constEnd() && application->field && !answered(*application->field))
        return ToolkitAnswer::unanswered();
    if (toolkitsUnanswered.contains(pid))
        return ToolkitAnswer::unanswered();
    return ToolkitAnswer::named(toolkits.value(pid));
}

WriteOutcome InMemoryInsertionPlatform::replaceText(const AccessibleElement &element, TextRange range,
                                                    const QString &text)
{
    Field *field = asField(element);
    if (!open(*field) || !field->acceptsWrites)
        return WriteOutcome::refused;
    ++field->writes;
    if (field->writesTakeEffect) {
        const auto write = [field, range, text] {
            QString value = field->value.value_or(QString());
            value.replace(range.location, range.length, text);
            field->value = value;
            field->selection = TextRange{range.location + text.size(), 0};
        };
        if (field->writeShowsAfterMs > 0)
            after(field->writeShowsAfterMs, write);
        else
            write();
    }
    if (field->writeTimesOut) {
        // The client counts the application as hung from then on.
        field->answers = false;
        return WriteOutcome::unanswered;
    }
    return WriteOutcome::written;
}

void InMemoryInsertionPlatform::focus(const AccessibleElement &element)
{
    ++asField(element)->focusRequests;
}

void InMemoryInsertionPlatform::typeIntoFocused(const QString &text)
{
    if (!m_front || !m_applications.contains(*m_front))
        return;
    if (Field *field = m_applications.value(*m_front).field.get())
        typeInto(*field, text);
}

void InMemoryInsertionPlatform::typeInto(Field &target, const QString &text)
{
    Field *field = &target;
    if (field->secure)
        return;
    QString value = field->value.value_or(QString());
    TextRange range = field->selection.value_or(TextRange{value.size(), 0});
    // A real field keeps its caret inside its text.
    range.location = qBound<qint64>(0, range.location, value.size());
    range.length = qBound<qint64>(0, range.length, value.size() - range.location);
    value.replace(range.location, range.length, text);
    field->value = value;
    if (field->selection)
        field->selection = TextRange{range.location + text.size(), 0};
}

FocusAnswer InMemoryInsertionPlatform::keyboardFocusElement()
{
    if (!keyboardFocus)
        return FocusAnswer::of(FocusAnswer::Kind::nothingFocused);
    if (!answered(*keyboardFocus))
        return FocusAnswer::of(FocusAnswer::Kind::unanswered);
    return FocusAnswer::found(keyboardFocus);
}

quint64 InMemoryInsertionPlatform::focusGeneration()
{
    if (keyboardFocus.get() != m_seenKeyboardFocus) {
        m_seenKeyboardFocus = keyboardFocus.get();
        ++m_focusGeneration;
    }
    return m_focusGeneration;
}

KeyPost InMemoryInsertionPlatform::waitAsKeysDo()
{
    ++preparedPosts;
    if (whileKeysWait)
        whileKeysWait();
    runEventLoop(keysWaitMs);
    return KeyPost::posted;
}

KeyPost InMemoryInsertionPlatform::prepareKeys(PasteKeys keys)
{
    if (!keystrokes || (onlyControlV && keys != PasteKeys::controlV))
        return KeyPost::failed;
    return waitAsKeysDo();
}

KeyPost InMemoryInsertionPlatform::prepareTypingRun(const QString &)
{
    if (!keystrokes || (failTypingAtRun && typedRuns.size() >= *failTypingAtRun))
        return KeyPost::failed;
    return waitAsKeysDo();
}

KeyPost InMemoryInsertionPlatform::postPasteKeystroke(PasteKeys keys, qint64 targetPid, quint64 lookedAt)
{
    if (!keystrokes || (onlyControlV && keys != PasteKeys::controlV))
        return KeyPost::failed;
    const auto stillTarget = [&] {
        return m_front == targetPid && m_applications.contains(targetPid) && focusGeneration() == lookedAt;
    };
    if (!stillTarget())
        return KeyPost::windowChanged;
    if (betweenPasteKeys) {
        betweenPasteKeys();
        if (!stillTarget())
            return KeyPost::windowChanged;
    }
    if (pasteAnswer == KeyPost::failed || pasteAnswer == KeyPost::busy)
        return *pasteAnswer;
    const KeyPost answer = pasteAnswer.value_or(KeyPost::posted);
    ++pasteKeystrokes;
    pasteKeys.append(keys);
    const Field *field = m_applications.value(targetPid).field.get();
    if (field && field->pastesInto) {
        typeInto(*field->pastesInto, clipboardText());
        return answer;
    }
    if (!field || !field->acceptsPaste || (field->pastesOnlyWith && *field->pastesOnlyWith != keys))
        return answer;
    if (field->pasteDelayMs > 0)
        after(field->pasteDelayMs, [this, text = clipboardText()] { typeIntoFocused(text); });
    else
        typeIntoFocused(clipboardText());
    return answer;
}

KeyPost InMemoryInsertionPlatform::postTypingRun(const QString &run, qint64 targetPid, quint64 lookedAt)
{
    if (!keystrokes || (failTypingAtRun && typedRuns.size() >= *failTypingAtRun))
        return KeyPost::failed;
    if (m_front != targetPid || !m_applications.contains(targetPid) || focusGeneration() != lookedAt)
        return KeyPost::windowChanged;
    typedRuns.append(run);
    typedAtMs.append(m_now);
    if (m_front && m_applications.contains(*m_front)) {
        const Field *field = m_applications.value(*m_front).field.get();
        if (field && field->acceptsTyping)
            typeIntoFocused(run);
    }
    if (afterTypingRun)
        afterTypingRun(int(typedRuns.size()) - 1);
    return KeyPost::posted;
}

void InMemoryInsertionPlatform::restoreClipboard(const ClipboardBackup &backup)
{
    if (!clipboardWritable)
        return;
    clipboard = backup;
    ++m_changeCount;
}

void InMemoryInsertionPlatform::setClipboardText(const QString &text)
{
    if (!clipboardWritable)
        return;
    clipboard = ClipboardBackup{{{QStringLiteral("text/plain"), text.toUtf8()}}};
    ++m_changeCount;
}

void InMemoryInsertionPlatform::writeClipboardElsewhere(const QString &text)
{
    clipboard = ClipboardBackup{{{QStringLiteral("text/plain"), text.toUtf8()}}};
    ++m_changeCount;
}

std::optional<QString> InMemoryInsertionPlatform::readClipboardText()
{
    for (const auto &[format, data] : clipboard.formats) {
        if (format == QLatin1String("text/plain"))
            return QString::fromUtf8(data);
    }
    return std::nullopt;
}

void InMemoryInsertionPlatform::runEventLoop(int ms)
{
    QCoreApplication::processEvents();
    m_now += std::max(ms, 0);
    fireDue();
    QCoreApplication::processEvents();
}

void InMemoryInsertionPlatform::runLater(int ms, QObject *context, std::function<void()> function)
{
    m_timers.push_back(Timer{m_now + ms, context, context != nullptr, std::move(function)});
}

void InMemoryInsertionPlatform::fireDue()
{
    // Earliest first; a timer may add more.
    for (;;) {
        auto next = std::min_element(m_timers.begin(), m_timers.end(),
                                     [](const Timer &a, const Timer &b) { return a.due < b.due; });
        if (next == m_timers.end() || next->due > m_now)
            return;
        Timer timer = std::move(*next);
        m_timers.erase(next);
        if (timer.hasContext && !timer.context)
            continue;
        timer.function();
    }
}
