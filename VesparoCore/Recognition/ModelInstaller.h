#pragma once

#include "ModelCatalogEntry.h"
#include "ModelManager.h"
#include "SpeechModelSelection.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

class ModelDownload;

// Makes sure the chosen speech model file and the voice-detection model file
// are on disk, downloading missing ones one after the other from the model
// host. Lives on the main thread and publishes its state for the views.
class ModelInstaller : public QObject {
    Q_OBJECT
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(QString errorText READ errorTextOrEmpty NOTIFY errorTextChanged)

public:
    enum class Phase { idle, downloading, ready, failed };
    Q_ENUM(Phase)

    // The base address under which every model file is fetched by its name.
    // "QUILVO_MODEL_HOST" in the environment replaces it (for every file).
    static QUrl defaultModelHost();
    // The built-in host of the voice-detection file: the speech models'
    // repository does not carry it, so the default host alone would answer 404.
    static QUrl defaultVadModelHost();
    static inline const QString starterModelFileName = QStringLiteral("ggml-small-q5_1.bin");
    static inline const QString largeModelFileName = QStringLiteral("ggml-large-v3-turbo-q5_0.bin");

    explicit ModelInstaller(SpeechModelSelection &settings, QObject *parent = nullptr);
    ~ModelInstaller() override;

    // Starts an install run on the next turn of the event loop, unless one is
    // under way.
    void startIfNeeded();
    // Starts a new run after a failure (or when none is under way). While a
    // run is under way it changes nothing: that run's transfer goes on, and
    // a second one of the same file would race it to the same name. A
    // stalled transfer fails by itself (setStallTimeout), so Retry is offered.
    void retry();
    // Downloads `filename` (the selected speech model's or the voice
    // detection model's file) again although it is there: it does not load.
    // The new file replaces it once complete. Starts a run unless one is
    // under way; the request ends with the run that takes it up (or, while
    // one is under way, with that one).
    void redownload(const QString &filename);
    // How long a transfer may receive nothing before it fails.
    void setStallTimeout(std::chrono::milliseconds timeout) { m_stallTimeout = timeout; }

    Phase phase() const { return m_phase; }
    double progress() const { return m_progress; }
    QString statusText() const { return m_statusText; }
    std::optional<QString> errorText() const { return m_errorText; }
    QString errorTextOrEmpty() const { return m_errorText.value_or(QString()); }
    bool isRunning() const { return m_runId != 0; }

    ModelManager &manager() { return m_manager; }
    QUrl modelHost() const { return m_modelHost; }
    QUrl vadModelHost() const { return m_vadModelHost; }
    // One base for every file, the voice-detection file included.
    void setModelHost(const QUrl &baseAddress)
    {
        m_modelHost = baseAddress;
        m_vadModelHost = baseAddress;
    }

    // "Downloading <label> — <n>%" pieces.
    static QString percentLabel(double fraction);
    static QString label(const ModelCatalogEntry &entry);

signals:
    void phaseChanged();
    void progressChanged();
    void statusTextChanged();
    void errorTextChanged();

private:
    friend class ModelDownload;

    void installRequiredModels(quint64 runId);
    void downloadNext(quint64 runId);
    void finishRun(quint64 runId);
    // `kind` names what could not be downloaded ("speech model" unless the
    // voice detection model failed).
    void failRun(quint64 runId, const QString &message, const QString &kind);
    bool resolvedStarterPreferable() const;
    QList<ModelCatalogEntry> filesStillNeeded();
    bool isAvailable(const ModelCatalogEntry &entry) const;
    bool isPresentInSupport(const QString &filename) const;
    static bool fileHasContent(const QString &path);
    std::optional<QUrl> downloadUrl(const ModelCatalogEntry &entry) const;

    void setPhase(Phase phase);
    void setProgress(double progress);
    void setStatusText(const QString &text);
    void setErrorText(const std::optional<QString> &text);

    SpeechModelSelection &m_settings;
    ModelManager m_manager;
    QNetworkAccessManager m_network;
    QUrl m_modelHost;
    QUrl m_vadModelHost;
    std::chrono::milliseconds m_stallTimeout;

    Phase m_phase = Phase::idle;
    double m_progress = 0;
    QString m_statusText;
    std::optional<QString> m_errorText;

    // The current run; 0 when none. Older runs finish their transfer but no
    // longer publish anything.
    quint64 m_runId = 0;
    quint64 m_lastRunId = 0;
    QList<ModelCatalogEntry> m_needed;
    // Files to fetch again although present (redownload), until the run ends.
    QStringList m_replacing;
    int m_nextIndex = 0;
};
