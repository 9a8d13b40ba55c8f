#include "Platform/Wayland/WaylandClipboard.h"

#include "Platform/Wayland/WaylandSeatConnection.h"

#include <QElapsedTimer>

namespace {

constexpr int kWaitSliceMs = 2;
// The connection's first exchange with the compositor.
constexpr int kReadyWaitMs = 500;
// What one backup may take and hold: an owner that is slow, frozen or offers
// too much loses the formats it did not give in time, never the take.
constexpr int kBackupTimeoutMs = 500;
constexpr qint64 kBackupFormatBytes = 16 * 1024 * 1024;
constexpr qint64 kBackupTotalBytes = 32 * 1024 * 1024;
constexpr int kReadTextTimeoutMs = 300;
constexpr qint64 kReadTextBytes = 4 * 1024 * 1024;
// The compositor's answer to our offer.
constexpr int kOfferWaitMs = 300;

// Text formats in the order a reader of the text prefers them.
const char *const kTextFormats[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT"};

// Names that describe the selection rather than hold its data (X11's, as a
// bridge may pass them on), and formats Qt makes up for itself.
bool isBookkeeping(const QString &format)
{
    static const QStringList names = {QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"),
                                      QStringLiteral("TIMESTAMP"), QStringLiteral("SAVE_TARGETS"),
                                      QStringLiteral("DELETE"), QStringLiteral("INCR")};
    return names.contains(format) || format.startsWith(QLatin1String("application/x-qt-"));
}

// One image format is enough to give a picture back, and images are large.
QStringList withOneImageFormat(const QStringList &formats)
{
    const QString png = QStringLiteral("image/png");
    QString kept = formats.contains(png) ? png : QString();
    QStringList result;
    for (const QString &format : formats) {
        if (!format.startsWith(QLatin1String("image/"))) {
            result.append(format);
            continue;
        }
        if (kept.isEmpty())
            kept = format;
        if (format == kept)
            result.append(format);
    }
    return result;
}

} // namespace

WaylandClipboard::WaylandClipboard(WaylandSeatConnection &connection, std::function<void(int)> wait)
    : m_connection(connection), m_wait(std::move(wait))
{
}

bool WaylandClipboard::waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() >= timeoutMs)
            return false;
        m_wait(kWaitSliceMs);
    }
    return true;
}

bool WaylandClipboard::isAvailable()
{
    if (!m_connection.isReady())
        waitUntil([this] { return m_connection.isReady(); }, kReadyWaitMs);
    return m_connection.hasDataControl();
}

ClipboardBackup WaylandClipboard::backup()
{
    ClipboardBackup backup;
    if (!isAvailable())
        return backup;
    QStringList formats;
    for (const QString &format : withOneImageFormat(m_connection.selectionFormats())) {
        if (!isBookkeeping(format) && !formats.contains(format))
            formats.append(format);
    }
    // Asked all at once, so the whole backup takes one bound, not one per format.
    QList<std::shared_ptr<WaylandSeatConnection::Transfer>> transfers;
    for (const QString &format : formats)
        transfers.append(m_connection.read(format, kBackupFormatBytes, kBackupTimeoutMs));
    waitUntil(
        [&] {
            return std::all_of(transfers.cbegin(), transfers.cend(),
                               [](const auto &transfer) { return transfer->done.load(); });
        },
        kBackupTimeoutMs + 50);
    qint64 total = 0;
    for (qsizetype i = 0; i < formats.size(); ++i) {
        const auto &transfer = transfers.at(i);
        // A format whose data did not arrive in full is left out.
        if (!transfer->done.load() || !transfer->ok)
            continue;
        total += transfer->data.size();
        if (total > kBackupTotalBytes)
            break;
        backup.formats.append({formats.at(i), transfer->data});
    }
    return backup;
}

void WaylandClipboard::offer(const QList<QPair<QString, QByteArray>> &formats)
{
    if (!isAvailable())
        return;
    const auto confirmed = m_connection.offer(formats);
    // Until the compositor answers, the change count would still move on
    // for our own change.
    waitUntil([&] { return confirmed->load(); }, kOfferWaitMs);
}

void WaylandClipboard::restore(const ClipboardBackup &backup)
{
    if (!backup.isEmpty())
        offer(backup.formats);
}

void WaylandClipboard::setText(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    QList<QPair<QString, QByteArray>> formats;
    for (const char *format : kTextFormats)
        formats.append({QString::fromLatin1(format), bytes});
    offer(formats);
}

std::optional<QString> WaylandClipboard::readText()
{
    if (!isAvailable())
        return std::nullopt;
    const QStringList offered = m_connection.selectionFormats();
    for (const char *name : kTextFormats) {
        const QString format = QString::fromLatin1(name);
        if (!offered.contains(format))
            continue;
        const auto transfer = m_connection.read(format, kReadTextBytes, kReadTextTimeoutMs);
        waitUntil([&] { return transfer->done.load(); }, kReadTextTimeoutMs + 50);
        if (!transfer->done.load() || !transfer->ok)
            return std::nullopt;
        return QString::fromUtf8(transfer->data);
    }
    return std::nullopt;
}

quint64 WaylandClipboard::changeCount() const
{
    return m_connection.selectionSerial();
}
