#include "MascotView.h"

#include "Overlays/MascotArtwork.h"
#include "Overlays/MascotModel.h"
#include "Overlays/QuilvoListeningWaveform.h"
#include "Theme/CachedShadow.h"
#include "Theme/QuilvoBrand.h"

#include <QBitmap>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <random>

namespace {

QFont nameBadgeFont()
{
    QFont font;
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    return font;
}

// The rectangle of `size` centred on `centre`.
QRectF centred(const QPointF &centre, const QSizeF &size)
{
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

void drawLayerCentred(QPainter &painter, const MascotLayer &layer, const QPointF &centre)
{
    if (!layer.image.isNull())
        painter.drawImage(centred(centre, layer.size()), layer.image);
}

constexpr double ringSize = 16;
constexpr double ringTurn = 0.85;

} // namespace

TuvoMascotView::TuvoMascotView(TuvoMascotModel &model, OverlayClock &clock, MascotArtwork &artwork, Options options,
                               QWidget *parent)
    : QWidget(parent), m_model(model), m_clock(clock), m_artwork(artwork), m_options(std::move(options)),
      m_expressions(model, clock,
                    m_options.random ? m_options.random
                                     : MascotExpressionLoop::Random([engine = std::make_shared<std::mt19937>(
                                                                         std::random_device{}())] {
                                           return std::uniform_real_distribution<double>(0.0, 1.0)(*engine);
                                       })),
      m_transitions(model.mood(), model.accent())
{
    if (!m_options.isDark)
        m_options.isDark = [] { return false; };
    if (!m_options.referenceTime)
        m_options.referenceTime = &QuilvoListeningWaveform::referenceTime;
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    m_frames.setInterval(frameIntervalMs);
    connect(&m_frames, &QTimer::timeout, this, &TuvoMascotView::frame);

    connect(&m_model, &TuvoMascotModel::changed, this, &TuvoMascotView::followModel);
    connect(&m_model, &TuvoMascotModel::animationStyleChanged, this, [this] {
        // A new style starts the content afresh.
        m_spinStart = m_clock.now();
    });
    connect(&m_model, &TuvoMascotModel::isDraggingChanged, this, [this] { emit paintedRegionChanged(); });
    connect(&m_expressions, &MascotExpressionLoop::animationStarted, this, [this] {
        update();
        refreshFrames();
    });
    relayout();
}

TuvoMascotView::~TuvoMascotView()
{
    if (m_menu)
        m_menu->close();
}

QSizeF TuvoMascotView::activityBadgeSize() const
{
    if (m_transitions.badgeMood() == TuvoMascotMood::transcribing)
        return QSizeF(ringSize + 8 + 56 + 20, 18 + 14);
    return QSizeF(64 + 20, 22 + 14);
}

QSizeF TuvoMascotView::nameBadgeSize() const
{
    const QFontMetricsF metrics(nameBadgeFont());
    return QSizeF(std::ceil(metrics.horizontalAdvance(MascotMood::badgeText(m_model.mood()))) + 20,
                  std::ceil(metrics.height()) + 8);
}

void TuvoMascotView::followModel()
{
    const double now = m_clock.now();
    if (MascotMood::showsActivityBadge(m_model.mood()) && !m_badgeShown)
        m_spinStart = now;
    m_transitions.follow(m_model.mood(), m_model.accent(), now);
    relayout();
    update();
    refreshFrames();
}

void TuvoMascotView::frame()
{
    // A badge that has finished leaving gives its place back.
    if (m_badgeShown != m_transitions.showsBadge(m_clock.now()))
        relayout();
    update();
    emit paintedRegionChanged();
    if (!needsFrames())
        m_frames.stop();
}

void TuvoMascotView::relayout()
{
    const bool badge = m_transitions.showsBadge(m_clock.now());
    m_badgeShown = badge;

    double width = figureWidth;
    double height = figureHeight;
    if (badge) {
        width = std::max(width, activityBadgeSize().width());
        height += activityBadgeSize().height() + spacing;
    }
    if (m_model.showNameBadge()) {
        width = std::max(width, nameBadgeSize().width());
        height += nameBadgeSize().height() + spacing;
    }
    const QSize size(int(std::ceil(width + 2 * padding)), int(std::ceil(height + 2 * padding)));
    if (size != m_fittingSize) {
        m_fittingSize = size;
        updateGeometry();
        emit fittingSizeChanged();
    }
    emit paintedRegionChanged();
}

QSize TuvoMascotView::fittingSize() const
{
    return m_fittingSize;
}

// The column is laid out in the fitted size, centred in the view.
QRectF TuvoMascotView::figureRect() const
{
    const double left = (width() - figureWidth) / 2;
    double top = (height() - (m_fittingSize.height() - 2 * padding)) / 2;
    if (m_badgeShown)
        top += activityBadgeSize().height() + spacing;
    return QRectF(left, top, figureWidth, figureHeight);
}

std::optional<QRectF> TuvoMascotView::activityBadgeRect() const
{
    if (!m_badgeShown)
        return std::nullopt;
    const QSizeF size = activityBadgeSize();
    const QRectF figure = figureRect();
    return QRectF(figure.center().x() - size.width() / 2, figure.top() - spacing - size.height(), size.width(),
                  size.height());
}

std::optional<QRectF> TuvoMascotView::nameBadgeRect() const
{
    if (!m_model.showNameBadge())
        return std::nullopt;
    const QSizeF size = nameBadgeSize();
    const QRectF figure = figureRect();
    return QRectF(figure.center().x() - size.width() / 2, figure.bottom() + spacing, size.width(), size.height());
}

double TuvoMascotView::contentScale() const
{
    return MascotMood::drawnSizeScale(m_model.sizeScale());
}

QTransform TuvoMascotView::contentTransform() const
{
    const QPointF centre = QRectF(rect()).center();
    const double scale = contentScale();
    return QTransform::fromTranslate(-centre.x(), -centre.y()) * QTransform::fromScale(scale, scale)
        * QTransform::fromTranslate(centre.x(), centre.y());
}

bool TuvoMascotView::hitsContent(const QPointF &point) const
{
    bool invertible = false;
    const QPointF local = contentTransform().inverted(&invertible).map(point);
    if (!invertible)
        return false;
    if (figureRect().contains(local))
        return true;
    const std::optional<QRectF> badge = activityBadgeRect();
    const std::optional<QRectF> name = nameBadgeRect();
    return (badge && badge->contains(local)) || (name && name->contains(local));
}

MascotMotion::Pose TuvoMascotView::pose() const
{
    return MascotMotion::idleMotion(m_model.animationStyle(), m_options.referenceTime(), m_model.isDragging());
}

bool TuvoMascotView::needsFrames()
{
    if (!isVisible() || m_model.isDragging())
        return false;
    return MascotMotion::moves(m_model.animationStyle()) || m_badgeShown || m_expressions.isAnimating()
        || m_transitions.isMoving(m_clock.now());
}

void TuvoMascotView::refreshFrames()
{
    if (needsFrames()) {
        if (!m_frames.isActive())
            m_frames.start();
    } else {
        m_frames.stop();
    }
}

void TuvoMascotView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_expressions.start();
    refreshFrames();
}

