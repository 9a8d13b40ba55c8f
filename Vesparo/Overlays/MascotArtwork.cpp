#include "MascotArtwork.h"

#include "Common/SharedObjectScope.h"

#include "Overlays/MascotLimbGlow.h"
#include "Overlays/MascotModel.h"
#include "Theme/QuilvoBrand.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

// The drawing lives in this static library's resources, which are not
// registered until asked for (and only at file scope).
static void ensureMascotResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(Mascot);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {

// Layers are drawn at twice their size in points: sharp on dense screens,
// and scaled down smoothly elsewhere.
constexpr double layerRatio = 2.0;

QColor artworkWithAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

QColor signalAt(double alpha)
{
    return artworkWithAlpha(QuilvoBrand::signal(), alpha);
}

QImage canvas(const QSizeF &points)
{
    QImage image(QSize(int(std::ceil(points.width() * layerRatio)), int(std::ceil(points.height() * layerRatio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(layerRatio);
    return image;
}

// A Gaussian-like blur of `radius` points: three box passes.
void blur(QImage &image, double radius)
{
    if (radius <= 0)
        return;
    // Three passes of a box of radius r spread like a Gaussian of sigma
    // about r; the radius is taken as two sigmas.
    const int box = std::max(1, int(std::lround(radius * layerRatio / 2)));
    const double ratio = image.devicePixelRatio();
    for (int pass = 0; pass < 3; ++pass)
        MascotLimbGlow::boxBlur(image, box);
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
}

// An ellipse of `size` filled with a radial gradient from `start` to `end`
// points, colours evenly spaced.
void fillRadialEllipse(QPainter &painter, const QPointF &centre, const QSizeF &size,
                       const std::vector<QColor> &colors, double start, double end)
{
    QRadialGradient gradient(centre, end);
    for (std::size_t i = 0; i < colors.size(); ++i) {
        const double radius = colors.size() > 1 ? start + (end - start) * double(i) / double(colors.size() - 1) : start;
        gradient.setColorAt(std::clamp(radius / end, 0.0, 1.0), colors[i]);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()));
}

// The image's shape in one colour, blurred and moved: a shadow.
QImage shadowOf(const QImage &shape, const MascotGlows::Shadow &shadow)
{
    QImage result = canvas(shape.deviceIndependentSize());
    {
        QPainter painter(&result);
        painter.drawImage(shadow.offset, shape);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(QPointF(0, 0), shape.deviceIndependentSize()), artworkWithAlpha(shadow.color, 1));
    }
    blur(result, shadow.radius);
    // Opacities above 1 draw the shadow fully opaque.
    QImage faded = canvas(shape.deviceIndependentSize());
    QPainter painter(&faded);
    painter.setOpacity(std::clamp(shadow.alpha, 0.0, 1.0));
    painter.drawImage(QPointF(0, 0), result);
    return faded;
}

} // namespace

namespace MascotGlows {

std::array<Shadow, 3> artworkShadows(bool dark, double presenceGlow)
{
    const double g = MascotMood::drawnGlow(presenceGlow);
    if (dark)
        return {{{Qt::white, 0.45, 1.4, {0, 0}},
                 {QuilvoBrand::signal(), 0.55 * g, 16, {0, 0}},
                 {QuilvoBrand::signal(), 0.28 * g, 28, {0, 4}}}};
    return {{{Qt::black, 0.08, 0.5, {0, 0}}, {Qt::black, 0.22, 12, {0, 6}}, {Qt::black, 0.2, 16, {0, 10}}}};
}

bool showsAura(bool dark, double presenceGlow)
{
    return dark && MascotMood::drawnGlow(presenceGlow) > 0.02;
}

double auraScale(double presenceGlow)
{
    return 0.85 + 0.2 * MascotMood::drawnGlow(presenceGlow);
}

FloorGlow floorGlow(bool dark, double presenceGlow)
{
    const double g = MascotMood::drawnGlow(presenceGlow);
    if (!dark)
        return {{artworkWithAlpha(Qt::black, 0.16), QColor(0, 0, 0, 0)}, QSizeF(110, 24), 1, 1};
    const double floor = std::max(g, 0.35);
    return {{artworkWithAlpha(Qt::white, 0.28 * floor), signalAt(0.2 * floor), QColor(255, 255, 255, 0)},
            QSizeF(128, 30),
            3,
            std::max(g, 0.15)};
}

bool showsLimbGlow(double limbGlow)
{
    return MascotMood::drawnGlow(limbGlow) > 0.02;
}

double limbGlowOpacity(bool dark, double limbGlow)
{
    return MascotMood::drawnGlow(limbGlow) * (dark ? 1.0 : 0.75);
}

double limbGlowScale(double limbGlow)
{
    return 0.96 + 0.06 * MascotMood::drawnGlow(limbGlow);
}

} // namespace MascotGlows

MascotArtwork::MascotArtwork(Loader loader) : m_loader(std::move(loader)) {}

MascotArtwork &MascotArtwork::shared()
{
    return SharedObjectScope::instance<MascotArtwork>(
        [] { return std::make_unique<MascotArtwork>(&MascotArtwork::loadCompiledIn); });
}

std::optional<QImage> MascotArtwork::loadCompiledIn()
{
    ensureMascotResources();
    QSvgRenderer renderer(QStringLiteral(":/mascot/TuvoMascot.svg"));
    if (!renderer.isValid())
        return std::nullopt;
    QImage image(int(frameWidth * 2), int(frameHeight * 2), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, image.width(), image.height()));
    return image;
}

void MascotArtwork::prepareForRetina(QImage &image)
{
    if (image.width() > 0 && image.height() > 0)
        image.setDevicePixelRatio(2.0);
}

std::optional<QImage> MascotArtwork::loadWith(const Loader &loader)
{
    std::optional<QImage> image = loader ? loader() : std::nullopt;
    if (!image || image->isNull())
        return std::nullopt;
    prepareForRetina(*image);
    return image;
}

void MascotArtwork::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    ++m_loadAttempts;
    m_image = loadWith(m_loader);
    if (m_image)
        m_limbGlow = MascotLimbGlow::makeLimbGlowImage(*m_image);
}

