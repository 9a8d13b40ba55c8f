#include "OverlayTestSupport.h"
#include "TestConfig.h"

#include "Overlays/MascotArtwork.h"
#include "Overlays/MascotModel.h"
#include "Overlays/MascotPanel.h"
#include "Overlays/MascotView.h"

#include <QDir>
#include <QEvent>
#include <QImage>
#include <QMenu>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

struct ViewHarness {
    explicit ViewHarness(TuvoAnimationStyle style = TuvoAnimationStyle::still, double time = 0)
    {
        model.setAnimationStyle(style);
        TuvoMascotView::Options options;
        options.isDark = [this] { return dark; };
        options.referenceTime = [this] { return referenceTime; };
        options.random = [] { return 0.0; };
        referenceTime = time;
        view = std::make_unique<TuvoMascotView>(model, clock, MascotArtwork::shared(), options);
        view->resize(view->fittingSize());
    }

    QImage render()
    {
        view->resize(view->fittingSize());
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    }

    ManualOverlayClock clock;
    TuvoMascotModel model;
    bool dark = false;
    double referenceTime = 0;
    std::unique_ptr<TuvoMascotView> view;
};

// Kept under <build>/screenshots/MascotView/ to be looked at after a run.
void keep(const QImage &image, const QString &name)
{
    const QString folder = QStringLiteral(QUILVO_TEST_BUILD_DIR "/screenshots/MascotView");
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

bool isOrange(const QColor &color)
{
    return color.red() > 200 && color.green() > 60 && color.green() < 140 && color.blue() < 100;
}

bool isInk(const QColor &color)
{
    return color.alpha() > 200 && color.red() < 80 && color.green() < 80 && color.blue() < 80;
}

} // namespace

TEST(MascotView, ColumnSizeFollowsTheBadgesButNotTheScale)
{
    ViewHarness h;
    const QSize idle = h.view->fittingSize();
    EXPECT_EQ(idle.width(), 188 + 40);
    const int nameBadge = int(h.view->nameBadgeRect()->height());
    EXPECT_EQ(idle.height(), 20 + 210 + 10 + nameBadge + 20);

    h.model.setMood(TuvoMascotMood::listening);
    const QSize listening = h.view->fittingSize();
    EXPECT_EQ(listening.height(), idle.height() + 36 + 10) << "the activity badge above the figure";
    h.model.setMood(TuvoMascotMood::transcribing);
    EXPECT_EQ(h.view->fittingSize().height(), idle.height() + 32 + 10);
    h.model.setMood(TuvoMascotMood::happy);
    EXPECT_EQ(h.view->fittingSize(), idle);

    h.model.setShowNameBadge(false);
    EXPECT_EQ(h.view->fittingSize().height(), idle.height() - nameBadge - 10);
    EXPECT_GT(nameBadge + 10, 6) << "enough for the panel to refit";

    h.model.setShowNameBadge(true);
    h.model.setSizeScale(1.6);
    EXPECT_EQ(h.view->fittingSize(), idle);
}

TEST(MascotView, RightClicksReachTheMenuAnywhereOnTheFigureOrABadge)
{
    ViewHarness h;
    h.model.setMood(TuvoMascotMood::listening);
    h.view->resize(h.view->fittingSize());
    const QRectF figure = h.view->figureRect();
    EXPECT_TRUE(h.view->hitsContent(figure.topLeft() + QPointF(1, 1))) << "a clear corner of the figure";
    EXPECT_TRUE(h.view->hitsContent(h.view->activityBadgeRect()->center()));
    EXPECT_TRUE(h.view->hitsContent(h.view->nameBadgeRect()->center()));
    EXPECT_FALSE(h.view->hitsContent(QPointF(3, 3))) << "the clear margin";

    // Drawn larger, the hit area grows with the drawing.
    const QPointF justOutside = figure.topLeft() - QPointF(4, 4);
    EXPECT_FALSE(h.view->hitsContent(justOutside));
    h.model.setSizeScale(1.6);
    EXPECT_TRUE(h.view->hitsContent(justOutside));

    h.view->setActions({});
    h.view->showContextMenu(QPoint(10, 10));
    ASSERT_NE(h.view->openMenu(), nullptr);
    EXPECT_EQ(h.view->openMenu()->actions().size(), 5);
}

