/*
 * Draws the brand mark and the tray's status icons from one set of points in a 256-unit box. For
 * the tray, a status becomes a slot, the slot picks a function that makes a coverage mask, and
 * TintedIconEngine colours that mask whenever a size is asked for. TrayIconImages keeps the
 * finished icons by slot and scheme, and the engine inside each icon keeps its pixmaps. Of the two
 * widgets one draws the geometry directly, while the other looks for SVG artwork first and falls
 * back to the same drawing.
 */
#include "QuilvoBrand.h"

#include "ColorThemeBridge.h"
#include "DesktopColorScheme.h"
#include "SystemSymbols.h"
#include "ThemeStyle.h"

#include "Common/SharedObjectScope.h"

#include <QEvent>
#include <QFile>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace {

// Points of the mark in its 256-unit box.
constexpr qreal markBox = 256;
constexpr QPointF leftUpright[2] = {{72, 180}, {72, 76}};
constexpr QPointF rightUpright[2] = {{184, 180}, {184, 76}};
// Starts at the top of the left upright and ends at the foot of the right one, so these end points
// must stay equal to those of the uprights or the strokes come apart.
constexpr QPointF trace[7] = {{72, 76}, {100, 100}, {116, 80}, {136, 136}, {152, 116}, {168, 164}, {184, 180}};

// Maps a unit point into the drawing; `flipped` puts y upwards from the
// bottom edge, as the tray image is drawn.
QPainterPath markStrokes(qreal scale, bool flipped, qreal height)
{
    // With a scale of 0.25 and a height of 64 the point 72, 76 goes to 18, 19, or to 18, 45 when
    // flipped. The height matters only when flipping.
    const auto map = [&](QPointF p) {
        return QPointF(p.x() * scale, flipped ? height - p.y() * scale : p.y() * scale);
    };
    QPainterPath path;
    path.moveTo(map(leftUpright[0]));
    path.lineTo(map(leftUpright[1]));
    path.moveTo(map(rightUpright[0]));
    path.lineTo(map(rightUpright[1]));
    // A new subpath: without this move a line would run from the top of the right upright back
    // across the mark.
    path.moveTo(map(trace[0]));
    for (size_t i = 1; i < std::size(trace); ++i)
        path.lineTo(map(trace[i]));
    return path;
}

QPen markPen(const QColor &color, qreal width)
{
    QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    return pen;
}

// An icon that draws a coverage mask in one colour at any size asked.
class TintedIconEngine : public QIconEngine {
public:
    using Coverage = std::function<QImage(const QSize &pixels)>;
    // The coverage function gets a size in pixels, and only the alpha of the image it returns
    // shows in the result.
    TintedIconEngine(Coverage coverage, QColor color) : m_coverage(std::move(coverage)), m_color(color) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Draws in device pixels to stay sharp: a 22 × 22 rectangle on a screen with ratio 2 asks
        // for 44 × 44 pixels, then marks them with ratio 2 so that they cover 22 units again.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(rect.size() * scale, mode, state);
        // This changes the local copy only; the pixmap in the cache keeps its own ratio.
        drawn.setDevicePixelRatio(scale);
        painter->drawPixmap(rect, drawn);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        // A normal image of 44 × 44 has the key "44x44/0". The state is left out because it does
        // not alter the drawing, and the colour because it is fixed for the engine's life.
        const QString key = QStringLiteral("%1x%2/%3").arg(size.width()).arg(size.height()).arg(int(mode));
        auto cached = m_drawn.constFind(key);
        if (cached == m_drawn.constEnd())
            cached = m_drawn.insert(key, draw(size, mode));
        return *cached;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        // Sizes to offer those who ask for a list; pixmap() draws other sizes just as well.
        return {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};
    }
    // The copy shares no pixmaps and starts with an empty cache.
    QIconEngine *clone() const override { return new TintedIconEngine(m_coverage, m_color); }
    QString key() const override { return QStringLiteral("QuilvoTinted"); }
    bool isNull() override { return false; }