void TuvoMascotView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_expressions.stop();
    m_frames.stop();
    // Nothing is seen moving: the next showing starts settled.
    m_transitions.finish();
    relayout();
    if (m_menu)
        m_menu->close();
}

const QRegion &TuvoMascotView::artworkRegion()
{
    if (!m_artworkRegion) {
        // The artwork's shape in points, centred on the origin.
        QImage shape(int(MascotArtwork::frameWidth), int(MascotArtwork::frameHeight), QImage::Format_ARGB32_Premultiplied);
        shape.fill(Qt::transparent);
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (const std::optional<QImage> &artwork = m_artwork.image()) {
            const QSizeF points = artwork->deviceIndependentSize().scaled(shape.size(), Qt::KeepAspectRatio);
            painter.drawImage(centred(QRectF(shape.rect()).center(), points), *artwork);
        } else {
            QPainterPath path;
            path.addRoundedRect(centred(QRectF(shape.rect()).center(), QSizeF(112, 112)), 28, 28);
            painter.fillPath(path, Qt::black);
        }
        painter.end();
        const QBitmap mask = QBitmap::fromImage(shape.createAlphaMask());
        m_artworkRegion = QRegion(mask).translated(-shape.width() / 2, -shape.height() / 2);
    }
    return *m_artworkRegion;
}

