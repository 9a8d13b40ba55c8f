/*
 * Checks the page building blocks by laying out real widgets and then reading their geometry,
 * their masks or the pixels they draw. Most tests put a widget in a host or show it directly, let
 * the layouts settle through showAt(), and only then measure, because sizes are not final before
 * the posted layout requests have been handled. The ThemeTest fixture supplies a light desktop and
 * puts the appearance back afterwards, so a test may switch to dark without affecting the next
 * one.
 */
#include "Theme/CachedShadow.h"
#include "Theme/QuilvoPageChrome.h"
#include "ThemeTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Lets layouts (and the layouts their results ask for) settle.
void settle()
{
    // Handling one layout request can post another to a parent or child, so a single pass may not
    // be enough. Five passes of 10 ms take at least 50 ms.
    for (int pass = 0; pass < 5; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        spinFor(10);
    }
}

// Shows a widget offscreen at a size and lets the layouts settle.
void showAt(QWidget &widget, int width, int height)
{
    widget.resize(width, height);
    widget.show();
    settle();
}

} // namespace

TEST_F(ThemeTest, HeaderBadgeDefaultsToSparklesAndNeedsText)
{
    QuilvoPageHeader withText(QStringLiteral("History"), QStringLiteral("Every take"), QStringLiteral("Local"));
    ASSERT_NE(withText.badge(), nullptr);
    EXPECT_EQ(withText.badge()->symbol(), "sparkles");
    EXPECT_EQ(withText.badge()->text(), "Local");

    // A symbol without text makes no badge, although the symbol's name is still accepted.
    QuilvoPageHeader withImage(QStringLiteral("History"), QStringLiteral("Every take"), std::nullopt,
                               QStringLiteral("mic.fill"));
    EXPECT_EQ(withImage.badge(), nullptr);
    EXPECT_EQ(QuilvoPageHeader::badgeSymbol(QStringLiteral("mic.fill")), "mic.fill");
}

TEST_F(ThemeTest, ALongSubtitleWrapsAndTheBadgeStaysTrailing)
{
    // Eight copies of a 42 character sentence make 336 characters, too long for a few lines in a
    // host 420 wide.
    const QString longText = QStringLiteral("Quilvo keeps every take on this computer. ").repeated(8);
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *header = new QuilvoPageHeader(QStringLiteral("Privacy"), longText, QStringLiteral("Local only"),
                                        std::nullopt, QuilvoPageHeader::defaultBadgeColor(), &host);
    layout->addWidget(header);
    // The stretch takes the spare height, so the label's height comes from its wrapped text and
    // not from the 600 pixel host.
    layout->addStretch();
    showAt(host, 420, 600);

    const QFontMetrics metrics(header->subtitleLabel()->font());
    EXPECT_GT(header->subtitleLabel()->height(), 3 * metrics.lineSpacing());
    EXPECT_TRUE(header->subtitleLabel()->wordWrap());
    EXPECT_EQ(header->subtitleLabel()->text(), longText) << "never cut";
    // QRect::right() is x + width - 1, so a badge touching the trailing edge ends at the header's
    // width minus 1.
    EXPECT_EQ(header->badge()->geometry().right(), header->width() - 1);
}

TEST_F(ThemeTest, PageColumnIsAtMost960AndCentred)
{
    QuilvoThemePage page;
    page.contentLayout()->addWidget(new QLabel(QStringLiteral("Content")));
    showAt(page, 1400, 700);
    EXPECT_EQ(page.column()->width(), 960);
    // Measured from the viewport, which a scroll bar could make narrower than the page. A viewport
    // of 1400 puts the column at (1400 - 960) / 2 = 220.
    EXPECT_EQ(page.column()->x(), (page.viewport()->width() - 960) / 2);
    const QMargins padding = page.contentLayout()->contentsMargins();
    // The side paddings together take 960 - 904 = 56 pixels.
    EXPECT_EQ(page.column()->width() - padding.left() - padding.right(), 904);

    // Below the 960 limit the column fills the viewport and nothing is left over to centre it in.
    page.resize(800, 700);
    settle();
    EXPECT_EQ(page.column()->width(), page.viewport()->width());
    EXPECT_EQ(page.column()->x(), 0);
}

TEST_F(ThemeTest, TallContentScrollsAndCardsSpanTheColumn)
{
    QuilvoThemePage page;
    auto *card = new QuilvoThemeCard(20);
    auto *small = new QLabel(QStringLiteral("Narrow"));
    card->contentLayout()->addWidget(small);
    page.contentLayout()->addWidget(card);
    auto *tall = new QWidget;
    // Far taller than the 600 pixel page, so the page has to scroll.
    tall->setMinimumHeight(2000);
    page.contentLayout()->addWidget(tall);
    showAt(page, 1000, 600);

    // The scroll range is set by the layout, which may finish later than showAt() does, so the
    // test waits for it.
    EXPECT_TRUE(waitUntil([&] { return page.verticalScrollBar()->maximum() > 0; }, 3000));
    const int inner = page.column()->width() - 2 * QuilvoThemePage::columnPadding;
    EXPECT_EQ(card->width(), inner);
    EXPECT_EQ(card->mapTo(page.column(), QPoint(0, 0)).x(), QuilvoThemePage::columnPadding);
    // This is the card's own padding, the 20 given to its constructor, and comes on top of the
    // column's padding.
    EXPECT_EQ(small->x(), 20) << "content at the leading edge";
}

