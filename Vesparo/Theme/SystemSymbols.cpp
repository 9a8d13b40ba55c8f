#include "SystemSymbols.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

void ensureThemeResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(Theme);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {

struct SymbolEntry {
    const char *symbol;
    const char *themeName; // null: our drawing only
};

// The symbols these pages use. Theme names are the monochrome variants.
constexpr SymbolEntry symbolTable[] = {
    {"mic.fill", "audio-input-microphone-symbolic"},
    {"ellipsis.circle", "view-more-horizontal-symbolic"},
    {"checkmark", "object-select-symbolic"},
    {"sparkles", nullptr},
    {"moon.stars.fill", "weather-clear-night-symbolic"},
    {"sun.max.fill", "weather-clear-symbolic"},
    {"circle.lefthalf.filled", nullptr},
    {"checkmark.circle.fill", "emblem-ok-symbolic"},
    {"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    // The notes and insights pages.
    {"plus", "list-add-symbolic"},
    {"note.text", nullptr},
    {"pin", nullptr},
    {"pin.fill", nullptr},
    {"trash", "user-trash-symbolic"},
    {"stop.fill", "media-playback-stop-symbolic"},
    {"ellipsis", "view-more-horizontal-symbolic"},
    {"magnifyingglass", "edit-find-symbolic"},
    {"checkmark.circle", nullptr},
    {"textformat.size", nullptr},
    {"timer", nullptr},
    {"lock.shield.fill", nullptr},
    {"chart.xyaxis.line", nullptr},
    {"flame.fill", nullptr},
    {"calendar", "x-office-calendar-symbolic"},
    {"bolt.fill", nullptr},
    {"trophy.fill", nullptr},
};

const SymbolEntry *entryFor(const QString &symbol)
{
    for (const SymbolEntry &entry : symbolTable) {
        if (symbol == QLatin1String(entry.symbol))
            return &entry;
    }
    return nullptr;
}

bool hasCoverage(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] != 0)
                return true;
        }
    }
    return false;
}

QImage emptyMask(const QSize &pixels)
{
    QImage mask(pixels, QImage::Format_Alpha8);
    mask.fill(0);
    return mask;
}

QImage drawnCoverage(const QString &symbol, const QSize &pixels)
{
    ensureThemeResources();
    QSvgRenderer renderer(QStringLiteral(":/symbols/%1.svg").arg(symbol));
    QImage mask = emptyMask(pixels);
    if (!renderer.isValid())
        return mask;
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    return mask;
}

QImage themeCoverage(const QIcon &icon, const QSize &pixels)
{
    QImage mask = emptyMask(pixels);
    if (icon.isNull())
        return mask;
    const QPixmap pixmap = icon.pixmap(pixels);
    if (pixmap.isNull())
        return mask;
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF shown = QSizeF(pixmap.size()).scaled(QSizeF(pixels), Qt::KeepAspectRatio);
    const QRectF target((pixels.width() - shown.width()) / 2, (pixels.height() - shown.height()) / 2,
                        shown.width(), shown.height());
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
    return mask;
}

} // namespace

QString SystemSymbols::themeIconName(const QString &symbol)
{
    const SymbolEntry *entry = entryFor(symbol);
    return entry && entry->themeName ? QString::fromLatin1(entry->themeName) : QString();
}

bool SystemSymbols::hasDrawing(const QString &symbol)
{
    ensureThemeResources();
    return entryFor(symbol) && QFile::exists(QStringLiteral(":/symbols/%1.svg").arg(symbol));
}

QImage SystemSymbols::coverage(const QString &symbol, const QSize &pixels, const ThemeLookup &lookup)
{
    if (!entryFor(symbol) || pixels.isEmpty())
        return {};
    const QString themeName = themeIconName(symbol);
    if (!themeName.isEmpty()) {
        const QIcon icon = lookup ? lookup(themeName) : QIcon::fromTheme(themeName);
        QImage fromTheme = themeCoverage(icon, pixels);
        if (hasCoverage(fromTheme))
            return fromTheme;
    }
    return drawnCoverage(symbol, pixels);
}

void SystemSymbols::paint(QPainter &painter, const QRectF &rect, const QString &symbol, const QBrush &brush)
{
    if (rect.isEmpty())
        return;
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal side = qMin(rect.width(), rect.height());
    const QSize pixels(int(std::ceil(side * scale)), int(std::ceil(side * scale)));
    const QImage mask = coverage(symbol, pixels);
    if (mask.isNull())
        return;
    QImage filled(pixels, QImage::Format_ARGB32_Premultiplied);
    filled.fill(Qt::transparent);
    {
        QPainter fill(&filled);
        fill.drawImage(0, 0, mask);
        fill.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The brush is given in the painter's coordinates of `rect`.
        fill.scale(scale, scale);
        fill.translate(-rect.center() + QPointF(side / 2, side / 2));
        fill.fillRect(rect, brush);
    }
    filled.setDevicePixelRatio(scale);
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.drawImage(target, filled);
}
