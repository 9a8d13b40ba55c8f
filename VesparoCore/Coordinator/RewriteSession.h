#pragma once

#include "Writing/RewriteClient.h"
#include "Writing/RewriteKeyStore.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class AppSettings;

// The observable state of cloud rewriting that the windows show and drive:
// a connection test with a pasted or stored key (which fills the model list)
// and the rewrite of the last transcript, whose result is only shown beside
// the local text and never replaces it. Main thread only. Keys are loaded
// from the key store off the main thread for each operation and dropped
// afterwards; a pasted key is used, never saved. Texts that came from a
// provider are outside input: show them as plain text.
class RewriteSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(QString rewrittenText READ rewrittenText NOTIFY rewrittenTextChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(QString lastUsageSummary READ lastUsageSummary NOTIFY lastUsageSummaryChanged)
    Q_PROPERTY(QStringList availableModels READ availableModels WRITE setAvailableModels NOTIFY
                   availableModelsChanged)

public:
    // The one session of the application, on the shared client and key store
    // (kept by the open SharedObjectScope).
    static RewriteSession &shared();

    // Client and key store must outlive the session and its operations.
    RewriteSession(RewriteClient &client, RewriteKeyStore &keys, QObject *parent = nullptr);

    bool isRunning() const { return m_running > 0; }
    QString rewrittenText() const { return m_rewrittenText; }
    QString statusMessage() const { return m_statusMessage; }
    QString lastUsageSummary() const { return m_lastUsageSummary; }
    QStringList availableModels() const { return m_availableModels; }
    void setAvailableModels(const QStringList &models);

    // Shows a line of status (the outcome of saving or removing a key).
    void note(const QString &text);

    // Tests the settings' provider with the pasted key, or the stored one
    // when nothing was pasted. Reports through the properties only; the
    // future finishes once the outcome is published. The settings must
    // outlive the call's use of them (a destroyed one is skipped).
    QFuture<void> testConnection(AppSettings &settings, const QString &pastedKey);
    // Rewrites the transcript with the settings' provider, model and preset.
    QFuture<void> rewriteLastTranscript(const QString &transcript, AppSettings &settings);

    static QString testingText();
    static QString connectedText();
    static QString rewritingText();
    static QString readyText();
    // "Paste a key for <provider> first."
    static QString pasteKeyText(const RewriteProvider &provider);

signals:
    void isRunningChanged(bool value);
    void rewrittenTextChanged(const QString &value);
    void statusMessageChanged(const QString &value);
    void lastUsageSummaryChanged(const QString &value);
    void availableModelsChanged(const QStringList &value);

private:
    void setRewrittenText(const QString &value);
    void setStatusMessage(const QString &value);
    void setLastUsageSummary(const QString &value);
    void begin();
    void end();
    // Reads the provider's key off the main thread and hands it to `use` here;
    // a key store that failed to answer counts as no key.
    void loadKey(const RewriteProvider &provider, std::function<void(const std::optional<QString> &)> use);

    RewriteClient &m_client;
    RewriteKeyStore &m_keys;
    // Operations in flight: they may overlap, and the session is busy until
    // the last one has published its outcome.
    int m_running = 0;
    QString m_rewrittenText;
    QString m_statusMessage;
    QString m_lastUsageSummary;
    QStringList m_availableModels;
};
