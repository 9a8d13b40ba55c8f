#include "CachedShadow.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QPixmap>
#include <qdrawutil.h>

#include <cmath>
#include <vector>

namespace {

// The blur spreads to about three standard deviations, half the radius each.
qreal sigmaOf(qreal blurRadius)
{
    return blurRadius / 2.0;
}

// One pass of a box blur over a row or column of alpha values.
void boxBlurLine(std::vector<float> &line, std::vector<float> &scratch, int radius)
{
    const int n = int(line.size());
    if (radius <= 0 || n == 0)
        return;
    const float width = float(2 * radius + 1);
    float sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += line[size_t(qBound(0, i, n - 1))];
    for (int i = 0; i < n; ++i) {
        scratch[size_t(i)] = sum / width;
        sum += line[size_t(qBound(0, i + radius + 1, n - 1))] - line[size_t(qBound(0, i - radius, n - 1))];
    }
    line.swap(scratch);
}

// Three box passes per direction approximate a gaussian of `sigma`.
void gaussianBlur(std::vector<float> &alpha, int width, int height, qreal sigma)
{
    const int radius = qMax(0, int(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
    std::vector<float> line, scratch;
    for (int pass = 0; pass < 3; ++pass) {
        line.resize(size_t(width));
        scratch.resize(size_t(width));
        for (int y = 0; y < height; ++y) {
            std::copy_n(alpha.begin() + ptrdiff_t(y) * width, width, line.begin());
            boxBlurLine(line, scratch, radius);
            std::copy_n(line.begin(), width, alpha.begin() + ptrdiff_t(y) * width);
        }
        line.resize(size_t(height));
        scratch.resize(size_t(height));
        for (int x = 0; x < width; ++x) {
            for (int y = 0; y < height; ++y)
                line[size_t(y)] = alpha[size_t(y) * size_t(width) + size_t(x)];
            boxBlurLine(line, scratch, radius);
            for (int y = 0; y < height; ++y)
                alpha[size_t(y) * size_t(width) + size_t(x)] = line[size_t(y)];
        }
    }
}

struct NinePatch {
    QPixmap pixmap;
    int margin = 0; // logical pixels from each edge to the stretched middle
};

// A shadow of a rounded square just big enough for its corners, in the
// colour at full opacity; painting applies the colour's opacity.
NinePatch makeNinePatch(qreal cornerRadius, qreal blurRadius, qreal scale, QRgb rgb)
{
    const int reach = int(std::ceil(blurRadius * 1.5));
    const int corner = int(std::ceil(cornerRadius));
    const int margin = reach + corner + 1;
    const int side = 2 * margin + 1;
    const int pixels = int(std::ceil(side * scale));

    QImage shape(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(reach, reach, side - 2 * reach, side - 2 * reach), cornerRadius, cornerRadius);
    }
    std::vector<float> alpha(size_t(pixels) * size_t(pixels));
    for (int y = 0; y < pixels; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(shape.constScanLine(y));
        for (int x = 0; x < pixels; ++x)
            alpha[size_t(y) * size_t(pixels) + size_t(x)] = float(qAlpha(row[x]));
    }
    gaussianBlur(alpha, pixels, pixels, sigmaOf(blurRadius) * scale);

    QImage blurred(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pixels; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(blurred.scanLine(y));
        for (int x = 0; x < pixels; ++x) {
            const int a = qBound(0, int(std::lround(alpha[size_t(y) * size_t(pixels) + size_t(x)])), 255);
            row[x] = qRgba(qRed(rgb) * a / 255, qGreen(rgb) * a / 255, qBlue(rgb) * a / 255, a);
        }
    }
    QPixmap pixmap = QPixmap::fromImage(blurred);
    pixmap.setDevicePixelRatio(scale);
    return NinePatch{pixmap, margin};
}

struct PatchKey {
    int corner, blur, scale; // hundredths
    QRgb rgb;
    bool operator==(const PatchKey &) const = default;
};
size_t qHash(const PatchKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.corner, key.blur, key.scale, key.rgb);
}

QHash<PatchKey, NinePatch> &patchCache()
{
    static QHash<PatchKey, NinePatch> cache;
    return cache;
}

const NinePatch &ninePatch(qreal cornerRadius, qreal blurRadius, qreal scale, QRgb rgb)
{
    const PatchKey key{int(std::lround(cornerRadius * 100)), int(std::lround(blurRadius * 100)),
                       int(std::lround(scale * 100)), rgb};
    auto found = patchCache().find(key);
    if (found == patchCache().end())
        found = patchCache().insert(key, makeNinePatch(cornerRadius, blurRadius, scale, rgb));
    return *found;
}

} // namespace

