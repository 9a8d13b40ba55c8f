#include "ModelDownload.h"

#include "ModelHeader.h"
#include "Platform/PrivateFiles.h"

#include <QFileInfo>
#include <QNetworkRequest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

ModelDownload::ModelDownload(QNetworkAccessManager &network, const QUrl &url, const QString &destination,
                             const ModelCatalogEntry &entry, Callbacks callbacks, QObject *parent)
    : QObject(parent), m_network(network), m_url(url), m_destination(destination), m_entry(entry),
      m_callbacks(std::move(callbacks))
{
}

ModelDownload::~ModelDownload()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    discardTemporary();
}

QString ModelDownload::kindOf(const ModelCatalogEntry &entry)
{
    return entry.role == QLatin1String("vad") ? QStringLiteral("voice detection model") : speechModelKind;
}

QString ModelDownload::httpFailureMessage(int code, const QString &kind)
{
    return QStringLiteral("The %1 download failed (%2). Check your internet connection and try again.")
        .arg(kind)
        .arg(code);
}

QString ModelDownload::digestMismatchMessage(const QString &filename)
{
    return QStringLiteral("The downloaded file %1 did not match its expected SHA-256 checksum and was discarded. "
                          "Try the download again.")
        .arg(filename);
}

QString ModelDownload::notAModelMessage(const QString &filename, const QString &kind)
{
    return QStringLiteral("The downloaded file %1 is not a %2 file and was discarded. The network may "
                          "have returned a web page instead (a sign-in page of a public network, for example). "
                          "Try the download again.")
        .arg(filename, kind);
}

QString ModelDownload::stalledMessage(std::chrono::milliseconds timeout, const QString &kind)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    return QStringLiteral("The %1 download stopped: nothing arrived for %2 seconds. Check your internet "
                          "connection and try again.")
        .arg(kind)
        .arg(seconds);
}

bool ModelDownload::hasModelHeader(const QString &path, const ModelCatalogEntry &entry)
{
    const std::string nativePath = QFile::encodeName(path).toStdString();
    return entry.role == QLatin1String("vad") ? ModelHeader::isVadModel(nativePath)
                                              : ModelHeader::isSpeechModel(nativePath);
}