QRegion TuvoMascotView::paintedRegion() const
{
    const MascotMotion::Pose m = pose();
    const double smile = m_expressions.smileScale();
    const QPointF centre = figureRect().center();
    const QTransform figure = QTransform::fromScale(smile * m.scale, smile * m.scale)
        * QTransform().rotate(m.rotation) * QTransform::fromTranslate(centre.x() + m.x, centre.y() + m.y);
    const QTransform content = contentTransform();
    QRegion region = (figure * content).map(const_cast<TuvoMascotView *>(this)->artworkRegion());
    for (const std::optional<QRectF> &badge : {activityBadgeRect(), nameBadgeRect()}) {
        if (!badge)
            continue;
        QPainterPath capsule;
        capsule.addRoundedRect(*badge, badge->height() / 2, badge->height() / 2);
        region += QRegion(content.map(capsule).toFillPolygon().toPolygon());
    }
    return region;
}

void TuvoMascotView::showContextMenu(const QPoint &globalPosition)
{
    if (m_menu)
        m_menu->close();
    m_menu = MascotMenu::build(MascotMenu::items(m_model, m_actions), this);
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu->popup(globalPosition);
}

void TuvoMascotView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setTransform(contentTransform());
    painter.setOpacity(MascotMood::drawnOpacity(m_model.opacity()));

    const double now = m_clock.now();
    if (const std::optional<QRectF> badge = activityBadgeRect()) {
        // Fades in while it slides down from the top edge, and out while it
        // goes back up.
        const double shown = m_transitions.badgePresence(now);
        painter.save();
        painter.setOpacity(painter.opacity() * std::clamp(shown, 0.0, 1.0));
        painter.translate(0, -(1 - shown) * badge->bottom());
        paintActivityBadge(painter, *badge, now);
        painter.restore();
    }
    paintFigure(painter, pose());
    if (const std::optional<QRectF> name = nameBadgeRect())
        paintNameBadge(painter, *name);
}

void TuvoMascotView::paintActivityBadge(QPainter &painter, const QRectF &rect, double now)
{
    const double radius = rect.height() / 2;
    ShadowStyle shadow;
    shadow.color = QColor(0, 0, 0, int(0.3 * 255));
    shadow.blurRadius = 8;
    shadow.offset = QPointF(0, 3);
    shadow.cornerRadius = radius;
    paintCachedShadow(painter, rect, shadow);
    QPainterPath capsule;
    capsule.addRoundedRect(rect, radius, radius);
    painter.fillPath(capsule, QColor(0, 0, 0, int(0.55 * 255)));
    painter.setPen(QPen(QColor(255, 255, 255, int(0.12 * 255)), 0.8));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(0.4, 0.4, -0.4, -0.4), radius - 0.4, radius - 0.4);

    const bool transcribing = m_transitions.badgeMood() == TuvoMascotMood::transcribing;
    const QColor accent = m_model.accent();
    QRectF content = rect.adjusted(10, 7, -10, -7);
    if (transcribing) {
        const QRectF ring = centred(QPointF(content.left() + ringSize / 2, content.center().y()), QSizeF(ringSize, ringSize));
        QColor faint = accent;
        faint.setAlphaF(float(accent.alphaF() * 0.25));
        const QRectF circle = ring.adjusted(1.25, 1.25, -1.25, -1.25);
        painter.setPen(QPen(faint, 2.5, Qt::SolidLine, Qt::FlatCap));
        painter.drawEllipse(circle);
        const double turn = std::fmod(std::max(0.0, now - m_spinStart), ringTurn) / ringTurn;
        painter.save();
        painter.translate(ring.center());
        painter.rotate(turn * 360);
        painter.translate(-ring.center());
        painter.setPen(QPen(accent, 2.5, Qt::SolidLine, Qt::RoundCap));
        // From 0.1 to 0.8 of the outline, clockwise from the right.
        painter.drawArc(circle, int(-0.1 * 360 * 16), int(-0.7 * 360 * 16));
        painter.restore();
        content.setLeft(content.left() + ringSize + 8);
    }
    QuilvoListeningWaveform::Style style;
    style.level = m_model.audioLevel();
    style.accent = accent;
    style.secondary = QColor(0xDD, 0xEF, 0x4B);
    style.barCount = transcribing ? 12 : 14;
    style.maxHeight = transcribing ? 18 : 22;
    style.barWidth = 2.2;
    style.spacing = 2.3;
    const QSizeF frame = transcribing ? QSizeF(56, 18) : QSizeF(64, 22);
    QuilvoListeningWaveform::paintBars(painter, centred(content.center(), frame), style, m_options.referenceTime());
}

