#include "Overlays/MascotLimbGlow.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

const QColor orange(255, 92, 53);
const QColor ink(20, 20, 17);

// A transparent image with an orange body and dark shapes around it.
QImage canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void fill(QImage &image, const QRect &rect, const QColor &color)
{
    QPainter painter(&image);
    painter.fillRect(rect, color);
}

int alphaAt(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

} // namespace

TEST(MascotLimbGlow, WorkingSizeAndMeasures)
{
    struct SizeCase {
        QSize pixels;
        std::optional<QSize> working;
    };
    const SizeCase sizes[] = {
        {{1024, 2048}, QSize(256, 512)}, {{296, 344}, QSize(296, 344)}, {{5, 5}, QSize(8, 8)},
        {{2000, 10}, QSize(512, 8)},     {{0, 40}, std::nullopt},      {{40, 0}, std::nullopt},
    };
    for (const SizeCase &c : sizes)
        EXPECT_EQ(MascotLimbGlow::workingSize(c.pixels), c.working) << c.pixels.width() << "x" << c.pixels.height();

    struct MeasureCase {
        int bodyWidth;
        QSize working;
        MascotLimbGlow::Measures expected; // relative to a body at x 100, y 100 to 300
    };
    const MeasureCase measures[] = {
        {60, {296, 344}, {60, 10, 90, 165, 296, 102, 28, 163, 280, 4, 2}},
        {180, {296, 344}, {180, 20, 80, 285, 296, 103, 36, 284, 280, 4, 2}},
        {400, {512, 512}, {400, 44, 56, 513, 290, 108, 80, 510, 524, 7, 4}},
    };
    for (const MeasureCase &c : measures) {
        SCOPED_TRACE(c.bodyWidth);
        const MascotLimbGlow::BodyBox body{100, 100 + c.bodyWidth - 1, 100, 300};
        const MascotLimbGlow::Measures m = MascotLimbGlow::measures(body, c.working);
        EXPECT_EQ(m.bodyWidth, c.expected.bodyWidth);
        EXPECT_EQ(m.margin, c.expected.margin);
        EXPECT_EQ(m.leftLimit, c.expected.leftLimit);
        EXPECT_EQ(m.rightLimit, c.expected.rightLimit);
        EXPECT_EQ(m.bottomCut, c.expected.bottomCut);
        EXPECT_EQ(m.topCut, c.expected.topCut);
        EXPECT_EQ(m.topBandDepth, c.expected.topBandDepth);
        EXPECT_EQ(m.growthRightEdge, c.expected.growthRightEdge);
        EXPECT_EQ(m.minimumPiece, c.expected.minimumPiece);
        EXPECT_EQ(m.haloRadius, c.expected.haloRadius);
        EXPECT_EQ(m.blurRadius, c.expected.blurRadius);
    }
}

TEST(MascotLimbGlow, PixelTests)
{
    EXPECT_TRUE(MascotLimbGlow::isBodyPixel(255, 92, 53, 255));
    EXPECT_TRUE(MascotLimbGlow::isBodyPixel(141, 41, 99, 41));
    EXPECT_FALSE(MascotLimbGlow::isBodyPixel(255, 92, 53, 40));  // too faint
    EXPECT_FALSE(MascotLimbGlow::isBodyPixel(200, 160, 53, 255)); // too yellow
    EXPECT_FALSE(MascotLimbGlow::isBodyPixel(120, 60, 30, 255));  // too dark
    EXPECT_FALSE(MascotLimbGlow::isBodyPixel(180, 140, 50, 255)); // R not 40 above G
    EXPECT_TRUE(MascotLimbGlow::isInkPixel(71, 71, 71, 41));
    EXPECT_FALSE(MascotLimbGlow::isInkPixel(72, 10, 10, 255));
    EXPECT_FALSE(MascotLimbGlow::isInkPixel(10, 10, 10, 40));
}

TEST(MascotLimbGlow, NoBodyNoGlow)
{
    QImage image = canvas(64, 64);
    fill(image, QRect(10, 10, 40, 40), ink);
    EXPECT_FALSE(MascotLimbGlow::makeLimbGlowImage(image));
    EXPECT_FALSE(MascotLimbGlow::makeLimbGlowImage(QImage()));
}

TEST(MascotLimbGlow, InkTouchingTheBodyIsNoLimb)
{
    // Body x 60...119, y 40...159. Ink pixels at set distances from its corner.
    QImage image = canvas(200, 200);
    fill(image, QRect(60, 40, 60, 120), orange);
    QImage probe = image;
    fill(probe, QRect(120 + 3, 160 + 3, 1, 1), ink); // body at offset (-4, -4): too near
    fill(probe, QRect(124, 100, 1, 1), ink);         // body at (-5, 0): far enough
    const std::optional<MascotLimbGlow::Analysis> a = MascotLimbGlow::analyse(probe);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->limbInk[std::size_t(163 * 200 + 123)], 0);
    EXPECT_EQ(a->limbInk[std::size_t(100 * 200 + 124)], 1);
}

