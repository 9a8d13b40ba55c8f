/*
 * Plays a provider's HTTP side for the rewrite tests and supplies the helpers that keep the event
 * loop going while a test waits. handle() collects the bytes of a connection until a request is
 * complete, stores it in `received` and answers from `reply` as it stands at that moment, so
 * `reply` must be set before the request arrives. The server has no thread of its own: it makes
 * progress while waitFor() or spinEventLoop() runs.
 */
#pragma once

#include "Writing/RewriteTransport.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// A provider's HTTP side on 127.0.0.1, run on the test's own event loop:
// records every request it reads whole and answers each with `reply`.
class RewriteTestServer {
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        // false: no Content-Length, the body ends when the connection closes.
        bool sendLength = true;
        // Never answers (the connection stays open).
        bool stall = false;
    };

    struct Received {
        QByteArray method;
        QByteArray target; // path and query, as sent
        QMap<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
    };

    RewriteTestServer()
    {
        // Port 0 lets the system pick a free port, which port() then reports, so test runs side by
        // side do not collide.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // Counted on connecting, before any request is read, so it can be ahead of
                // `received`.
                ++connections;
                handle(socket);
            }
        });
    }

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }

    Reply reply;
    QList<Received> received;
    int connections = 0;

private:
    void handle(QTcpSocket *socket)
    {
        // One buffer per connection, kept alive by the lambda that fills it.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
            // readyRead can deliver any piece of the request; until the blank line after the
            // headers is in, there is nothing to parse.
            if (headEnd < 0)
                return;
            Received request;
            const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
            // Splitting at '\n' leaves a '\r' on each line, which trimmed() takes off.
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            request.method = requestLine.value(0);
            request.target = requestLine.value(1);
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon < 0)
                    continue;
                const QByteArray name = lines[i].left(colon).trimmed().toLower();
                // A header sent twice keeps its last value.
                request.headers.insert(name, lines[i].mid(colon + 1).trimmed());
                if (name == "content-length")
                    length = lines[i].mid(colon + 1).trimmed().toLongLong();
            }
            // The 4 is the length of the blank-line marker. With headEnd at 100 and a length of
            // 20, nothing happens until 124 bytes are there.
            if (buffer->size() < headEnd + 4 + length)
                return;
            request.body = buffer->mid(headEnd + 4, length);
            // Emptied so that later bytes on this connection do not record the same request again.
            buffer->clear();
            // Stored before the stall check, so a test can see a request that gets no answer.
            received.append(request);
            if (reply.stall)
                return;
            QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Reply\r\n";
            for (const auto &[name, value] : reply.headers)
                head += name + ": " + value + "\r\n";
            if (reply.sendLength)
                head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
            head += "Content-Type: application/json\r\nConnection: close\r\n\r\n";
            socket->write(head);
            socket->write(reply.body);
            // Closes after the pending bytes are written; a reply without a length needs this
            // close to mark its end.
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
};

// The only way to a transport whose requests reach a test server.
struct RewriteTransportTesting {
    static std::unique_ptr<RewriteTransport>
    loopback(quint16 port, std::optional<std::chrono::milliseconds> transferTimeout = std::nullopt)
    {
        return RewriteTransport::withLoopbackOrigin(port, transferTimeout);
    }
};

// Runs the event loop until the future finished (at most `timeoutMs`).
template <typename T>
bool waitFor(const QFuture<T> &future, int timeoutMs = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < timeoutMs) {
        // Returns early when no events are waiting; the short sleep below keeps the loop from
        // using a full core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    // False means that the time ran out; the operation itself is not cancelled.
    return future.isFinished();
}

// Runs the event loop for a while (to show that nothing arrives).
inline void spinEventLoop(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}
