/*
 * Runs two asynchronous operations, a connection test and a transcript rewrite, and publishes
 * their outcome through change-only property setters. Each operation copies the provider from the
 * settings, obtains a key, calls the client and handles the answer in a continuation tied to the
 * session. From the moment a key is in hand, the order is fixed: begin(), request, results, status
 * line, end(), then the promise finishes. Both operations share one status line and one running
 * counter, so overlapping calls overwrite each other's status while the busy flag stays up.
 */
#include "RewriteSession.h"

#include "Common/FutureWatch.h"
#include "Common/SharedObjectScope.h"

#include "Localization/LocalizedStrings.h"
#include "Settings/AppSettings.h"
#include "TextProcessing/TextScan.h"
#include "Common/BackgroundWork.h"

#include <QPointer>
#include <QPromise>

#include <memory>
#include <optional>

namespace {

using Done = std::shared_ptr<QPromise<void>>;

// The promise is shared because QPromise can only be moved, while the callbacks holding it go into
// a std::function, which must be copyable. Each path has to call finish(): if the last copy went
// away without it, Qt would cancel the future instead of completing it.
Done startedPromise()
{
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    return done;
}

} // namespace

RewriteSession &RewriteSession::shared()
{
    return SharedObjectScope::instance<RewriteSession>(
        [] { return std::make_unique<RewriteSession>(RewriteClient::shared(), RewriteKeyStore::shared()); });
}

RewriteSession::RewriteSession(RewriteClient &client, RewriteKeyStore &keys, QObject *parent)
    : QObject(parent), m_client(client), m_keys(keys)
{
}

QString RewriteSession::testingText()
{
    return QStringLiteral("Testing connection\u2026");
}

QString RewriteSession::connectedText()
{
    // This text names the Mac, so it passes through linuxWording; the other status texts here name
    // no machine.
    return LocalizedStrings::linuxWording(QStringLiteral("Connected. Dictation still stays on this Mac."));
}

QString RewriteSession::rewritingText()
{
    return QStringLiteral("Rewriting transcript text\u2026");
}

QString RewriteSession::readyText()
{
    return QStringLiteral("Rewrite ready. Local dictation was not replaced.");
}

QString RewriteSession::pasteKeyText(const RewriteProvider &provider)
{
    return QStringLiteral("Paste a key for ") + provider.displayName() + QStringLiteral(" first.");
}

// Also the write side of the property: an equal list emits nothing, so a bound view that writes
// the value back does not set off a loop of signals.
void RewriteSession::setAvailableModels(const QStringList &models)
{
    if (m_availableModels == models)
        return;
    m_availableModels = models;
    emit availableModelsChanged(m_availableModels);
}

void RewriteSession::note(const QString &text)
{
    setStatusMessage(text);
}

void RewriteSession::setRewrittenText(const QString &value)
{
    if (m_rewrittenText == value)
        return;
    m_rewrittenText = value;
    emit rewrittenTextChanged(m_rewrittenText);
}

void RewriteSession::setStatusMessage(const QString &value)
{
    if (m_statusMessage == value)
        return;
    m_statusMessage = value;
    emit statusMessageChanged(m_statusMessage);
}

void RewriteSession::setLastUsageSummary(const QString &value)
{
    if (m_lastUsageSummary == value)
        return;
    m_lastUsageSummary = value;
    emit lastUsageSummaryChanged(m_lastUsageSummary);
}

void RewriteSession::begin()
{
    // Only the step from 0 to 1 signals. With two overlapping operations the count goes 0, 1, 2,
    // 1, 0 and listeners see one true and one false.
    if (m_running++ == 0)
        emit isRunningChanged(true);
}

void RewriteSession::end()
{
    // The guard keeps the counter from going below zero, where a later begin() would no longer
    // start from 0 and its signal would be lost.
    if (m_running > 0 && --m_running == 0)
        emit isRunningChanged(false);
}

void RewriteSession::loadKey(const RewriteProvider &provider, std::function<void(const std::optional<QString> &)> use)
{
    // The worker gets a pointer to the store and its own copy of the provider, so it does not
    // reach through the session from another thread.
    RewriteKeyStore *keys = &m_keys;
    whenEnded(BackgroundWork::run([keys, provider] { return keys->load(provider); }), this,
              [use = std::move(use)](const FutureOutcome<std::optional<QString>> &outcome) {
                  // There are two layers of optional here: the outer is empty when the load gave
                  // no outcome, the inner when no key is stored. Both reach the callback as
                  // nullopt.
                  use(outcome.value.value_or(std::nullopt));
              });
}