TEST(MascotLimbGlow, GrowsFromSeedsOutsideTheBodyColumnOnly)
{
    // Body x 60...119, y 40...159 (width 60: left limit 50, right limit 125,
    // bottom cut 155, top cut 42, growth right edge 123). Minimum piece 280.
    QImage image = canvas(200, 200);
    fill(image, QRect(60, 40, 60, 120), orange);
    fill(image, QRect(10, 60, 20, 20), ink);  // an arm left of the body
    fill(image, QRect(70, 165, 20, 20), ink); // a leg below the bottom cut
    fill(image, QRect(125, 60, 16, 20), ink); // a hand right of the right limit
    // An arm that reaches into a hole in the body: the hole's ink is far
    // enough from orange to be limb ink, but the keep-out box stops growth.
    fill(image, QRect(0, 88, 100, 14), ink);
    fill(image, QRect(80, 80, 20, 40), ink);
    const std::optional<MascotLimbGlow::Analysis> a = MascotLimbGlow::analyse(image);
    ASSERT_TRUE(a);
    const auto limb = [&](int x, int y) { return a->limbs[std::size_t(y * 200 + x)]; };
    const auto limbInk = [&](int x, int y) { return a->limbInk[std::size_t(y * 200 + x)]; };
    EXPECT_EQ(limb(20, 70), 1);
    EXPECT_EQ(limb(80, 175), 1);
    EXPECT_EQ(limb(130, 65), 1);
    EXPECT_EQ(limb(20, 95), 1);
    EXPECT_EQ(limbInk(88, 110), 1);
    EXPECT_EQ(limb(88, 110), 0) << "ink inside the body column never seeds, and growth stops at the box";
}

TEST(MascotLimbGlow, SpecksBelowTheMinimumPieceVanish)
{
    // Minimum piece for 200 x 200: max(40000 / 500, 280) = 280 pixels.
    struct Case {
        QSize piece;
        bool glows;
    };
    const Case cases[] = {{{14, 20}, true}, {{9, 31}, false}}; // 280 and 279 pixels
    for (const Case &c : cases) {
        SCOPED_TRACE(c.piece.width() * c.piece.height());
        QImage image = canvas(200, 200);
        fill(image, QRect(80, 40, 60, 120), orange);
        fill(image, QRect(QPoint(20, 60), c.piece), ink);
        const std::optional<QImage> glow = MascotLimbGlow::makeLimbGlowImage(image);
        ASSERT_TRUE(glow);
        EXPECT_EQ(alphaAt(*glow, 25, 70) > 0, c.glows);
        if (!c.glows) {
            const QImage all = glow->convertToFormat(QImage::Format_ARGB32_Premultiplied);
            for (int y = 0; y < all.height(); ++y)
                for (int x = 0; x < all.width(); ++x)
                    ASSERT_EQ(qAlpha(all.pixel(x, y)), 0) << x << "," << y;
        }
    }
}

TEST(MascotLimbGlow, TheRingIsStrongerThanTheLimbAndTheImageKeepsItsPointSize)
{
    // A 512 x 512 working image: halo radius 7, blur radius 4 (twice: 8).
    QImage image = canvas(1024, 1024);
    fill(image, QRect(400, 200, 240, 400), orange);
    fill(image, QRect(40, 300, 120, 120), ink); // a big block left of the body
    image.setDevicePixelRatio(2);
    const std::optional<QImage> glow = MascotLimbGlow::makeLimbGlowImage(image);
    ASSERT_TRUE(glow);
    EXPECT_EQ(glow->size(), QSize(512, 512));
    EXPECT_EQ(glow->deviceIndependentSize(), QSizeF(512, 512)) << "the artwork's size in points";
    // Deep inside the block: the limb colour; just outside it: the ring's.
    const QColor limb = glow->pixelColor(50, 180);
    EXPECT_EQ(qAlpha(glow->pixel(50, 180)), 120);
    EXPECT_EQ(limb.red(), 255) << "premultiplied 120 red of 120 alpha";
    EXPECT_GT(alphaAt(*glow, 82, 180), 120);
    EXPECT_EQ(alphaAt(*glow, 80, 120), 0) << "nothing far from the limb";
    EXPECT_EQ(alphaAt(*glow, 260, 240), 0) << "nothing on the body";
}
