// The gallery of theme widgets on a real X display, light and dark; the
// captures are kept under <build>/screenshots/ThemeGallery/.
#include "TestConfig.h"
#include "ThemeTestSupport.h"
#include "XvfbSession.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The picture and the points come from the same run of the gallery, because the points are only
// valid for that run's layout.
struct Capture {
    QImage image;
    QJsonObject probes;
};

// A name the gallery did not print gives an empty array, whose values read as 0, so the result
// would be the pixel at (0, 0). The names must match the keys in the gallery's JSON.
QColor at(const Capture &capture, const char *probe)
{
    const QJsonArray point = capture.probes.value(QLatin1String(probe)).toArray();
    return capture.image.pixelColor(point.at(0).toInt(), point.at(1).toInt());
}

std::string describe(const QColor &color)
{
    return color.name().toStdString();
}

} // namespace

TEST(ThemeGallery, FillsFollowTheModeTheSelectionIsAccentedAndThePillStaysDark)
{
    XvfbSession display;
    QUILVO_REQUIRE_XVFB(display);
    const QString folder = QStringLiteral(QUILVO_TEST_BUILD_DIR "/screenshots/ThemeGallery");
    ASSERT_TRUE(QDir().mkpath(folder));

    // Both runs are kept until the end because the last check compares one with the other.
    Capture captures[2];
    const char *modes[2] = {"light", "dark"};
    for (int i = 0; i < 2; ++i) {
        const QString file = folder + QStringLiteral("/gallery-") + QLatin1String(modes[i]) + QStringLiteral(".png");
        // Without this, a capture left from an earlier run could be taken for a new one.
        QFile::remove(file);
        QProcess gallery;
        gallery.setProcessEnvironment(display.environment());
        gallery.start(QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/quilvo-theme-gallery"),
                      {QStringLiteral("--mode"), QLatin1String(modes[i]), QStringLiteral("--out"), file});
        // Also false when the program could not be started. The 30 seconds leave room for the
        // gallery's own wait of up to 10.
        ASSERT_TRUE(gallery.waitForFinished(30000)) << modes[i];
        ASSERT_EQ(gallery.exitCode(), 0) << gallery.readAllStandardError().toStdString();
        // Output that is not JSON becomes an empty object, which the last assertion of the loop
        // catches.
        captures[i].probes = QJsonDocument::fromJson(gallery.readAllStandardOutput().trimmed()).object();
        captures[i].image = QImage(file);
        ASSERT_FALSE(captures[i].image.isNull()) << file.toStdString();
        ASSERT_FALSE(captures[i].probes.isEmpty());
    }
    const Capture &light = captures[0];
    const Capture &dark = captures[1];

    // The window's wash, the card fill and the stage follow the mode.
    for (const char *probe : {"wash", "cardFill", "stage"}) {
        // Lightness runs from 0 to 255, and the wide gap between the two limits leaves room for
        // tints.
        EXPECT_GT(at(light, probe).lightness(), 200) << probe << " " << describe(at(light, probe));
        EXPECT_LT(at(dark, probe).lightness(), 70) << probe << " " << describe(at(dark, probe));
    }

    // The selected card is bordered in the accent, the others are not.
    for (const Capture *capture : {&light, &dark}) {
        const QJsonArray accent = capture->probes.value(QStringLiteral("accent")).toArray();
        const QColor accentColor(accent.at(0).toInt(), accent.at(1).toInt(), accent.at(2).toInt());
        EXPECT_TRUE(closeTo(at(*capture, "selectedBorder"), accentColor, 12)) << describe(at(*capture, "selectedBorder"));
        // Passes when at least one channel is more than 60 away from the accent.
        EXPECT_FALSE(closeTo(at(*capture, "unselectedBorder"), accentColor, 60));
    }

    // The pill is dark in both.
    EXPECT_LT(at(light, "pill").lightness(), 50) << describe(at(light, "pill"));
    EXPECT_LT(at(dark, "pill").lightness(), 50) << describe(at(dark, "pill"));
    // Even between a white and a black backdrop, 4% of 255 is about 10, which is within the
    // tolerance of 12.
    EXPECT_TRUE(closeTo(at(light, "pill"), at(dark, "pill"), 12)) << "the pill lets 4% of the backdrop through";
}
