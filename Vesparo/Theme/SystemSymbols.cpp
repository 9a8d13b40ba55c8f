#include "SystemSymbols.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPalette>
#include <QPixmap>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <mutex>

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
    // The main window and its Home page.
    {"waveform", nullptr},
    {"note.text", "accessories-text-editor-symbolic"},
    {"clock.arrow.circlepath", "document-open-recent-symbolic"},
    {"chart.bar.doc.horizontal", nullptr},
    {"text.book.closed", nullptr},
    {"slider.horizontal.3", nullptr},
    {"person.crop.circle", "avatar-default-symbolic"},
    {"arrow.down.circle", nullptr},
    {"hand.raised", nullptr},
    {"info.circle", "dialog-information-symbolic"},
    {"globe", "web-browser-symbolic"},
    {"xmark", "window-close-symbolic"},
    {"list.number", nullptr},
    {"chevron.right", "go-next-symbolic"},
    {"questionmark.circle", "help-about-symbolic"},
    {"arrow.clockwise", "view-refresh-symbolic"},
    {"mic.badge.plus", nullptr},
    {"exclamationmark.circle.fill", nullptr},
    {"arrow.down.circle.fill", nullptr},
    {"arrow.clockwise.circle.fill", nullptr},
    // Dictionary and History pages.
    {"text.badge.plus", nullptr},
    {"pencil.line", "document-edit-symbolic"},
    {"magnifyingglass", "edit-find-symbolic"},
    {"xmark.circle.fill", "edit-clear-symbolic"},
    {"circle", nullptr},
    {"trash", "user-trash-symbolic"},
    {"plus", "list-add-symbolic"},
    {"pause.circle", nullptr},
    {"pause.circle.fill", nullptr},
    {"app.badge", nullptr},
    {"lock.shield", nullptr},
    {"doc.text", nullptr},
    {"play.circle.fill", nullptr},
    {"record.circle", nullptr},
    {"line.3.horizontal.decrease.circle", nullptr},
    {"play.fill", "media-playback-start-symbolic"},
    {"stop.fill", "media-playback-stop-symbolic"},
    {"pencil.and.list.clipboard", nullptr},
    {"note.text.badge.plus", nullptr},
    {"doc.on.doc", "edit-copy-symbolic"},
    {"calendar", "x-office-calendar-symbolic"},
    {"text.alignleft", "format-justify-left-symbolic"},
    {"arrow.up.arrow.down", nullptr},
    {"chevron.up.chevron.down", nullptr},
    {"backward.end.fill", "media-skip-backward-symbolic"},
    {"forward.end.fill", "media-skip-forward-symbolic"},
    {"chevron.left", "go-previous-symbolic"},
    {"brain.head.profile", nullptr},
    // The notes and insights pages.
    {"note.text", nullptr},
    {"pin", nullptr},
    {"pin.fill", nullptr},
    {"ellipsis", "view-more-horizontal-symbolic"},
    {"checkmark.circle", nullptr},
    {"textformat.size", nullptr},
    {"timer", nullptr},
    {"lock.shield.fill", nullptr},
    {"chart.xyaxis.line", nullptr},
    {"flame.fill", nullptr},
    {"bolt.fill", nullptr},
    {"trophy.fill", nullptr},
    // The account, privacy and support pages: our drawings only, since the
    // icon themes have nothing that means the same.
    {"person.crop.circle.badge.plus", nullptr},
    {"exclamationmark.triangle", nullptr},
    {"exclamationmark.bubble.fill", nullptr},
    {"shield.lefthalf.filled", nullptr},
    {"infinity", nullptr},
    {"key.fill", nullptr},
    {"key", nullptr},
    {"lock", nullptr},
    {"envelope.open", nullptr},
    {"envelope.badge", nullptr},
    {"laptopcomputer", nullptr},
    {"pc", nullptr},
    {"lightbulb.fill", nullptr},
    {"network.slash", nullptr},
    {"waveform.badge.minus", nullptr},
    {"chart.bar.xaxis", nullptr},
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
    // Looking a name up in the icon theme reads folders and renders the icon:
    // done once per theme, symbol and size, not at every paint.
    static std::mutex lock;
    static QHash<QString, QImage> made;
    const QString key = lookup ? QString()
                               : QStringLiteral("%1/%2/%3x%4")
                                     .arg(QIcon::themeName(), symbol)
                                     .arg(pixels.width())
                                     .arg(pixels.height());
    if (!key.isEmpty()) {
        std::lock_guard guard(lock);
        const auto found = made.constFind(key);
        if (found != made.constEnd())
            return *found;
    }
    QImage mask;
    const QString themeName = themeIconName(symbol);
    if (!themeName.isEmpty()) {
        const QIcon icon = lookup ? lookup(themeName) : QIcon::fromTheme(themeName);
        QImage fromTheme = themeCoverage(icon, pixels);
        if (hasCoverage(fromTheme))
            mask = fromTheme;
    }
    if (mask.isNull())
        mask = drawnCoverage(symbol, pixels);
    if (!key.isEmpty()) {
        std::lock_guard guard(lock);
        made.insert(key, mask);
    }
    return mask;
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

QIcon SystemSymbols::icon(const QString &symbol, const QColor &color, int size)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        paint(painter, QRectF(0, 0, size, size), symbol, color);
    }
    return QIcon(pixmap);
}

namespace {

// Paints the symbol in the application palette's highlight each time the
// icon is drawn, so an accent change reaches icons already on buttons.
class AccentSymbolEngine final : public QIconEngine {
public:
    explicit AccentSymbolEngine(QString symbol) : m_symbol(std::move(symbol)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const QPalette::ColorGroup group = mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        SystemSymbols::paint(*painter, QRectF(rect), m_symbol, QGuiApplication::palette().color(group, QPalette::Highlight));
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

    QIconEngine *clone() const override { return new AccentSymbolEngine(m_symbol); }

private:
    QString m_symbol;
};

} // namespace

QIcon SystemSymbols::accentIcon(const QString &symbol)
{
    return QIcon(new AccentSymbolEngine(symbol));
}
