#include "Overlays/MascotArtwork.h"
#include "Overlays/MascotLimbGlow.h"

#include <QPainter>

#include <gtest/gtest.h>

TEST(MascotArtwork, OurDrawingMeetsWhatTheFigureExpectsOfIt)
{
    MascotArtwork artwork(&MascotArtwork::loadCompiledIn);
    const std::optional<QImage> &image = artwork.image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(296, 344));
    EXPECT_EQ(image->deviceIndependentSize(), QSizeF(148, 172)) << "a double-density image";

    // The eyelids fall on the eyes: dark ink 40 points above the centre, 38 apart.
    const QImage plain = image->convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    for (const int x : {148 - 38, 148 + 38}) {
        const QRgb eye = plain.pixel(x, 172 - 80 + 4);
        EXPECT_TRUE(MascotLimbGlow::isInkPixel(qRed(eye), qGreen(eye), qBlue(eye), qAlpha(eye))) << x;
    }
    // The body is signal orange, the corners clear.
    const QRgb belly = plain.pixel(148, 220);
    EXPECT_TRUE(MascotLimbGlow::isBodyPixel(qRed(belly), qGreen(belly), qBlue(belly), qAlpha(belly)));
    EXPECT_EQ(qAlpha(plain.pixel(2, 2)), 0);

    // Its limbs stand away from the body, so it has a limb glow, at its size in points.
    const std::optional<QImage> &glow = artwork.limbGlow();
    ASSERT_TRUE(glow);
    EXPECT_EQ(glow->deviceIndependentSize(), QSizeF(148, 172));
    const std::optional<MascotLimbGlow::Analysis> analysis = MascotLimbGlow::analyse(*image);
    ASSERT_TRUE(analysis);
    const auto limbPixels = std::count(analysis->limbs.begin(), analysis->limbs.end(), 1);
    EXPECT_GT(limbPixels, 4 * analysis->measures.minimumPiece) << "two arms and two legs";
    // The face is not a limb: nothing glows on the eyes.
    EXPECT_EQ(analysis->limbs[std::size_t(92 * 296 + 110)], 0);
}

TEST(MascotArtwork, LoadsOnceAndRemembersAFailedLoad)
{
    int loads = 0;
    MascotArtwork missing([&loads] {
        ++loads;
        return std::optional<QImage>();
    });
    for (int frame = 0; frame < 30; ++frame) {
        EXPECT_FALSE(missing.image());
        EXPECT_FALSE(missing.limbGlow());
    }
    EXPECT_EQ(loads, 1);
    // Without artwork the figure is the orange rounded square.
    const MascotLayer &substitute = missing.figureLayer(false, 1);
    ASSERT_FALSE(substitute.image.isNull());
    const QImage pixels = substitute.image;
    const QPoint centre(pixels.width() / 2, pixels.height() / 2);
    EXPECT_EQ(pixels.pixelColor(centre), QColor(0xFF, 0x5C, 0x35));

    // No orange at all: an artwork without a limb glow.
    QImage grey(40, 40, QImage::Format_ARGB32_Premultiplied);
    grey.fill(QColor(30, 30, 30));
    MascotArtwork plain([&grey] { return std::optional<QImage>(grey); });
    EXPECT_TRUE(plain.image());
    EXPECT_FALSE(plain.limbGlow());
}

TEST(MascotArtwork, LayersAreDrawnOncePerAppearanceAndGlow)
{
    MascotArtwork artwork(&MascotArtwork::loadCompiledIn);
    artwork.figureLayer(true, 1.0);
    artwork.floorLayer(true, 1.0);
    artwork.auraLayer(true, 1.0);
    const int first = artwork.layerRenders();
    for (int frame = 0; frame < 30; ++frame) {
        artwork.figureLayer(true, 1.0);
        artwork.floorLayer(true, 1.0);
        artwork.auraLayer(true, 1.0);
    }
    EXPECT_EQ(artwork.layerRenders(), first);
    artwork.figureLayer(false, 1.0);
    EXPECT_EQ(artwork.layerRenders(), first + 1) << "light mode draws the figure again";
    artwork.figureLayer(false, 3.0);
    artwork.figureLayer(false, 2.0);
    EXPECT_EQ(artwork.layerRenders(), first + 2) << "glows past 2 draw as 2";
    EXPECT_TRUE(artwork.auraLayer(false, 1.0).image.isNull()) << "no aura in light mode";
}

TEST(MascotArtwork, GlowStrengthsFollowAppearanceAndSettings)
{
    using namespace MascotGlows;
    // Aura: dark mode above 0.02 only, growing with the glow.
    EXPECT_FALSE(showsAura(false, 2));
    EXPECT_FALSE(showsAura(true, 0));
    EXPECT_FALSE(showsAura(true, 0.02));
    EXPECT_TRUE(showsAura(true, 0.021));
    EXPECT_NEAR(auraScale(0.021), 0.8542, 1e-4);
    EXPECT_DOUBLE_EQ(auraScale(2), 1.25);
    EXPECT_DOUBLE_EQ(auraScale(5), 1.25);

    // Floor glow: a fixed grey shadow in light mode; faded to 0.15 at glow 0 in dark.
    const FloorGlow light = floorGlow(false, 0);
    EXPECT_EQ(light.size, QSizeF(110, 24));
    EXPECT_DOUBLE_EQ(light.opacity, 1);
    const FloorGlow dark = floorGlow(true, 0);
    EXPECT_EQ(dark.size, QSizeF(128, 30));
    EXPECT_DOUBLE_EQ(dark.opacity, 0.15);
    EXPECT_NEAR(dark.colors[0].alphaF(), 0.28 * 0.35, 0.01) << "the floor strength never drops below 0.35";

    // Shadows: light ones ignore the glow; dark ones lose the halo at 0 but keep the rim.
    const auto lightShadows = artworkShadows(false, 0);
    const auto lightStrong = artworkShadows(false, 2);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(lightShadows[i].alpha, lightStrong[i].alpha);
    const auto darkNone = artworkShadows(true, 0);
    EXPECT_DOUBLE_EQ(darkNone[0].alpha, 0.45);
    EXPECT_DOUBLE_EQ(darkNone[1].alpha, 0);
    EXPECT_DOUBLE_EQ(darkNone[2].alpha, 0);
    EXPECT_DOUBLE_EQ(artworkShadows(true, 2)[1].alpha, 1.1) << "drawn fully opaque";

    // Limb glow.
    EXPECT_FALSE(showsLimbGlow(0));
    EXPECT_FALSE(showsLimbGlow(0.02));
    EXPECT_TRUE(showsLimbGlow(0.03));
    EXPECT_DOUBLE_EQ(limbGlowOpacity(true, 2), 2);
    EXPECT_DOUBLE_EQ(limbGlowOpacity(false, 2), 1.5);
    EXPECT_DOUBLE_EQ(limbGlowScale(2), 1.08);
}
