#include "Platform/Insertion/SystemClipboard.h"

#include "Platform/Insertion/X11ClipboardReader.h"

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

namespace {

// Formats Qt makes up for itself; offering them back would confuse its own
// conversions.
bool isQtInternal(const QString &format)
{
    return format.startsWith(QLatin1String("application/x-qt-"));
}

} // namespace

SystemClipboard::SystemClipboard(std::function<void(int)> wait, QObject *parent)
    : QObject(parent), m_wait(std::move(wait))
{
    if (!m_wait) {
        m_wait = [](int ms) {
            QEventLoop loop;
            QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
            loop.exec();
        };
    }
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ++m_changes; });
}

SystemClipboard::~SystemClipboard() = default;

ClipboardBackup SystemClipboard::backup()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->ownsClipboard() && QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (!m_readerOpened) {
            m_readerOpened = true;
            m_reader = X11ClipboardReader::open({}, m_wait);
        }
        if (m_reader)
            return m_reader->read();
    }
    ClipboardBackup backup;
    const QMimeData *data = clipboard->mimeData(QClipboard::Clipboard);
    if (!data)
        return backup;
    const QStringList formats = data->formats();
    for (const QString &format : formats) {
        if (isQtInternal(format))
            continue;
        const QByteArray bytes = data->data(format);
        // A format whose data cannot be read is left out.
        if (!bytes.isNull())
            backup.formats.append({format, bytes});
    }
    return backup;
}

void SystemClipboard::restore(const ClipboardBackup &backup)
{
    auto *data = new QMimeData;
    for (const auto &[format, bytes] : backup.formats)
        data->setData(format, bytes);
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void SystemClipboard::setText(const QString &text)
{
    // One item of plain text replaces every earlier format.
    auto *data = new QMimeData;
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void SystemClipboard::setPrimaryText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection())
        clipboard->setText(text, QClipboard::Selection);
}

std::optional<QString> SystemClipboard::text() const
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}