MascotArtwork::Prepared MascotArtwork::prepare(const Loader &loader, bool dark, double presenceGlow)
{
    ensureMascotResources();
    Prepared prepared;
    prepared.dark = dark;
    prepared.presenceGlow = presenceGlow;
    prepared.image = loadWith(loader);
    if (prepared.image)
        prepared.limbGlow = MascotLimbGlow::makeLimbGlowImage(*prepared.image);
    const double g = std::lround(MascotMood::drawnGlow(presenceGlow) * 100) / 100.0;
    prepared.figure = makeFigure(prepared.image, dark, g);
    prepared.aura = makeAura(dark, g);
    prepared.floor = makeFloor(dark, g);
    return prepared;
}

bool MascotArtwork::holds(const Cached &slot, bool dark, double presenceGlow)
{
    return slot.valid && slot.dark == dark
        && slot.glow == int(std::lround(MascotMood::drawnGlow(presenceGlow) * 100));
}

bool MascotArtwork::isPreparedFor(bool dark, double presenceGlow) const
{
    return m_loaded && holds(m_figure, dark, presenceGlow) && holds(m_aura, dark, presenceGlow)
        && holds(m_floor, dark, presenceGlow);
}

void MascotArtwork::adopt(Cached &slot, bool dark, double presenceGlow, MascotLayer layer)
{
    if (holds(slot, dark, presenceGlow))
        return;
    slot.layer = std::move(layer);
    slot.valid = true;
    slot.dark = dark;
    slot.glow = int(std::lround(MascotMood::drawnGlow(presenceGlow) * 100));
    ++m_layerRenders;
}

void MascotArtwork::adopt(Prepared prepared)
{
    // The layers were drawn from the loaded artwork: they are only taken
    // along with it, or when it was loaded already.
    if (!m_loaded) {
        m_loaded = true;
        ++m_loadAttempts;
        m_image = std::move(prepared.image);
        m_limbGlow = std::move(prepared.limbGlow);
    }
    adopt(m_figure, prepared.dark, prepared.presenceGlow, std::move(prepared.figure));
    adopt(m_aura, prepared.dark, prepared.presenceGlow, std::move(prepared.aura));
    adopt(m_floor, prepared.dark, prepared.presenceGlow, std::move(prepared.floor));
}

const std::optional<QImage> &MascotArtwork::image()
{
    load();
    return m_image;
}

const std::optional<QImage> &MascotArtwork::limbGlow()
{
    load();
    return m_limbGlow;
}

