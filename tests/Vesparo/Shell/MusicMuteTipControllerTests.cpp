/*
 * Drives the music tip's controller with a fake media source whose answers the test releases by
 * hand. Presenting the tip first asks whether media is playing, and the panel appears only once a
 * yes arrives, so tests can change the setting or destroy the controller in between. The fixture
 * shares one preferences store, which lets a second settings object stand for a relaunch.
 */
#include "Shell/MusicMuteTipController.h"
#include "Shell/MusicMuteTipView.h"
#include "Shell/NavigationBus.h"

#include "Audio/MediaSilencing.h"
#include "IsolatedFolders.h"
#include "Platform/InMemoryPreferencesStore.h"
#include "Settings/AppSettings.h"

#include <QCoreApplication>
#include <QPromise>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Answers "is media playing?" only when the test says so.
class HeldMedia final : public MediaSilencing {
public:
    // Every question asked stays here, so the size of the list also tells whether the controller
    // asked at all.
    QList<std::shared_ptr<QPromise<bool>>> questions;

    QFuture<void> silenceForDictation() override { return QtFuture::makeReadyFuture(); }
    void restoreAfterDictation() override {}
    void cancelPendingPause() override {}
    QFuture<bool> isMediaPlaying() override
    {
        // QPromise can't be copied, so a shared pointer lets the list keep the answering end while
        // the caller holds the future.
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        questions << promise;
        return promise->future();
    }
    void answer(bool playing)
    {
        // Answers the latest question only, and needs at least one to have been asked.
        const auto promise = questions.last();
        promise->addResult(playing);
        promise->finish();
        // Handlers of the future may be queued on the event loop, and one may queue another, hence
        // several rounds.
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents();
    }
};

class MusicMuteTipTest : public ::testing::Test {
public:
    IsolatedFolders folders;
    InMemoryPreferencesStore store;
    std::unique_ptr<AppSettings> settingsObject = std::make_unique<AppSettings>(store);
    HeldMedia media;
    int activations = 0;
    const QRect screen{0, 0, 1280, 800};
    // Declared last so that it is destroyed first, while the settings and media it was given still
    // exist.
    std::unique_ptr<MusicMuteTipController> tip;

    MusicMuteTipTest()
    {
        // With pausing on, the controller wouldn't even ask, so the tests begin with it off.
        settings().setPauseMediaWhileRecording(false);
        tip = std::make_unique<MusicMuteTipController>(
            settings(), media, [this] { ++activations; }, [this] { return std::optional<QRect>(screen); });
    }
    AppSettings &settings() { return *settingsObject; }

    // Works only as the first presentation in a test, since it expects exactly one question so
    // far.
    void showTip()
    {
        tip->presentIfNeeded();
        ASSERT_EQ(media.questions.size(), 1);
        media.answer(true);
        ASSERT_TRUE(tip->isPresented());
    }
};

TEST_F(MusicMuteTipTest, ShownInTheCornerWhenMediaPlay)
{
    showTip();
    QWidget *panel = tip->panel();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->width(), 308);
    // QRect::right() is x + width - 1, so the + 1 on both sides gives the true edges: 1279 + 1 =
    // 1280 for this screen.
    EXPECT_EQ(panel->geometry().right() + 1, screen.right() + 1 - MusicMuteTipController::rightMargin);
    EXPECT_EQ(panel->geometry().bottom() + 1, screen.bottom() + 1 - MusicMuteTipController::bottomMargin);
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));

    // A second start while it shows asks nothing and moves nothing.
    const QPoint where = panel->pos();
    tip->presentIfNeeded();
    EXPECT_EQ(media.questions.size(), 1);
    EXPECT_EQ(panel->pos(), where);
}

TEST_F(MusicMuteTipTest, NothingIsShownWhenItMayNotOrNeedNot)
{
    // Silencing on: not even a question.
    settings().setPauseMediaWhileRecording(true);
    tip->presentIfNeeded();
    EXPECT_TRUE(media.questions.isEmpty());

    // Nothing plays.
    settings().setPauseMediaWhileRecording(false);
    tip->presentIfNeeded();
    media.answer(false);
    EXPECT_FALSE(tip->isPresented());

    // Silencing turned on while the question runs.
    tip->presentIfNeeded();
    // The setting changes after the question was asked, so a yes must be checked against the
    // current value.
    settings().setPauseMediaWhileRecording(true);
    media.answer(true);
    EXPECT_FALSE(tip->isPresented());
    EXPECT_FALSE(tip->panel()->isVisible());
}

TEST_F(MusicMuteTipTest, DismissingIsForGood)
{
    showTip();
    tip->view()->dismissButton()->click();
    EXPECT_FALSE(tip->isPresented());
    EXPECT_FALSE(tip->panel()->isVisible());
    EXPECT_TRUE(settings().hasDismissedMusicMuteTip());

    // Also for a controller made after a relaunch.
    AppSettings relaunched(store);
    EXPECT_TRUE(relaunched.hasDismissedMusicMuteTip());
    MusicMuteTipController later(relaunched, media, [] {}, [this] { return std::optional<QRect>(screen); });
    // showTip() has already asked once, so the count is compared with this value and not with
    // zero.
    const qsizetype asked = media.questions.size();
    later.presentIfNeeded();
    EXPECT_EQ(media.questions.size(), asked);
}

TEST_F(MusicMuteTipTest, OpenSettingsShowsTheSoundPreferencesAndMayComeBack)
{
    int preferencesShown = 0;
    QObject context;
    // The bus is shared by the whole process. Tying the connection to context ends it with the
    // test, before the captured counter goes away.
    QObject::connect(&NavigationBus::shared(), &NavigationBus::showPreferences, &context,
                     [&] { ++preferencesShown; });
    showTip();
    tip->view()->openSettingsButton()->click();
    EXPECT_FALSE(tip->isPresented());
    EXPECT_FALSE(tip->panel()->isVisible());
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(preferencesShown, 1);
    EXPECT_FALSE(settings().hasDismissedMusicMuteTip());

    tip->presentIfNeeded();
    media.answer(true);
    EXPECT_TRUE(tip->isPresented());
}

TEST_F(MusicMuteTipTest, AnAnswerAfterTheControllerIsGoneIsDropped)
{
    tip->presentIfNeeded();
    // The promise lives on in media.questions, so the answer is still delivered. The test passes
    // by getting through that without touching the destroyed controller.
    tip.reset();
    media.answer(true);
    SUCCEED();
}

TEST(MusicMuteTipPlacement, SitsAboveTheBottomRightCorner)
{
    // The screen's own offset counts: x is 100 + 1000 - 308 - 20 = 772 and y is 30 + 700 - 150 -
    // 24 = 556.
    EXPECT_EQ(MusicMuteTipController::placement(QRect(100, 30, 1000, 700), QSize(308, 150)),
              QPoint(100 + 1000 - 308 - 20, 30 + 700 - 150 - 24));
}

} // namespace
