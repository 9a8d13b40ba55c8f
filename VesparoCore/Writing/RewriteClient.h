#pragma once

#include "Writing/RewriteClientError.h"
#include "Writing/RewriteProvider.h"
#include "Writing/RewriteRequest.h"
#include "Writing/RewriteUsage.h"

#include <QFuture>
#include <QObject>
#include <QStringList>

#include <memory>

class RewriteTransport;

// The rewritten text and what it cost.
struct RewriteOutput {
    QString text;
    RewriteUsage usage;

    bool operator==(const RewriteOutput &) const = default;
};

// The only code that talks to a cloud rewrite provider: builds each
// provider's requests, refuses any destination other than the provider's own
// API host (when building and again when sending), sends them over the
// transport and reads the answers. Keeps neither key nor transcript.
// Operations are called on the thread that made the client; their futures
// end there, from its event loop, and never fail otherwise than with a
// RewriteClientError.
class RewriteClient {
public:
    // The client of the application, on the shared transport (kept by the
    // open SharedObjectScope).
    static RewriteClient &shared();

    // The transport must outlive the client and its requests.
    explicit RewriteClient(RewriteTransport &transport);
    ~RewriteClient();
    RewriteClient(const RewriteClient &) = delete;
    RewriteClient &operator=(const RewriteClient &) = delete;

    // The model ids the key may use (never empty on success).
    QFuture<RewriteResult<QStringList>> testConnection(const RewriteProvider &provider, const QString &apiKey) const;
    // Transcript, key and model are trimmed; a blank model is the provider's
    // suggested one. The instruction is sent unchanged.
    QFuture<RewriteResult<RewriteOutput>> rewrite(const QString &transcript, const RewriteProvider &provider,
                                                  const QString &model, const QString &instruction,
                                                  const QString &apiKey) const;

    // Pure request builders (the key is used as given). Refused destinations,
    // and a Google model id that cannot be encoded, give blockedDestination.
    static RewriteResult<RewriteRequest> modelListRequest(const RewriteProvider &provider, const QString &apiKey);
    static RewriteResult<RewriteRequest> rewriteRequest(const RewriteProvider &provider, const QString &model,
                                                        const QString &instruction, const QString &transcript,
                                                        const QString &apiKey);
    // The destination check: https, the provider's own API host (and nothing
    // naming our own services), no "key=" in the query.
    static bool validate(const QUrl &url, const RewriteProvider &provider);
    // The provider a fixed request address belongs to.
    static RewriteProvider providerForPinnedURL(const QString &urlText);

    // Answer readers. The model list never fails: anything unreadable gives
    // the suggested model alone.
    static QStringList parseModelIDs(const RewriteProvider &provider, const QByteArray &data);
    // A provider's error message comes back with every copy of the trimmed
    // key replaced by "[redacted]".
    static RewriteResult<RewriteOutput> parseRewrite(const RewriteProvider &provider, const QByteArray &data,
                                                     const QString &apiKey);

    static constexpr int maximumModelCount = 40;

private:
    RewriteTransport &m_transport;
    // Where the transport's answers are read.
    std::unique_ptr<QObject> m_replies;
};