template <typename Make>
const MascotLayer &MascotArtwork::cached(Cached &slot, bool dark, double presenceGlow, Make make)
{
    const int glow = int(std::lround(MascotMood::drawnGlow(presenceGlow) * 100));
    if (!slot.valid || slot.dark != dark || slot.glow != glow) {
        slot.layer = make(glow / 100.0);
        slot.valid = true;
        slot.dark = dark;
        slot.glow = glow;
        ++m_layerRenders;
    }
    return slot.layer;
}

const MascotLayer &MascotArtwork::figureLayer(bool dark, double presenceGlow)
{
    return cached(m_figure, dark, presenceGlow, [this, dark](double g) { return makeFigure(image(), dark, g); });
}

MascotLayer MascotArtwork::makeFigure(const std::optional<QImage> &artwork, bool dark, double g)
{
    constexpr double margin = 64; // room for the widest shadow
    const QSizeF size(frameWidth + 2 * margin, frameHeight + 2 * margin);
    QImage shape = canvas(size);
    const QRectF frame(margin, margin, frameWidth, frameHeight);
    std::vector<MascotGlows::Shadow> shadows;
    {
        QPainter painter(&shape);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        if (artwork) {
            // Fitted into the frame with its aspect ratio kept.
            const QSizeF points = artwork->deviceIndependentSize().scaled(frame.size(), Qt::KeepAspectRatio);
            const QRectF target(frame.center() - QPointF(points.width() / 2, points.height() / 2), points);
            painter.drawImage(target, *artwork);
            const auto all = MascotGlows::artworkShadows(dark, g);
            shadows.assign(all.begin(), all.end());
        } else {
            const QRectF square(frame.center() - QPointF(56, 56), QSizeF(112, 112));
            QPainterPath path;
            path.addRoundedRect(square, 28, 28);
            painter.fillPath(path, QuilvoBrand::signal());
            shadows.push_back({Qt::black, 0.3, 12, {0, 6}});
        }
    }
    for (const MascotGlows::Shadow &shadow : shadows) {
        QImage below = shadowOf(shape, shadow);
        QPainter painter(&below);
        painter.drawImage(QPointF(0, 0), shape);
        painter.end();
        shape = below;
    }
    return MascotLayer{shape};
}

const MascotLayer &MascotArtwork::auraLayer(bool dark, double presenceGlow)
{
    return cached(m_aura, dark, presenceGlow, [dark](double g) { return makeAura(dark, g); });
}

MascotLayer MascotArtwork::makeAura(bool dark, double g)
{
    if (!MascotGlows::showsAura(dark, g))
        return MascotLayer{};
    const QSizeF size(168 + 4 * 18, 178 + 4 * 18);
    const QPointF centre(size.width() / 2, size.height() / 2);
    QImage outer = canvas(size);
    {
        QPainter painter(&outer);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRadialEllipse(painter, centre, QSizeF(168, 178),
                          {signalAt(0.42 * g), signalAt(0.18 * g), signalAt(0.05 * g), QColor(255, 92, 53, 0)}, 8,
                          92);
    }
    blur(outer, 18);
    QImage inner = canvas(size);
    {
        QPainter painter(&inner);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRadialEllipse(painter, centre, QSizeF(132, 148),
                          {artworkWithAlpha(Qt::white, 0.2 * g), signalAt(0.12 * g), QColor(255, 92, 53, 0)}, 4, 70);
    }
    blur(inner, 8);
    QPainter painter(&outer);
    painter.drawImage(QPointF(0, 0), inner);
    painter.end();
    return MascotLayer{outer};
}

const MascotLayer &MascotArtwork::floorLayer(bool dark, double presenceGlow)
{
    return cached(m_floor, dark, presenceGlow, [dark](double g) { return makeFloor(dark, g); });
}

MascotLayer MascotArtwork::makeFloor(bool dark, double g)
{
    const MascotGlows::FloorGlow glow = MascotGlows::floorGlow(dark, g);
    const QSizeF size(glow.size.width() + 8 * glow.blur, glow.size.height() + 8 * glow.blur);
    QImage image = canvas(size);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRadialEllipse(painter, QPointF(size.width() / 2, size.height() / 2), glow.size, glow.colors, 2, 58);
    }
    blur(image, glow.blur);
    return MascotLayer{image};
}
