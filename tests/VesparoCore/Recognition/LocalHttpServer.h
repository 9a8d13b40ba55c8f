#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QMap>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// A small HTTP/1.1 server on 127.0.0.1 for download tests; it runs on the
// test's own event loop.
class LocalHttpServer {
public:
    struct Route {
        int status = 200;
        QByteArray body;
        // A Content-Length other than the body's size (a truncated transfer).
        std::optional<qint64> declaredLength;
        bool sendLength = true;
        // The reply waits this long, so a test can act while a transfer is in flight.
        int delayMs = 0;
        // Sent as the Location header (with a 3xx status).
        QString location;
        // Sends the headers, then nothing, and keeps the connection open.
        bool stallAfterHeaders = false;
    };

    LocalHttpServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                handle(socket);
        });
    }

    bool isListening() const { return m_server.isListening(); }
    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/models/").arg(m_server.serverPort())); }

    QMap<QString, Route> routes; // by file name below /models/
    QStringList requested;

private:
    void handle(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (!buffer->contains("\r\n\r\n"))
                return;
            const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
            buffer->clear();
            const QString path = requestLine.size() > 1 ? QString::fromUtf8(requestLine[1]) : QString();
            const QString name = path.section(QLatin1Char('/'), -1);
            requested.append(name);
            Route route = routes.value(name, Route{404, "Not Found", std::nullopt, true, 0, QString(), false});
            QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " Reply\r\n";
            if (route.sendLength)
                head += "Content-Length: " + QByteArray::number(route.declaredLength.value_or(route.body.size()))
                    + "\r\n";
            if (!route.location.isEmpty())
                head += "Location: " + route.location.toUtf8() + "\r\n";
            head += "Connection: close\r\n\r\n";
            const QPointer<QTcpSocket> target(socket);
            QTimer::singleShot(route.delayMs, socket, [target, head, route] {
                if (!target)
                    return;
                target->write(head);
                if (route.stallAfterHeaders)
                    return;
                target->write(route.body);
                target->disconnectFromHost();
            });
        });
    }

    QTcpServer m_server;
};

// Runs the event loop until the condition holds or the time is up.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return condition();
}