TEST_F(ThemeTest, CardShadowFollowsTheCardFromACachedImage)
{
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(40, 40, 40, 40);
    QuilvoThemeCard *card = quilvoThemeCard(new QLabel(QStringLiteral("Inside")), 20);
    layout->addWidget(card);
    showAt(host, 500, 300);

    CachedDropShadow *shadow = card->shadow();
    ASSERT_NE(shadow, nullptr);
    // The shadow is a sibling of the card and not its child, since a child could not draw outside
    // the card's edges.
    EXPECT_EQ(shadow->parentWidget(), &host);
    EXPECT_TRUE(shadow->isVisible());
    EXPECT_TRUE(shadow->geometry().contains(card->geometry()));
    const QObjectList &stack = host.children();
    // Qt keeps sibling widgets in stacking order, the later ones on top, so the shadow must come
    // directly before the card in the list.
    EXPECT_EQ(stack.indexOf(shadow) + 1, stack.indexOf(card)) << "right under the card";

    // Painting again and at other sizes blurs nothing new.
    host.grab();
    // Counted after the first painting, so the image made for that one is included. The larger
    // host then stretches the card, and an unchanged count shows that the new size needed no new
    // image.
    const int images = cachedShadowImageCount();
    host.resize(700, 500);
    settle();
    host.grab();
    host.grab();
    EXPECT_EQ(cachedShadowImageCount(), images);

    // As a separate widget, the shadow does not disappear with the card by itself and has to
    // follow it.
    card->hide();
    EXPECT_FALSE(shadow->isVisible());
}

TEST_F(ThemeTest, ACardShownBeforeALayoutPlacedItDrawsNothingThere)
{
    QWidget host;
    showAt(host, 800, 600);
    // The point (300, 200) lies inside both the default 640 × 480 area and the rectangle set
    // later, which covers x from 100 to 499 and y from 100 to 299. One pixel therefore serves all
    // the comparisons.
    const QColor background = host.grab().toImage().pixelColor(300, 200);

    // Made without a parent (as every page makes its cards), it has the
    // default size of a new window, 640 × 480, until a layout places it.
    auto *card = new QuilvoThemeCard(20);
    card->setParent(&host);
    // setParent() hides a widget, so it has to be shown explicitly.
    card->show();
    EXPECT_EQ(host.grab().toImage().pixelColor(300, 200), background) << "no stray panel";
    EXPECT_FALSE(card->shadow()->isVisible());

    // Takes the place of the layout that would normally position the card.
    card->setGeometry(100, 100, 400, 200);
    EXPECT_NE(host.grab().toImage().pixelColor(300, 200), background) << "placed, it draws";
    EXPECT_TRUE(card->shadow()->isVisible());
}

TEST_F(ThemeTest, FloatingStageCutsContentAtItsRoundedEdge)
{
    QuilvoFloatingStage stage;
    auto *content = new QWidget;
    content->setMinimumHeight(1200);
    stage.contentLayout()->addWidget(content);
    showAt(stage, 600, 400);

    QWidget *surface = stage.surface();
    EXPECT_EQ(surface->geometry(), QRect(18, 18, 600 - 36, 400 - 36));
    const QRegion mask = surface->mask();
    // The mask is in the surface's coordinates. Points next to two opposite corners must be cut
    // away, while the middle of the bottom edge and a point 24 pixels in from the corner must
    // remain.
    EXPECT_FALSE(mask.contains(QPoint(1, 1)));
    EXPECT_FALSE(mask.contains(QPoint(surface->width() - 2, surface->height() - 2)));
    EXPECT_TRUE(mask.contains(QPoint(surface->width() / 2, surface->height() - 2)));
    EXPECT_TRUE(mask.contains(QPoint(24, 24)));
    // A widget's mask also clips its children, so the content has to be a child of the surface to
    // be cut.
    EXPECT_EQ(content->parentWidget(), surface);
}

TEST_F(ThemeTest, AccentWashFadesFromTheTopLeadingCornerOverTheWindowColour)
{
    const QColor accent(94, 92, 230);
    const QLinearGradient gradient = QuilvoPageChrome::accentWashGradient(QRectF(0, 0, 100, 50), accent);
    EXPECT_EQ(gradient.start(), QPointF(0, 0));
    EXPECT_EQ(gradient.finalStop(), QPointF(100, 50));
    ASSERT_EQ(gradient.stops().size(), 3);
    // The tolerance allows for alpha rounded to 8 bits: 0.08 × 255 = 20.4 becomes 20, which reads
    // back as 0.0784.
    EXPECT_NEAR(gradient.stops()[0].second.alphaF(), 0.08, 0.002);
    EXPECT_NEAR(gradient.stops()[1].second.alphaF(), 0.025, 0.002);
    EXPECT_EQ(gradient.stops()[1].first, 0.5);
    EXPECT_EQ(gradient.stops()[2].second.alpha(), 0);

    ColorThemeBridge::applyAppearance(AppAppearanceMode::dark);
    QuilvoAccentWash wash(accent);
    wash.resize(200, 100);
    const QImage drawn = wash.grab().toImage();
    // The gradient has faded out at the bottom right, leaving the plain window colour. At the top
    // left 8% of the accent is mixed in: a window blue of 30, for example, would become 30 + 0.08
    // × 200 = 46, well beyond the tolerance of 2.
    EXPECT_TRUE(closeTo(QColor(drawn.pixel(199, 99)), windowColorOf(ColorScheme::dark), 1));
    EXPECT_FALSE(closeTo(QColor(drawn.pixel(0, 0)), windowColorOf(ColorScheme::dark), 2)) << "tinted";
}
