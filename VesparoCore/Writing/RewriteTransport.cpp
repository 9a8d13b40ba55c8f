/*
 * Sends prepared requests over HTTP from a thread of its own and settles a future for each with
 * the status and body. send() queues the request to the worker, whose start() checks the address
 * again, hands it to Qt and follows the reply through three signals: headers, data and end. An
 * Exchange shared by those handlers collects the body and settles the promise once, whichever
 * handler gets there first. Only the worker's thread touches the network objects, so teardown has
 * to run there as well before the thread stops.
 */
#include "Writing/RewriteTransport.h"

#include "Common/SharedObjectScope.h"

#include "Writing/RewriteClient.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QSslConfiguration>

namespace {

// A cookie jar that keeps nothing, should anything ever offer it a cookie.
class NoRewriteCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;

    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
    bool insertCookie(const QNetworkCookie &) override { return false; }
    bool updateCookie(const QNetworkCookie &) override { return false; }
};

using Outcome = RewriteResult<RewriteHttpReply>;

bool isSuccessStatus(int status)
{
    return status >= 200 && status <= 299;
}

// One request in flight; finishes its promise exactly once.
struct Exchange {
    std::shared_ptr<QPromise<Outcome>> promise;
    QByteArray body;
    bool done = false;

    void complete(const Outcome &outcome)
    {
        if (done)
            return;
        done = true;
        body.clear();
        promise->addResult(outcome);
        promise->finish();
    }
};

int statusOf(const QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : 0;
}

} // namespace

// Lives on the transport's thread; everything in it runs there.
class RewriteTransportWorker : public QObject {
public:
    RewriteTransportWorker(std::optional<quint16> loopbackPort,
                           std::optional<std::chrono::milliseconds> transferTimeout)
        : m_loopbackPort(loopbackPort), m_transferTimeout(transferTimeout)
    {
    }

    void start(const RewriteRequest &request, const std::shared_ptr<QPromise<Outcome>> &promise)
    {
        // Held by the three handlers below, so it lives until the reply and its connections are
        // gone.
        auto exchange = std::make_shared<Exchange>();
        exchange->promise = promise;
        // Checked again right before sending: nothing else stands between
        // a request and the network.
        if (!RewriteClient::validate(request.url, request.provider))
            return exchange->complete(RewriteClientError(RewriteClientError::Kind::blockedDestination));

        // A loopback port replaces scheme, host and port only after the check above, which has to
        // see the provider's own address; path, query and headers stay as built.
        QUrl target = request.url;
        if (m_loopbackPort) {
            target.setScheme(QStringLiteral("http"));
            target.setHost(QStringLiteral("127.0.0.1"));
            target.setPort(*m_loopbackPort);
        }
        QNetworkRequest networkRequest(target);
        for (const auto &[name, value] : request.headers)
            networkRequest.setRawHeader(name, value);
        // These settings keep requests apart: no answer is taken from or put in a cache, and no
        // cookies or remembered logins are added.
        networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        networkRequest.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        // If Qt followed a redirect, the request's headers, key included, could go to an address
        // validate() never saw. Left alone, a 302 arrives as a plain status and ends as a refused
        // request.
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        networkRequest.setSslConfiguration(tls);
        // The worker's own limit, when set, wins over the request's. Qt reads 0 as no limit.
        networkRequest.setTransferTimeout(int(m_transferTimeout.value_or(request.transferTimeout).count()));

        QNetworkAccessManager &network = manager();
        QNetworkReply *reply = request.method == "GET"
            ? network.get(networkRequest)
            : network.sendCustomRequest(networkRequest, request.method, request.body);

        // The status decides before any byte of the body is read: the body of
        // a refused or redirected request is dropped unread.
        connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, exchange] {
            const int status = statusOf(reply);
            if (status != 0 && !isSuccessStatus(status)) {
                // The reply is left to end by itself (its body skipped):
                // Qt still reports such a status as an error of its own, and
                // an abort in between makes that a second error.
                exchange->complete(RewriteHttpReply{status, {}});
                return;
            }
            // An early way out when the length is announced; an answer without one is caught by
            // the count in readyRead.
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > RewriteTransport::maximumBodySize) {
                // Completed before the abort, which raises finished at once: in the other order
                // that handler would settle the exchange first, as HTTP 0.
                exchange->complete(RewriteClientError(RewriteClientError::Kind::invalidResponse));
                reply->abort();
            }
        });
        connect(reply, &QNetworkReply::readyRead, reply, [reply, exchange] {
            if (exchange->done) {
                reply->skip(reply->bytesAvailable()); // unread, and not kept
                return;
            }
            // Asks for one byte more than the limit leaves room for, which tells a full body from
            // one too long. With a limit of 10 and 7 bytes held it would read up to 4, and an 11th
            // byte means refusal.
            exchange->body += reply->read(RewriteTransport::maximumBodySize + 1 - exchange->body.size());
            if (exchange->body.size() > RewriteTransport::maximumBodySize) {
                exchange->complete(RewriteClientError(RewriteClientError::Kind::invalidResponse));
                reply->abort();
            }
        });
        connect(reply, &QNetworkReply::finished, reply, [reply, exchange] {
            reply->deleteLater();
            if (exchange->done)
                return;
            // An aborted reply is already closed and cannot be read.
            if (reply->isOpen())
                exchange->body += reply->read(RewriteTransport::maximumBodySize + 1 - exchange->body.size());
            if (exchange->body.size() > RewriteTransport::maximumBodySize)
                return exchange->complete(RewriteClientError(RewriteClientError::Kind::invalidResponse));
            const int status = statusOf(reply);
            if (status != 0 && !isSuccessStatus(status))
                return exchange->complete(RewriteHttpReply{status, {}});
            // No connection, a timeout, a cancellation, a broken transfer:
            // the system's error itself is not passed on.
            if (reply->error() != QNetworkReply::NoError || status == 0)
                return exchange->complete(RewriteHttpReply{0, {}});
            // Needs a status in 200...299 and no transfer error, so a body cut short by a failure
            // is not passed off as complete.
            exchange->complete(RewriteHttpReply{status, exchange->body});
        });
    }

    // Ends every request in flight (as HTTP 0).
    void abortAll()
    {
        if (!m_network)
            return;
        // Replies are children of their manager. An abort raises finished, whose handler completes
        // the exchange and only schedules the deletion, so the list stays valid.
        for (QNetworkReply *reply : m_network->findChildren<QNetworkReply *>())
            reply->abort();
    }