void ModelDownload::start()
{
    // A private temporary file beside the destination, so the final rename
    // stays on one file system.
    const QString folder = QFileInfo(m_destination).absolutePath();
    PrivateFiles::removeStaleTemporaries(folder);
    int fd = -1;
    const int error = PrivateFiles::createTemporary(folder, fd, m_temporaryPath);
    m_file = std::make_unique<QFile>();
    if (error != 0 || !m_file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        if (error == 0) {
            ::unlink(QFile::encodeName(m_temporaryPath).constData());
            ::close(fd);
        }
        m_temporaryPath.clear();
        m_file.reset();
        const QString message = QStringLiteral("Could not create a file in %1: %2")
                                    .arg(folder, PrivateFiles::errorText(error != 0 ? error : EIO));
        QMetaObject::invokeMethod(this, [this, message] { complete(message); }, Qt::QueuedConnection);
        return;
    }

    QNetworkRequest request(m_url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    m_reply = m_network.get(request);
    // Neither the network layer nor the server ends a connection that goes
    // quiet: without this the card would show the same percentage for ever
    // and never offer Retry.
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setInterval(m_stallTimeout);
    connect(&m_stallTimer, &QTimer::timeout, this, &ModelDownload::onStalled);
    m_stallTimer.start();
    connect(m_reply, &QNetworkReply::readyRead, this, &ModelDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &ModelDownload::onProgress);
    connect(m_reply, &QNetworkReply::finished, this, &ModelDownload::onFinished);
}

int ModelDownload::httpStatus() const
{
    const QVariant status = m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
    return status.isValid() ? status.toInt() : -1;
}

void ModelDownload::onStalled()
{
    if (!m_reply)
        return;
    m_stalled = true;
    m_reply->abort();
}

void ModelDownload::onReadyRead()
{
    const QByteArray bytes = m_reply->readAll();
    if (!bytes.isEmpty())
        m_stallTimer.start();
    const int status = httpStatus();
    // The body of an error reply is never a model.
    if (status >= 0 && (status < 200 || status > 299))
        return;
    if (m_writeFailed || bytes.isEmpty())
        return;
    if (m_file->write(bytes) != bytes.size()) {
        m_writeFailed = true;
        m_writeError = m_file->errorString();
        m_reply->abort();
        return;
    }
    m_hash.addData(bytes);
    m_received += bytes.size();
}

void ModelDownload::onProgress(qint64 received, qint64 total)
{
    const int status = httpStatus();
    if (status >= 0 && (status < 200 || status > 299))
        return;
    if (total <= 0 || !m_callbacks.onProgress)
        return;
    m_callbacks.onProgress(static_cast<double>(received) / static_cast<double>(total));
}

void ModelDownload::onFinished()
{
    if (!m_reply)
        return;
    onReadyRead();
    const int status = httpStatus();
    const QNetworkReply::NetworkError error = m_reply->error();
    const QString errorString = m_reply->errorString();
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    m_reply->deleteLater();
    m_reply = nullptr;
    m_stallTimer.stop();

    if (m_stalled)
        return complete(stalledMessage(m_stallTimeout, kindOf(m_entry)));
    if (m_writeFailed)
        return complete(m_writeError);
    if (status < 0)
        return complete(error != QNetworkReply::NoError ? errorString : httpFailureMessage(0, kindOf(m_entry)));
    if (status < 200 || status > 299)
        return complete(httpFailureMessage(status, kindOf(m_entry)));
    if (error != QNetworkReply::NoError)
        return complete(errorString);
    // A transfer that ended early is never installed, even when the
    // connection closed without an error.
    if (length.isValid() && length.toLongLong() != m_received)
        return complete(QStringLiteral("The %1 download was incomplete. Check your internet connection "
                                       "and try again.")
                            .arg(kindOf(m_entry)));

    const QString expected = m_entry.sha256.trimmed().toLower();
    if (!expected.isEmpty() && QString::fromLatin1(m_hash.result().toHex()) != expected)
        return complete(digestMismatchMessage(m_entry.filename));

    if (!m_file->flush() || ::fsync(m_file->handle()) != 0)
        return complete(m_file->errorString());
    // Without a digest, at least the kind of file is checked: a web page
    // answered with status 200 would otherwise be installed, never fetched
    // again, and fail every take.
    if (expected.isEmpty() && !hasModelHeader(m_temporaryPath, m_entry))
        return complete(notAModelMessage(m_entry.filename, kindOf(m_entry)));
    // rename() replaces the destination atomically: the old file stays
    // usable until the new one takes its place.
    const QByteArray from = QFile::encodeName(m_temporaryPath);
    const QByteArray to = QFile::encodeName(m_destination);
    if (std::rename(from.constData(), to.constData()) != 0)
        return complete(QStringLiteral("Could not move the downloaded file to %1: %2")
                            .arg(m_destination, PrivateFiles::errorText(errno)));
    m_temporaryPath.clear();
    m_file->close();
    m_file.reset();
    complete(std::nullopt);
}

void ModelDownload::discardTemporary()
{
    // Removed while still open (and locked), so no cleanup races the unlink.
    if (!m_temporaryPath.isEmpty())
        ::unlink(QFile::encodeName(m_temporaryPath).constData());
    m_temporaryPath.clear();
    m_file.reset();
}

void ModelDownload::complete(const std::optional<QString> &error)
{
    if (m_didFinish)
        return;
    m_didFinish = true;
    if (error) {
        // Whatever was not moved into place goes away with the temporary file.
        discardTemporary();
        if (m_callbacks.onError)
            m_callbacks.onError(*error);
    } else if (m_callbacks.onFinish) {
        m_callbacks.onFinish();
    }
    deleteLater();
}