private:
    QPixmap draw(const QSize &size, QIcon::Mode mode) const
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // An empty size gives a null image, which a painter cannot draw on, so it returns before
        // one is opened.
        if (size.isEmpty())
            return QPixmap::fromImage(image);
        QPainter painter(&image);
        painter.drawImage(0, 0, m_coverage(size));
        // From here a fill keeps its own colour but is weighted by the alpha already there: a
        // pixel the mask half covers gets the tint at half strength, and an uncovered one stays
        // clear.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), mode == QIcon::Disabled ? SemanticColors::withOpacity(m_color, 0.45) : m_color);
        painter.end();
        return QPixmap::fromImage(image);
    }

    Coverage m_coverage;
    QColor m_color;
    QHash<QString, QPixmap> m_drawn;
};

// The mark's strokes without the square, drawn with y upwards (so the
// trace shows mirrored top to bottom), filling the size asked: the tray
// image of every status but recording and transcribing.
QImage waveformTemplate(const QSize &pixels)
{
    // Holds alpha only, so the black of the pen never shows; just its opacity counts.
    QImage mask(pixels, QImage::Format_Alpha8);
    mask.fill(0);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    // The width alone sets the scale. At 22 pixels it is about 0.086, which makes the line some
    // 1.5 pixels thick.
    const qreal scale = pixels.width() / markBox;
    painter.setPen(markPen(Qt::black, 18 * scale));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(markStrokes(scale, true, pixels.height()));
    return mask;
}

TrayIconImages &sharedTrayIconImages()
{
    return SharedObjectScope::instance<TrayIconImages>([] { return std::make_unique<TrayIconImages>(); });
}

} // namespace

const QColor &QuilvoBrand::signal()
{
    static const QColor color(255, 92, 53);
    return color;
}

const QColor &QuilvoBrand::ink()
{
    static const QColor color(20, 20, 17);
    return color;
}

QuilvoBrand::MarkGeometry QuilvoBrand::markGeometry(qreal width)
{
    const qreal scale = width / markBox;
    return MarkGeometry{68 * scale, 18 * scale, markStrokes(scale, false, 0)};
}