QFuture<void> RewriteSession::testConnection(AppSettings &settings, const QString &pastedKey)
{
    const Done done = startedPromise();
    const RewriteProvider provider = settings.rewriteProvider();
    // The request may outlast the settings object, so the continuation holds a QPointer, which
    // turns null when the object is destroyed.
    const QPointer<AppSettings> settingsPointer(&settings);

    const auto test = [this, done, provider, settingsPointer](const std::optional<QString> &key) {
        // Leaves before begin(), so the busy flag never rises and no end() is due.
        if (!key) {
            setStatusMessage(pasteKeyText(provider));
            done->finish();
            return;
        }
        begin();
        setStatusMessage(testingText());
        whenEnded(m_client.testConnection(provider, *key), this,
                  [this, done, provider, settingsPointer](const FutureOutcome<RewriteResult<QStringList>> &outcome) {
                      // A request that ended without an answer reads as no connection.
                      const RewriteResult<QStringList> result =
                          outcome.value.value_or(RewriteResult<QStringList>(RewriteClientError::httpStatus(0)));
                      if (result.isSuccess()) {
                          const QStringList models = result.value();
                          setAvailableModels(models);
                          // A model the user already chose is kept. With none chosen, an answer of
                          // [a, b] selects a, and an empty list selects the provider's suggested
                          // model.
                          if (settingsPointer && settingsPointer->rewriteModel().isEmpty())
                              settingsPointer->setRewriteModel(models.isEmpty() ? provider.suggestedModel()
                                                                                : models.first());
                          setStatusMessage(connectedText());
                      } else {
                          // A failed test empties the list, so models from an earlier successful
                          // test are not offered any longer.
                          setAvailableModels({});
                          setStatusMessage(result.error().message());
                      }
                      // Comes after the results and the status, so whoever reacts to the busy flag
                      // or the future finds the outcome already in the properties.
                      end();
                      done->finish();
                  });
    };

    const QString pasted = TextScan::trimmed(pastedKey);
    // Input that trims to nothing counts as not pasted and falls back to the stored key. A pasted
    // key starts the test before this function returns, whereas a stored one starts it only when
    // the load has ended.
    if (!pasted.isEmpty()) {
        test(pasted);
    } else {
        loadKey(provider, test);
    }
    return done->future();
}

QFuture<void> RewriteSession::rewriteLastTranscript(const QString &transcript, AppSettings &settings)
{
    const Done done = startedPromise();
    // Checked before the key store is touched: with rewriting switched off no key is read, and an
    // earlier rewritten text stays as it is.
    if (!settings.rewriteEnabled()) {
        setStatusMessage(RewriteClientError(RewriteClientError::Kind::disabled).message());
        done->finish();
        return done->future();
    }
    // Everything the request depends on is taken now, as the user saw it.
    const RewriteProvider provider = settings.rewriteProvider();
    const QString model = settings.rewriteModel().isEmpty() ? provider.suggestedModel() : settings.rewriteModel();
    const QString instruction = settings.rewritePreset().instruction(settings.rewriteCustomInstruction());
    const QPointer<AppSettings> settingsPointer(&settings);

    const auto rewrite = [this, done, provider, model, instruction, settingsPointer,
                          transcript](const std::optional<QString> &key) {
        // An empty stored key is treated like a missing one, so no request goes out without a key.
        // The previous result is left in place here, unlike after a failed request.
        if (!key || key->isEmpty()) {
            setStatusMessage(RewriteClientError(RewriteClientError::Kind::missingKey).message());
            done->finish();
            return;
        }
        begin();
        setStatusMessage(rewritingText());
        // Shared by both failure paths below. It clears the text and usage of an earlier rewrite,
        // so the error message does not stand beside a result it does not belong to.
        const auto failed = [this, done](const RewriteClientError &error) {
            setRewrittenText(QString());
            setLastUsageSummary(QString());
            setStatusMessage(error.message());
            end();
            done->finish();
        };
        whenEnded(m_client.rewrite(transcript, provider, model, instruction, *key), this,
                  [this, done, provider, settingsPointer,
                   failed](const FutureOutcome<RewriteResult<RewriteOutput>> &outcome) {
                      if (!outcome.value)
                          return failed(RewriteClientError::httpStatus(0));
                      const RewriteResult<RewriteOutput> &result = *outcome.value;
                      if (!result.isSuccess())
                          return failed(result.error());
                      const RewriteOutput &output = result.value();
                      setRewrittenText(output.text);
                      // If the settings are gone, only the running estimate is skipped; the text,
                      // usage and status are still published.
                      if (settingsPointer)
                          settingsPointer->recordRewriteEstimate(output.usage.estimatedUSD);
                      // Billed by the provider the request went to, whatever is
                      // selected by now.
                      setLastUsageSummary(output.usage.summary() + QStringLiteral(". ") + provider.billedByLabel()
                                          + QLatin1Char('.'));
                      setStatusMessage(readyText());
                      end();
                      done->finish();
                  });
    };

    loadKey(provider, rewrite);
    return done->future();
}