bool TuvoMascotView::needsArtwork() const
{
    return !m_artwork.isPreparedFor(drawsDark(), m_model.presenceGlow());
}

void TuvoMascotView::paintFigure(QPainter &painter, const MascotMotion::Pose &m)
{
    const bool dark = m_options.isDark();
    const double g = m_model.presenceGlow();
    const double limb = m_model.limbGlow();
    const QPointF centre = figureRect().center();
    const double smile = m_expressions.smileScale();

    if (MascotGlows::showsAura(dark, g)) {
        painter.save();
        const QPointF at = centre + QPointF(m.x, m.y + 8);
        const double scale = MascotGlows::auraScale(g);
        painter.translate(at);
        painter.scale(scale, scale);
        drawLayerCentred(painter, m_artwork.auraLayer(dark, g), QPointF(0, 0));
        painter.restore();
    }
    {
        painter.save();
        painter.setOpacity(painter.opacity() * std::min(1.0, MascotGlows::floorGlow(dark, g).opacity));
        drawLayerCentred(painter, m_artwork.floorLayer(dark, g), centre + QPointF(m.x, m.y + 78));
        painter.restore();
    }

    // The limb glow and the artwork move, turn and swell together.
    painter.save();
    painter.translate(centre + QPointF(m.x, m.y));
    painter.rotate(m.rotation);
    painter.save();
    painter.scale(smile * m.scale, smile * m.scale);
    if (MascotGlows::showsLimbGlow(limb)) {
        if (const std::optional<QImage> &glow = m_artwork.limbGlow()) {
            painter.save();
            const double scale = MascotGlows::limbGlowScale(limb);
            painter.scale(scale, scale);
            painter.setOpacity(painter.opacity() * std::min(1.0, MascotGlows::limbGlowOpacity(dark, limb)));
            const QSizeF points =
                glow->deviceIndependentSize().scaled(QSizeF(MascotArtwork::frameWidth, MascotArtwork::frameHeight),
                                                     Qt::KeepAspectRatio);
            painter.drawImage(centred(QPointF(0, 0), points), *glow);
            painter.restore();
        }
    }
    drawLayerCentred(painter, m_artwork.figureLayer(dark, g), QPointF(0, 0));
    painter.restore();

    const double closed = m_expressions.blinkClosed();
    if (closed > 0.08) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QuilvoBrand::signal());
        const double lid = 12 * closed;
        for (const double x : {-19.0, 19.0})
            painter.drawRoundedRect(centred(QPointF(x, -40), QSizeF(12, lid)), std::min(6.0, lid / 2),
                                    std::min(6.0, lid / 2));
    }
    painter.restore();
}

void TuvoMascotView::paintNameBadge(QPainter &painter, const QRectF &rect)
{
    QPainterPath capsule;
    capsule.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    painter.fillPath(capsule, m_transitions.capsuleColor(m_clock.now()));
    painter.setFont(nameBadgeFont());
    painter.setPen(QColor(255, 255, 255, int(0.95 * 255)));
    painter.drawText(rect, Qt::AlignCenter, MascotMood::badgeText(m_model.mood()));
}