TEST(MascotView, DrawsTheFigureWithEyesThatClose)
{
    ViewHarness h;
    h.model.setShowNameBadge(false);
    h.model.setSmileEnabled(false);
    h.view->show();
    QImage open = h.render(); // laid out without the name badge
    const QPointF eye = h.view->figureRect().center() + QPointF(-38 / 2.0, -40 + 2);
    const QPointF belly = h.view->figureRect().center() + QPointF(0, 24);
    keep(open, QStringLiteral("open-light"));
    EXPECT_TRUE(isOrange(open.pixelColor(belly.toPoint()))) << "the body";
    EXPECT_TRUE(isInk(open.pixelColor(eye.toPoint()))) << "an open eye";
    EXPECT_EQ(qAlpha(open.pixel(2, 2)), 0) << "a clear margin";

    // The still style waits 3 s (the random source gives 0), then blinks.
    h.clock.advance(3.0 + 0.075);
    EXPECT_DOUBLE_EQ(h.view->expressions().blinkClosed(), 1);
    const QImage closed = h.render();
    keep(closed, QStringLiteral("closed-light"));
    EXPECT_TRUE(isOrange(closed.pixelColor(eye.toPoint()))) << "the eyelid covers the eye";

    // Beside the body, dark mode glows orange (halo and aura); light mode
    // only casts a grey shadow there.
    const QPoint beside = (h.view->figureRect().center() + QPointF(-46, -30)).toPoint();
    const auto warm = [](const QColor &c) { return c.alpha() > 20 && c.red() > c.blue() + 80; };
    EXPECT_FALSE(warm(open.pixelColor(beside))) << open.pixelColor(beside).name(QColor::HexArgb).toStdString();
    h.dark = true;
    const QImage dark = h.render();
    keep(dark, QStringLiteral("closed-dark"));
    EXPECT_TRUE(warm(dark.pixelColor(beside))) << dark.pixelColor(beside).name(QColor::HexArgb).toStdString();
}