// The square fills the whole of `rect`, but the strokes follow its width and start at the top. In
// a rectangle 100 wide and 200 high they stay in the upper 100, so callers should pass a square.
void QuilvoBrand::paintMark(QPainter &painter, const QRectF &rect)
{
    const MarkGeometry geometry = markGeometry(rect.width());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    painter.setPen(Qt::NoPen);
    painter.setBrush(signal());
    painter.drawRoundedRect(QRectF(0, 0, rect.width(), rect.height()), geometry.cornerRadius, geometry.cornerRadius);
    painter.setPen(markPen(ink(), geometry.lineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(geometry.strokes);
    painter.restore();
}

std::optional<QuilvoBrand::MarkArtwork> QuilvoBrand::markImage(std::optional<ColorScheme>, const QString &folder)
{
    // Has to come before the files are looked for, since the default folder is a resource path.
    ensureThemeResources();
    for (const QString &name : {QStringLiteral("QuilvoMark"), QStringLiteral("QuilvoMarkPaper")}) {
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".svg");
        if (!QFile::exists(path))
            continue;
        auto renderer = std::make_shared<QSvgRenderer>(path);
        // A file that exists but does not parse is passed over like a missing one, and the next
        // name gets its turn.
        if (renderer->isValid())
            return MarkArtwork{name, std::move(renderer)};
    }
    return std::nullopt;
}

QIcon QuilvoBrand::trayIconImage(const DictationStatus &status)
{
    return trayIconImage(status, ColorThemeBridge::desktop().scheme());
}

QIcon QuilvoBrand::trayIconImage(const DictationStatus &status, ColorScheme desktopScheme)
{
    return sharedTrayIconImages().image(status, desktopScheme);
}

TrayIconImages::TrayIconImages(ThemeLookup lookup) : m_lookup(std::move(lookup)) {}

TrayIconImages::Slot TrayIconImages::slotFor(const DictationStatus &status)
{
    switch (status.kind()) {
    case DictationStatus::Kind::recording:
        return Slot::recording;
    case DictationStatus::Kind::transcribing:
        return Slot::transcribing;
    // Every other kind shares the idle image, and so would a kind added later.
    default:
        return Slot::idle;
    }
}

QColor TrayIconImages::inkFor(ColorScheme desktopScheme)
{
    return SemanticColors::primary(themePalette(desktopScheme, QColor()));
}

QIcon TrayIconImages::image(const DictationStatus &status, ColorScheme desktopScheme)
{
    const Slot slot = slotFor(status);
    // Gives each pair its own number from 0 to 5: idle in light is 0, recording in dark 3,
    // transcribing in light 4. A further scheme would need a larger factor than 2.
    const int key = int(slot) * 2 + (desktopScheme == ColorScheme::dark ? 1 : 0);
    auto found = m_images.find(key);
    if (found == m_images.end())
        found = m_images.insert(key, make(slot, desktopScheme));
    return *found;
}

QIcon TrayIconImages::make(Slot slot, ColorScheme scheme) const
{
    TintedIconEngine::Coverage coverage;
    switch (slot) {
    case Slot::idle:
        coverage = waveformTemplate;
        break;
    case Slot::recording:
    case Slot::transcribing: {
        const QString symbol = slot == Slot::recording ? QStringLiteral("mic.fill") : QStringLiteral("ellipsis.circle");
        SystemSymbols::ThemeLookup lookup = m_lookup;
        // The symbol and the lookup are captured by value because the icon draws later, on demand,
        // and may outlive this object.
        coverage = [symbol, lookup](const QSize &pixels) { return SystemSymbols::coverage(symbol, pixels, lookup); };
        break;
    }
    }
    // The icon takes ownership of the engine.
    return QIcon(new TintedIconEngine(std::move(coverage), inkFor(scheme)));
}

QuilvoMeaningMark::QuilvoMeaningMark(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void QuilvoMeaningMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QuilvoBrand::paintMark(painter, QRectF(rect()));
}

QuilvoMark::QuilvoMark(qreal size, QWidget *parent) : QWidget(parent), m_size(size)
{
    // A size of 22.5 gives a widget of 23 × 23; paintEvent() then centres the exact 22.5 square in
    // it, with 0.25 free on each side.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("quilvo"));
    // Done here so that artworkName() answers correctly before the first paint.
    lookUpArtwork();
}

QString QuilvoMark::artworkName() const
{
    return m_artwork ? m_artwork->name : QString();
}

void QuilvoMark::lookUpArtwork()
{
    const bool dark = DesktopColorScheme::paletteIsDark(palette());
    m_artwork = QuilvoBrand::markImage(dark ? ColorScheme::dark : ColorScheme::light);
}

void QuilvoMark::changeEvent(QEvent *event)
{
    // Repeats the search with the scheme of the new palette and replaces the renderer held until
    // now.
    if (event->type() == QEvent::PaletteChange)
        lookUpArtwork();
    QWidget::changeEvent(event);
}

void QuilvoMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    if (m_artwork) {
        // Scaled to fit, aspect kept.
        const QSizeF natural = m_artwork->renderer->defaultSize().isEmpty() ? square.size()
                                                                             : QSizeF(m_artwork->renderer->defaultSize());
        // Artwork of 256 × 128 in a square of 64 is shown at 64 × 32, with 16 free above and
        // below.
        const QSizeF shown = natural.scaled(square.size(), Qt::KeepAspectRatio);
        m_artwork->renderer->render(&painter, QRectF(square.center().x() - shown.width() / 2,
                                                     square.center().y() - shown.height() / 2, shown.width(),
                                                     shown.height()));
        return;
    }
    QuilvoBrand::paintMark(painter, square);
}
