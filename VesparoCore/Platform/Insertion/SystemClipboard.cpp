#include "Platform/Insertion/SystemClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

// Formats Qt makes up for itself; offering them back would confuse its own
// conversions.
bool isQtInternal(const QString &format)
{
    return format.startsWith(QLatin1String("application/x-qt-"));
}

} // namespace

SystemClipboard::SystemClipboard(QObject *parent) : QObject(parent)
{
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { ++m_changes; });
}

ClipboardBackup SystemClipboard::backup() const
{
    ClipboardBackup backup;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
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