TEST(MascotView, RunsFramesOnlyWhileSomethingMovesOnScreen)
{
    struct Case {
        const char *name;
        TuvoAnimationStyle style;
        TuvoMascotMood mood;
        bool dragging;
        bool frames;
    };
    const Case cases[] = {
        {"still and idle", TuvoAnimationStyle::still, TuvoMascotMood::idle, false, false},
        {"still and happy", TuvoAnimationStyle::still, TuvoMascotMood::happy, false, false},
        {"still and listening", TuvoAnimationStyle::still, TuvoMascotMood::listening, false, true},
        {"playful", TuvoAnimationStyle::playful, TuvoMascotMood::idle, false, true},
        {"playful while dragged", TuvoAnimationStyle::playful, TuvoMascotMood::listening, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ViewHarness h(c.style);
        h.model.setMood(c.mood);
        h.model.setDragging(c.dragging);
        EXPECT_FALSE(h.view->isAnimating()) << "nothing runs before it is shown";
        h.view->show();
        h.clock.advance(1); // the badge's entrance settles
        waitFor([&] { return h.view->isAnimating() == c.frames; });
        EXPECT_EQ(h.view->isAnimating(), c.frames);
        EXPECT_TRUE(h.view->expressions().isRunning());
        h.view->hide();
        EXPECT_FALSE(h.view->isAnimating());
        EXPECT_FALSE(h.view->expressions().isRunning());
        EXPECT_EQ(h.clock.pendingCount(), 0) << "no timer at all while hidden";
    }

    // A blink of a still figure animates, then stops again.
    ViewHarness h;
    h.model.setSmileEnabled(false);
    h.view->show();
    waitFor([&] { return !h.view->isAnimating(); });
    h.clock.advance(3.0);
    EXPECT_TRUE(h.view->isAnimating());
    h.clock.advance(0.5);
    EXPECT_TRUE(waitFor([&] { return !h.view->isAnimating(); }));
}

TEST(MascotView, TheActivityBadgeLeavesBeforeItGivesItsPlaceBack)
{
    ViewHarness h;
    h.model.setSmileEnabled(false);
    h.model.setBlinkEnabled(false);
    const QSize idle = h.view->fittingSize();
    h.view->show();
    h.model.setMood(TuvoMascotMood::transcribing);
    const QSize withBadge = h.view->fittingSize();
    EXPECT_GT(withBadge.height(), idle.height()) << "room for the entrance at once";
    h.clock.advance(1);

    // The height the badge takes above the figure, as drawn.
    const auto badgeInk = [&] {
        const QImage image = h.render();
        const int top = int(h.view->figureRect().top());
        int most = 0;
        for (int y = 0; y < top; ++y)
            for (int x = 0; x < image.width(); ++x)
                most = std::max(most, qAlpha(image.pixel(x, y)));
        return most;
    };
    const int shown = badgeInk();
    EXPECT_GT(shown, 100);

    int resized = 0;
    QObject::connect(h.view.get(), &TuvoMascotView::fittingSizeChanged, [&] { ++resized; });
    h.model.setMood(TuvoMascotMood::happy);
    h.clock.advance(0.1);
    EXPECT_EQ(h.view->fittingSize(), withBadge) << "the place stays while it leaves";
    ASSERT_TRUE(h.view->activityBadgeRect());
    const int leaving = badgeInk();
    EXPECT_GT(leaving, 0) << "still drawn";
    EXPECT_LT(leaving, shown) << "fading";
    EXPECT_EQ(resized, 0);

    h.clock.advance(1);
    EXPECT_TRUE(waitFor([&] { return !h.view->activityBadgeRect(); }, 1000)) << "gone after it settles";
    EXPECT_EQ(h.view->fittingSize(), idle);
    EXPECT_EQ(resized, 1);
    EXPECT_EQ(badgeInk(), 0);
    EXPECT_TRUE(waitFor([&] { return !h.view->isAnimating(); }, 1000)) << "and the frames stop";

    // Hidden while it leaves, it is gone at once.
    h.model.setMood(TuvoMascotMood::listening);
    h.clock.advance(1);
    h.model.setMood(TuvoMascotMood::idle);
    h.view->hide();
    EXPECT_FALSE(h.view->activityBadgeRect());
    EXPECT_EQ(h.view->fittingSize(), idle);
}

TEST(MascotView, TheNameBadgeFillSpringsToTheNewMood)
{
    ViewHarness h;
    h.model.setSmileEnabled(false);
    h.model.setBlinkEnabled(false);
    h.view->show();
    EXPECT_TRUE(waitFor([&] { return !h.view->isAnimating(); }, 1000));
    const QColor idle = MascotMood::capsuleColor(TuvoMascotMood::idle, h.model.accent());
    const QColor happy = MascotMood::capsuleColor(TuvoMascotMood::happy, h.model.accent());
    // Beside the text, inside the capsule.
    const auto drawnFill = [&] {
        const QImage image = h.render();
        const QRectF badge = *h.view->nameBadgeRect();
        return image.pixelColor(QPointF(badge.left() + badge.height() / 2 + 1, badge.top() + 2).toPoint());
    };
    const QColor before = drawnFill();

    h.model.setMood(TuvoMascotMood::happy);
    EXPECT_TRUE(h.view->isAnimating()) << "a still figure runs frames while its fill moves";
    h.clock.advance(0.05);
    const QColor partway = h.view->nameBadgeColor();
    EXPECT_NE(partway, idle);
    EXPECT_NE(partway, happy);
    EXPECT_GT(partway.greenF(), idle.greenF());
    EXPECT_LT(partway.greenF(), happy.greenF());
    EXPECT_NE(drawnFill(), before);

    h.clock.advance(1);
    EXPECT_EQ(h.view->nameBadgeColor(), happy);
    EXPECT_TRUE(waitFor([&] { return !h.view->isAnimating(); }, 1000)) << "the frames stop once it settles";
    const QColor after = drawnFill();
    EXPECT_GT(after.green(), after.red() + 60) << after.name(QColor::HexArgb).toStdString();
}

TEST(MascotPanelWindow, LevelUpdatesRaiseTheWindowAtMostTwiceASecond)
{
    // Counts the raises the window goes through.
    struct RaiseCount : QObject {
        int raises = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::ZOrderChange)
                ++raises;
            return false;
        }
    } count;
    TuvoMascotModel model;
    ManualOverlayClock clock;
    MascotPanel panel(model, {}, clock);
    panel.installEventFilter(&count);

    // Showing the window raises it (Qt reports the showing too), once its
    // artwork is prepared.
    panel.orderFront();
    ASSERT_TRUE(waitFor([&] { return panel.isVisible(); }, 10000));
    const int shown = count.raises;
    EXPECT_GE(shown, 1);
    // The rest of one second of a take: the controller orders the window
    // front on each level update, twenty a second.
    for (int update = 1; update < 20; ++update) {
        clock.advance(0.05);
        panel.orderFront();
    }
    EXPECT_LE(count.raises - shown, 2);

    // Shown again after being hidden: raised at once, as the first time.
    panel.orderOut();
    const int before = count.raises;
    panel.orderFront();
    EXPECT_EQ(count.raises - before, shown);
}

namespace {

TEST(MascotPanelWindow, ItsFirstShowingWaitsForGlowsDrawnOffTheGuiThread)
{
    TuvoMascotModel model;
    ManualOverlayClock clock;
    MascotPanel panel(model, {}, clock);
    // A glow no other test draws, so the shared artwork has no layers for it.
    model.setPresenceGlow(1.37);
    ASSERT_TRUE(panel.view()->needsArtwork());

    // Hidden again before the glows are ready: it stays hidden.
    panel.orderFront();
    EXPECT_FALSE(panel.isVisible());
    panel.orderOut();
    EXPECT_TRUE(waitFor([&] { return !panel.view()->needsArtwork(); }, 10000));
    EXPECT_FALSE(panel.isVisible());

    model.setPresenceGlow(1.63);
    panel.orderFront();
    ASSERT_TRUE(waitFor([&] { return panel.isVisible(); }, 10000));
    // Its frames draw no layer of their own: they were made beforehand.
    const int renders = panel.view()->artwork().layerRenders();
    panel.view()->repaint();
    EXPECT_EQ(panel.view()->artwork().layerRenders(), renders);
}

} // namespace
