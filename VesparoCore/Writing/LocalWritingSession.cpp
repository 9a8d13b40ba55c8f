/*
 * Turns asynchronous text cleanups into observable properties, publishing only the outcome of the
 * newest one. clean() stamps a fresh request id, marks the session running and starts the cleaner;
 * a watcher then hands the ended future to finish(), which compares ids before it touches any
 * property. clear() replaces the id too, which is how it disowns a cleanup it does not stop. The
 * private setters emit only when the value really changes.
 */
#include "LocalWritingSession.h"

#include "Common/SharedObjectScope.h"

#include "Localization/LocalizedStrings.h"
#include "Writing/LocalWritingAssistant.h"
#include "Writing/OptionalDeadline.h"

#include <QFutureWatcher>

LocalWritingSession::LocalWritingSession(Cleaner cleaner, QObject *parent)
    : QObject(parent)
    , m_cleaner(std::move(cleaner))
{
    // Calling an empty std::function throws, so a missing cleaner is replaced here, before clean()
    // can use it.
    if (!m_cleaner) {
        m_cleaner = [](const QString &text, LocalWritingStyle style) {
            return LocalWritingAssistant::clean(text, style, std::nullopt);
        };
    }
}

LocalWritingSession &LocalWritingSession::shared()
{
    return SharedObjectScope::instance<LocalWritingSession>([] { return std::make_unique<LocalWritingSession>(); });
}

void LocalWritingSession::setStyle(LocalWritingStyle style)
{
    if (m_style == style)
        return;
    m_style = style;
    emit styleChanged(m_style);
}

void LocalWritingSession::clean(const QString &text)
{
    const QUuid request = QUuid::createUuid();
    m_requestID = request;
    const LocalWritingStyle style = m_style;
    setRunning(true);
    setStatusMessage(LocalizedStrings::linuxWording(QStringLiteral("Cleaning privately on this Mac…")));

    QFuture<LocalWritingResult> future;
    // A cleaner that throws instead of returning a future is turned into a failed future, so both
    // kinds of failure reach the one handler in finish().
    try {
        future = m_cleaner(text, style);
    } catch (...) {
        future = QtFuture::makeExceptionalFuture<LocalWritingResult>(std::current_exception());
    }
    auto *watcher = new QFutureWatcher<LocalWritingResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, request, text] {
        watcher->deleteLater();
        finish(request, text, watcher->future());
    });
    // Set only after the connection is made, so a future that has already ended cannot finish
    // unheard.
    watcher->setFuture(future);
}

void LocalWritingSession::finish(const QUuid &request, const QString &source,
                                 const QFuture<LocalWritingResult> &future)
{
    // After clean(A) and then clean(B), A's id no longer matches; returning here also leaves
    // isRunning true for B.
    if (request != m_requestID)
        return;
    const FutureOutcome<LocalWritingResult> outcome = outcomeOf(future);
    if (outcome.value) {
        setCleanedText(outcome.value->text);
        setSourceText(source);
        setStatusMessage(outcome.value->label());
    } else {
        QString message;
        try {
            std::rethrow_exception(outcome.failure);
        } catch (const LocalWritingAssistantError &error) {
            message = error.errorDescription();
        } catch (const std::exception &error) {
            message = QString::fromUtf8(error.what());
        } catch (...) {
            message = QStringLiteral("The text could not be cleaned.");
        }
        setCleanedText({});
        setSourceText({});
        setStatusMessage(message);
    }
    // Comes last, so observers of isRunning turning false already find the new texts and status.
    setRunning(false);
}

void LocalWritingSession::clear()
{
    m_requestID = QUuid::createUuid();
    setRunning(false);
    setCleanedText({});
    setSourceText({});
    setStatusMessage({});
}

void LocalWritingSession::setRunning(bool running)
{
    if (m_isRunning == running)
        return;
    m_isRunning = running;
    emit isRunningChanged(m_isRunning);
}

void LocalWritingSession::setCleanedText(const QString &text)
{
    if (m_cleanedText == text)
        return;
    m_cleanedText = text;
    emit cleanedTextChanged(m_cleanedText);
}

void LocalWritingSession::setStatusMessage(const QString &text)
{
    if (m_statusMessage == text)
        return;
    m_statusMessage = text;
    emit statusMessageChanged(m_statusMessage);
}

void LocalWritingSession::setSourceText(const QString &text)
{
    if (m_sourceText == text)
        return;
    m_sourceText = text;
    emit sourceTextChanged(m_sourceText);
}
