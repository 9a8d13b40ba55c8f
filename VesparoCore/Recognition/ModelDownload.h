#pragma once

#include "ModelCatalogEntry.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

// One model file transfer: streamed into a private temporary file in the
// models folder, hashed on the way, verified (against the expected digest,
// or, without one, by the model-file header check the speech worker makes),
// then renamed over the final name in one step, so a working model is never
// removed before its replacement is complete and checked. Temporaries that an
// interrupted download left in the folder are removed when the next starts.
class ModelDownload : public QObject {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(double)> onProgress;
        std::function<void()> onFinish;
        std::function<void(const QString &)> onError;
    };

    // A transfer that receives nothing for this long fails.
    static constexpr std::chrono::milliseconds defaultStallTimeout{30000};

    ModelDownload(QNetworkAccessManager &network, const QUrl &url, const QString &destination,
                  const ModelCatalogEntry &entry, Callbacks callbacks, QObject *parent = nullptr);
    ~ModelDownload() override;

    void setStallTimeout(std::chrono::milliseconds timeout) { m_stallTimeout = timeout; }
    void start();

    // What the entry is, for messages: "speech model" or "voice detection model".
    static QString kindOf(const ModelCatalogEntry &entry);
    static inline const QString speechModelKind = QStringLiteral("speech model");

    // The message of an HTTP status outside 200...299 (0: no HTTP reply).
    static QString httpFailureMessage(int code, const QString &kind = speechModelKind);
    static QString digestMismatchMessage(const QString &filename);
    static QString notAModelMessage(const QString &filename, const QString &kind = speechModelKind);
    static QString stalledMessage(std::chrono::milliseconds timeout, const QString &kind = speechModelKind);
    // Whether the file's header is that of the entry's kind of model ("vad"
    // or speech), as the speech worker checks before loading it.
    static bool hasModelHeader(const QString &path, const ModelCatalogEntry &entry);

private:
    void onReadyRead();
    void onProgress(qint64 received, qint64 total);
    void onFinished();
    void onStalled();
    void complete(const std::optional<QString> &error);
    void discardTemporary();
    int httpStatus() const;

    QNetworkAccessManager &m_network;
    const QUrl m_url;
    const QString m_destination;
    const ModelCatalogEntry m_entry;
    Callbacks m_callbacks;
    QPointer<QNetworkReply> m_reply;
    // The open temporary file; its lock keeps cleanups away while it is open.
    std::unique_ptr<QFile> m_file;
    QString m_temporaryPath;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
    qint64 m_received = 0;
    bool m_writeFailed = false;
    QString m_writeError;
    bool m_didFinish = false;
    std::chrono::milliseconds m_stallTimeout = defaultStallTimeout;
    // Restarted by every byte that arrives.
    QTimer m_stallTimer;
    bool m_stalled = false;
};
