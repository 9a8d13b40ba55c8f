#pragma once

#include "Writing/RewriteClientError.h"
#include "Writing/RewriteRequest.h"

#include <QFuture>
#include <QThread>

#include <chrono>
#include <memory>
#include <optional>

class RewriteTransportWorker;

// Sends rewrite requests over one private HTTP session: one network access
// manager, created on first use on a thread of the transport's own, with no
// cookies (none loaded, none saved), no cache, redirects not followed (a 3xx
// is the answer's status), TLS checks on and each request's transfer timeout.
// Every request passes the destination check again right before it goes out;
// a refused one is never sent. The body of an answer is read only for a
// status in 200...299 and only up to `maximumBodySize`; a larger one is
// aborted as an unusable response. `send` may be called from any thread;
// the future finishes on the transport's thread.
class RewriteTransport {
public:
    static constexpr qint64 maximumBodySize = 16 * 1024 * 1024;

    // The transport of the application (kept by the open SharedObjectScope).
    static RewriteTransport &shared();

    // Requests still in flight end as HTTP 0.
    ~RewriteTransport();
    RewriteTransport(const RewriteTransport &) = delete;
    RewriteTransport &operator=(const RewriteTransport &) = delete;

    // Blocked destination, unusable (oversized) response, or the reply with
    // its status.
    QFuture<RewriteResult<RewriteHttpReply>> send(const RewriteRequest &request);

private:
    // Defined by the tests alone: the program has no way to build a
    // transport that leaves the providers' hosts.
    friend struct RewriteTransportTesting;

    // For tests of the providers' wire format: after the destination check
    // passed, each request goes to plain HTTP on 127.0.0.1 at `port` instead
    // (scheme, host and port replaced; path and query kept). A transfer
    // timeout given here replaces the requests' own. There is no setting or
    // environment variable for it.
    static std::unique_ptr<RewriteTransport>
    withLoopbackOrigin(quint16 port, std::optional<std::chrono::milliseconds> transferTimeout = std::nullopt);

    struct LoopbackOrigin {
        quint16 port;
        std::optional<std::chrono::milliseconds> transferTimeout;
    };
    explicit RewriteTransport(std::optional<LoopbackOrigin> loopback);

    QThread m_thread;
    RewriteTransportWorker *m_worker = nullptr;
};