int ShadowStyle::reach() const
{
    if (!isVisible())
        return 0;
    return int(std::ceil(blurRadius * 1.5 + qMax(std::abs(offset.x()), std::abs(offset.y())))) + 1;
}

int cachedShadowImageCount()
{
    return int(patchCache().size());
}

void paintCachedShadow(QPainter &painter, const QRectF &shape, const ShadowStyle &style)
{
    if (!style.isVisible() || shape.isEmpty())
        return;
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QRgb rgb = qRgb(style.color.red(), style.color.green(), style.color.blue());
    const NinePatch &patch = ninePatch(style.cornerRadius, style.blurRadius, scale, rgb);
    const int reach = int(std::ceil(style.blurRadius * 1.5));
    const QRect target = shape.translated(style.offset).adjusted(-reach, -reach, reach, reach).toAlignedRect();
    const int m = patch.margin;
    painter.save();
    // Only around the shape: a translucent shape must not show its own shadow.
    QPainterPath outside;
    outside.addRect(QRectF(target).adjusted(-1, -1, 1, 1));
    QPainterPath shapePath;
    shapePath.addRoundedRect(shape, style.cornerRadius, style.cornerRadius);
    painter.setClipPath(outside.subtracted(shapePath), Qt::IntersectClip);
    painter.setOpacity(painter.opacity() * style.color.alphaF());
    qDrawBorderPixmap(&painter, target, QMargins(m, m, m, m), patch.pixmap);
    painter.restore();
}

CachedDropShadow *CachedDropShadow::attach(QWidget *target, const ShadowStyle &style)
{
    return new CachedDropShadow(target, style);
}

CachedDropShadow::CachedDropShadow(QWidget *target, const ShadowStyle &style)
    : QWidget(target->parentWidget()), m_target(target), m_style(style)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    connect(target, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
}

void CachedDropShadow::setShadowStyle(const ShadowStyle &style)
{
    if (style == m_style)
        return;
    m_style = style;
    follow();
    update();
}

bool CachedDropShadow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::ParentChange:
            setParent(m_target->parentWidget());
            follow();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CachedDropShadow::follow()
{
    // A target no one has sized yet would cast a shadow at its default size.
    if (!m_target || !parentWidget() || m_target->isWindow() || !m_target->testAttribute(Qt::WA_Resized)) {
        hide();
        return;
    }
    const int reach = m_style.reach();
    setGeometry(m_target->geometry().adjusted(-reach, -reach, reach, reach));
    // Right under the widget; restacking only when needed keeps the
    // z-order events from feeding each other.
    const QObjectList &siblings = parentWidget()->children();
    if (siblings.indexOf(this) + 1 != siblings.indexOf(m_target.data()))
        stackUnder(m_target);
    setVisible(!m_target->isHidden() && m_style.isVisible());
}

void CachedDropShadow::paintEvent(QPaintEvent *)
{
    if (!m_target)
        return;
    QPainter painter(this);
    const int reach = m_style.reach();
    paintCachedShadow(painter, QRectF(reach, reach, m_target->width(), m_target->height()), m_style);
}
