#include "Theme/QuilvoBrand.h"
#include "ThemeTestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>

namespace {

// How many pixels of a drawn icon are not fully transparent.
int coveredPixels(const QIcon &icon, int side)
{
    const QImage image = icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
    int covered = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            covered += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    }
    return covered;
}

// The colour of the most opaque pixel of a drawn icon.
QColor strongestColor(const QIcon &icon, int side)
{
    const QImage image = icon.pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
    QRgb best = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > qAlpha(best))
                best = image.pixel(x, y);
        }
    }
    return QColor(qRed(best), qGreen(best), qBlue(best));
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

const QByteArray squareSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8" fill="#000"/></svg>)";

} // namespace

TEST(QuilvoBrand, MarkGeometryScalesWithTheWidth)
{
    const QuilvoBrand::MarkGeometry at84 = QuilvoBrand::markGeometry(84);
    EXPECT_DOUBLE_EQ(at84.cornerRadius, 22.3125);
    EXPECT_DOUBLE_EQ(at84.lineWidth, 5.90625);
    // The strokes run from 72 to 184 units across and from 76 to 180 down.
    const QRectF bounds = at84.strokes.boundingRect();
    EXPECT_DOUBLE_EQ(bounds.left(), 72 * 84 / 256.0);
    EXPECT_DOUBLE_EQ(bounds.right(), 184 * 84 / 256.0);
    EXPECT_DOUBLE_EQ(bounds.top(), 76 * 84 / 256.0);
    EXPECT_DOUBLE_EQ(bounds.bottom(), 180 * 84 / 256.0);
    EXPECT_EQ(QuilvoBrand::signal(), QColor(0xFF, 0x5C, 0x35));
    EXPECT_EQ(QuilvoBrand::ink(), QColor(0x14, 0x14, 0x11));
}

TEST(QuilvoBrand, ArtworkIsOursWithTheFirstNameWinning)
{
    const auto builtIn = QuilvoBrand::markImage(ColorScheme::dark);
    ASSERT_TRUE(builtIn);
    EXPECT_EQ(builtIn->name, "QuilvoMark");

    QTemporaryDir folder;
    EXPECT_FALSE(QuilvoBrand::markImage(std::nullopt, folder.path()));
    writeFile(folder.filePath(QStringLiteral("QuilvoMark.svg")), "not an image");
    writeFile(folder.filePath(QStringLiteral("QuilvoMarkPaper.svg")), squareSvg);
    EXPECT_EQ(QuilvoBrand::markImage(ColorScheme::light, folder.path())->name, "QuilvoMarkPaper");
    writeFile(folder.filePath(QStringLiteral("QuilvoMark.svg")), squareSvg);
    EXPECT_EQ(QuilvoBrand::markImage(ColorScheme::light, folder.path())->name, "QuilvoMark");
    EXPECT_EQ(QuilvoBrand::markImage(ColorScheme::dark, folder.path())->name, "QuilvoMark");
}

TEST(QuilvoBrand, MarkViewShowsTheArtworkAndIsNamedQuilvo)
{
    QuilvoMark mark(84);
    EXPECT_EQ(mark.size(), QSize(84, 84));
    EXPECT_EQ(mark.accessibleName(), "quilvo");
    EXPECT_EQ(mark.artworkName(), "QuilvoMark");
    const QImage drawn = mark.grab().toImage();
    const QColor face = drawn.pixel(42, 8);
    EXPECT_GT(face.red(), 240) << "the signal-coloured face";
    EXPECT_LT(face.green(), 120);
}

TEST(TrayIconImages, OneImagePerStatusSharedByEveryIdleStatus)
{
    TrayIconImages images([](const QString &) { return QIcon(); });
    const QIcon ready = images.image(DictationStatus::ready(), ColorScheme::light);
    EXPECT_EQ(images.image(DictationStatus::completed(), ColorScheme::light).cacheKey(), ready.cacheKey());
    EXPECT_EQ(images.image(DictationStatus::failed(QStringLiteral("No speech")), ColorScheme::light).cacheKey(),
              ready.cacheKey());
    const QIcon recording = images.image(DictationStatus::recording(), ColorScheme::light);
    EXPECT_EQ(images.image(DictationStatus::recording(), ColorScheme::light).cacheKey(), recording.cacheKey());
    EXPECT_NE(recording.cacheKey(), ready.cacheKey());
    EXPECT_NE(images.image(DictationStatus::transcribing(), ColorScheme::light).cacheKey(), recording.cacheKey());
}

TEST(TrayIconImages, NeverEmptyWithoutATheme)
{
    // A theme that has nothing, and one whose icons draw nothing.
    QPixmap blank(22, 22);
    blank.fill(Qt::transparent);
    const QIcon blankIcon(blank);
    for (const TrayIconImages::ThemeLookup &lookup :
         {TrayIconImages::ThemeLookup([](const QString &) { return QIcon(); }),
          TrayIconImages::ThemeLookup([&](const QString &) { return blankIcon; })}) {
        TrayIconImages images(lookup);
        for (const DictationStatus &status :
             {DictationStatus::ready(), DictationStatus::recording(), DictationStatus::transcribing()}) {
            for (const int side : {16, 22, 48})
                EXPECT_GT(coveredPixels(images.image(status, ColorScheme::dark), side), side) << side;
        }
    }

    // The application's own set under an icon theme that does not exist.
    QTemporaryDir empty;
    const QStringList savedPaths = QIcon::themeSearchPaths();
    const QString savedTheme = QIcon::themeName();
    QIcon::setThemeSearchPaths({empty.path()});
    QIcon::setThemeName(QStringLiteral("quilvo-no-such-theme"));
    EXPECT_GT(coveredPixels(QuilvoBrand::trayIconImage(DictationStatus::recording(), ColorScheme::light), 22), 22);
    EXPECT_GT(coveredPixels(QuilvoBrand::trayIconImage(DictationStatus::transcribing(), ColorScheme::light), 22), 22);
    QIcon::setThemeSearchPaths(savedPaths);
    QIcon::setThemeName(savedTheme);
}

TEST(TrayIconImages, DrawnInTheTextColourOfTheDesktopsScheme)
{
    TrayIconImages images([](const QString &) { return QIcon(); });
    const QColor onDark = strongestColor(images.image(DictationStatus::ready(), ColorScheme::dark), 48);
    const QColor onLight = strongestColor(images.image(DictationStatus::ready(), ColorScheme::light), 48);
    EXPECT_EQ(onDark, TrayIconImages::inkFor(ColorScheme::dark));
    EXPECT_EQ(onLight, TrayIconImages::inkFor(ColorScheme::light));
    EXPECT_GT(onDark.lightness(), 200);
    EXPECT_LT(onLight.lightness(), 60);
}

TEST(TrayIconImages, TheIdleTraceIsUprightMirrored)
{
    // The tray's trace starts at the lower end of the left upright: y up.
    TrayIconImages images([](const QString &) { return QIcon(); });
    const QImage image = images.image(DictationStatus::ready(), ColorScheme::light)
                             .pixmap(256, 256)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    // (100, 100) of the mark lies at y = 256 - 100 in the tray image.
    EXPECT_GT(qAlpha(image.pixel(100, 156)), 128);
    EXPECT_EQ(qAlpha(image.pixel(100, 100)), 0);
}