private:
    QNetworkAccessManager &manager()
    {
        // Made at the first request, so on the worker's thread, where Qt requires it to be used.
        if (!m_network) {
            m_network = new QNetworkAccessManager(this);
            m_network->setCookieJar(new NoRewriteCookieJar(m_network));
            m_network->setCache(nullptr);
            m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
            m_network->setStrictTransportSecurityEnabled(false);
        }
        return *m_network;
    }

    const std::optional<quint16> m_loopbackPort;
    const std::optional<std::chrono::milliseconds> m_transferTimeout;
    QNetworkAccessManager *m_network = nullptr;
};

RewriteTransport &RewriteTransport::shared()
{
    // Its end aborts a request still in flight.
    return SharedObjectScope::instance<RewriteTransport>(
        [] { return std::unique_ptr<RewriteTransport>(new RewriteTransport(std::nullopt)); });
}

std::unique_ptr<RewriteTransport>
RewriteTransport::withLoopbackOrigin(quint16 port, std::optional<std::chrono::milliseconds> transferTimeout)
{
    return std::unique_ptr<RewriteTransport>(new RewriteTransport(LoopbackOrigin{port, transferTimeout}));
}

RewriteTransport::RewriteTransport(std::optional<LoopbackOrigin> loopback)
{
    // Has no parent, since moveToThread() refuses an object with one; the destructor deletes it.
    m_worker = new RewriteTransportWorker(loopback ? std::optional<quint16>(loopback->port) : std::nullopt,
                                          loopback ? loopback->transferTimeout : std::nullopt);
    m_thread.setObjectName(QStringLiteral("Quilvo rewrite network"));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

// Blocks until the worker is deleted on its own thread, together with the manager and replies it
// owns. Requests queued earlier start first and are then aborted. Run on the worker's thread
// itself, this wait would never end.
RewriteTransport::~RewriteTransport()
{
    RewriteTransportWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker,
        [worker] {
            worker->abortAll();
            delete worker;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QFuture<RewriteResult<RewriteHttpReply>> RewriteTransport::send(const RewriteRequest &request)
{
    auto promise = std::make_shared<QPromise<Outcome>>();
    QFuture<Outcome> future = promise->future();
    promise->start();
    // The request is copied into the call, so the caller's may go at once.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, request, promise] { worker->start(request, promise); }, Qt::QueuedConnection);
    return future;
}
