/*
 * Runs the mascot controller against a fake window and settings kept in memory, so placement,
 * refitting, mood and menu can be checked without a display. A test changes the settings, the
 * fake's content size or the drag flag, sends a status through the controller's update, then reads
 * the result from the model and from what the fake recorded. Showing and hiding both go through
 * that one update call. Much of what is checked depends on order: what a hidden or dragged mascot
 * ignores has to arrive later, on the next visible update or when the drag ends.
 */
#include "Overlays/MascotController.h"
#include "Overlays/MascotMenu.h"
#include "Platform/InMemoryPreferencesStore.h"
#include "Settings/AppSettings.h"
#include "Shell/NavigationBus.h"

#include <QMenu>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

// A window that records what the controller asks of it; its content size
// is whatever the test sets.
class FakeMascotPanel : public MascotPanelPort {
public:
    void setActions(const MascotMenuActions &given) override { actions = given; }
    QSizeF fittingSize() override { return content; }
    // Keeps the controller's callback so that resizeContent can fire it. A test that assigns
    // content directly changes the size silently, and the controller then finds out only when it
    // next asks for fittingSize.
    void setFittingSizeChangedHandler(std::function<void()> handler) override { resized = std::move(handler); }
    // The content changes size by itself, as a badge does when it has left.
    void resizeContent(const QSizeF &size)
    {
        content = size;
        // Calling an empty std::function throws, so the size may also change before a handler is
        // set.
        if (resized)
            resized();
    }
    std::optional<QRectF> activeScreenArea() const override { return screen; }
    QRectF frame() const override { return current; }
    void setFrame(const QRectF &frame) override
    {
        // Only frames set through this call are counted. Tests imitate a user's drag by moving
        // current directly, which leaves frameChanges as it was.
        current = frame;
        ++frameChanges;
    }
    void orderFront() override
    {
        visible = true;
        ++frontCount;
    }
    void orderOut() override { visible = false; }

    MascotMenuActions actions;
    std::function<void()> resized;
    QSizeF content{228, 320};
    std::optional<QRectF> screen = QRectF(0, 30, 1280, 770); // a top panel of 30
    QRectF current;
    bool visible = false;
    int frameChanges = 0;
    int frontCount = 0;
};

// Owns everything one test needs. Member order matters: the controller is declared last because
// its constructor arguments use settings, and its callbacks write panel and activations. Were
// panel declared after it, the nullptr initialiser could wipe out the pointer stored while the
// controller was being built. Destruction runs in reverse, so the controller goes before the
// settings and the store.
struct MascotHarness {
    explicit MascotHarness(std::function<void(AppSettings &)> prepare = {})
        : settings(prepared(store, std::move(prepare))),
          controller(
              *settings,
              [this](TuvoMascotModel &) {
                  // Ownership of the window goes to the caller of this factory; the harness keeps
                  // a plain pointer to look inside, which is good only as long as the window
                  // lives.
                  auto made = std::make_unique<FakeMascotPanel>();
                  panel = made.get();
                  return made;
              },
              [this] { ++activations; })
    {
    }

    // Applies the test's settings before the controller exists, so its constructor already sees
    // them. It is static because it runs while the harness's own settings member is still being
    // initialised.
    static std::unique_ptr<AppSettings> prepared(InMemoryPreferencesStore &store,
                                                 const std::function<void(AppSettings &)> &prepare)
    {
        auto settings = std::make_unique<AppSettings>(store);
        if (prepare)
            prepare(*settings);
        return settings;
    }

    void show(const DictationStatus &status = DictationStatus::ready(), double level = 0.5)
    {
        controller.update(true, status, level);
    }
    // The expected frame at the bottom-right corner of the fake screen.
    QRectF corner(const QSizeF &size) const
    {
        // The margins are 28 on the right and 36 at the bottom, measured from the screen area's
        // edges at 1280 and 30 + 770 = 800. A 228 by 320 window therefore has its top left at 1280
        // - 28 - 228 = 1024 and 800 - 36 - 320 = 444.
        return QRectF(1280 - 28 - size.width(), 800 - 36 - size.height(), size.width(), size.height());
    }
    // Builds the list afresh on each call. A list fetched earlier keeps its old check marks, so
    // tests fetch again after a change.
    QList<MascotMenuItem> menu() { return MascotMenu::items(controller.model(), panel->actions); }

    InMemoryPreferencesStore store;
    std::unique_ptr<AppSettings> settings;
    FakeMascotPanel *panel = nullptr;
    int activations = 0;
    TuvoMascotController controller;
};

} // namespace

TEST(MascotController, TakesTheSettingsAtCreationAndNotTheStatusUntilShown)
{
    MascotHarness h([](AppSettings &s) {
        s.setTuvoAnimationStyle(TuvoAnimationStyle::sway);
        s.setTuvoBlinkEnabled(false);
        s.setTuvoSmileEnabled(false);
        s.setTuvoSizeScale(1.4);
        s.setTuvoPresenceGlow(1.7);
        s.setTuvoLimbGlow(0.3);
        s.setTuvoOpacity(0.6);
        s.setTuvoShowNameBadge(false);
    });
    const TuvoMascotModel &model = h.controller.model();
    EXPECT_EQ(model.animationStyle(), TuvoAnimationStyle::sway);
    EXPECT_FALSE(model.blinkEnabled());
    EXPECT_FALSE(model.smileEnabled());
    EXPECT_DOUBLE_EQ(model.sizeScale(), 1.4);
    EXPECT_DOUBLE_EQ(model.presenceGlow(), 1.7);
    EXPECT_DOUBLE_EQ(model.limbGlow(), 0.3);
    EXPECT_DOUBLE_EQ(model.opacity(), 0.6);
    EXPECT_FALSE(model.showNameBadge());
    EXPECT_EQ(model.accent(), h.settings->effectiveRecordingColor());

    // Switched off at launch: the update hides and leaves mood and level alone.
    h.controller.update(false, DictationStatus::recording(), 0.9);
    EXPECT_FALSE(h.panel->visible);
    EXPECT_FALSE(h.controller.isPresented());
    EXPECT_EQ(model.mood(), TuvoMascotMood::idle);
    EXPECT_DOUBLE_EQ(model.audioLevel(), 0);
}

TEST(MascotController, MoodAndLevelFollowTheStatus)
{
    struct Case {
        DictationStatus status;
        TuvoMascotMood mood;
        double level;
        const char *badge;
    };
    // Every case sends in the level 0.61, but only recording passes it on; the other states use a
    // fixed level, 0.32 while transcribing and 0.08 otherwise. A failure looks the same as idle,
    // with or without a message.
    const Case cases[] = {
        {DictationStatus::ready(), TuvoMascotMood::idle, 0.08, "TUVO"},
        {DictationStatus::recording(), TuvoMascotMood::listening, 0.61, "Listening"},
        {DictationStatus::transcribing(), TuvoMascotMood::transcribing, 0.32, "Transcribing"},
        {DictationStatus::completed(), TuvoMascotMood::happy, 0.08, "Ready"},
        {DictationStatus::failed(QStringLiteral("No speech was detected.")), TuvoMascotMood::idle, 0.08, "TUVO"},
        {DictationStatus::failed(QString()), TuvoMascotMood::idle, 0.08, "TUVO"},
    };
    // One harness serves all the cases, so each state is also reached from the one before it and
    // nothing may linger, such as the level of a finished recording.
    MascotHarness h;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.badge);
        h.show(c.status, 0.61);
        EXPECT_EQ(h.controller.model().mood(), c.mood);
        EXPECT_DOUBLE_EQ(h.controller.model().audioLevel(), c.level);
        EXPECT_EQ(MascotMood::badgeText(c.mood), QString::fromLatin1(c.badge));
        EXPECT_EQ(MascotMood::showsActivityBadge(c.mood),
                  c.mood == TuvoMascotMood::listening || c.mood == TuvoMascotMood::transcribing);
    }
}

TEST(MascotController, SettingsReachTheModelOnEveryVisibleUpdateOnly)
{
    MascotHarness h;
    h.show();
    // Connected after the first showing, so the count covers only later assignments.
    int styleAssignments = 0;
    QObject::connect(&h.controller.model(), &TuvoMascotModel::animationStyleChanged, [&] { ++styleAssignments; });

    h.settings->setTuvoOpacity(0.5);
    h.settings->setRecordingColorTheme(RecordingIndicatorColor::custom);
    h.settings->setCustomRecordingHex(QStringLiteral("#112233"));
    h.controller.update(false, DictationStatus::ready(), 0);
    EXPECT_DOUBLE_EQ(h.controller.model().opacity(), 1.0) << "a hidden mascot's model is not updated";

    h.show(DictationStatus::recording(), 0.3);
    h.show(DictationStatus::recording(), 0.4); // a level update
    EXPECT_DOUBLE_EQ(h.controller.model().opacity(), 0.5);
    EXPECT_EQ(h.controller.model().accent(), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(styleAssignments, 0) << "an unchanged style is not assigned again";

    h.settings->setTuvoAnimationStyle(TuvoAnimationStyle::hype);
    h.show(DictationStatus::recording(), 0.5);
    // The second update with the same style must not signal again, which keeps the count at one
    // although levels keep arriving.
    h.show(DictationStatus::recording(), 0.6);
    EXPECT_EQ(styleAssignments, 1);
    EXPECT_EQ(h.controller.model().animationStyle(), TuvoAnimationStyle::hype);
}

TEST(MascotController, ShowsAtTheBottomRightOfTheActiveScreenEachTimeItAppears)
{
    MascotHarness h;
    h.show();
    EXPECT_TRUE(h.panel->visible);
    EXPECT_TRUE(h.controller.isPresented());
    EXPECT_EQ(h.panel->current, h.corner(QSizeF(228, 320)));

    // Dragged away, hidden and shown again: back in the corner.
    h.panel->current.moveTopLeft(QPointF(100, 100));
    h.controller.update(false, DictationStatus::ready(), 0);
    EXPECT_FALSE(h.panel->visible);
    // The size changes while hidden, so the corner must be worked out from the new size: 1280 - 28
    // - 230 = 1022 across and 800 - 36 - 330 = 434 down.
    h.panel->content = QSizeF(230, 330);
    h.show();
    EXPECT_EQ(h.panel->current, h.corner(QSizeF(230, 330)));

    // Without a screen the window keeps its origin.
    h.controller.update(false, DictationStatus::ready(), 0);
    h.panel->screen.reset();
    h.panel->current.moveTopLeft(QPointF(5, 7));
    h.show();
    EXPECT_EQ(h.panel->current.topLeft(), QPointF(5, 7));
    EXPECT_TRUE(h.panel->visible);

    // A content size of nothing still makes a window.
    MascotHarness empty;
    // Zero and negative sides are both raised to 1, each on its own.
    empty.panel->content = QSizeF(0, -3);
    empty.show();
    EXPECT_EQ(empty.panel->current.size(), QSizeF(1, 1));
}

TEST(MascotController, RefitsAShownWindowOnlyForChangesAboveSixPointsKeepingItsBottomLeft)
{
    struct Case {
        const char *name;
        QSizeF grow;
        bool refits;
    };
    // The width and height changes are added as absolute amounts and must exceed 6. 3 + 3 = 6
    // stays, while 3 + 3.5 = 6.5 refits although neither side alone passes 6. The -7 case shows
    // that shrinking counts too.
    const Case cases[] = {
        {"3 + 3 points", {3, 3}, false},
        {"3 + 3.5 points", {3, 3.5}, true},
        {"taller by a badge", {0, 46}, true},
        {"narrower by 7", {-7, 0}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MascotHarness h;
        h.show();
        h.panel->current.moveTopLeft(QPointF(300, 200)); // where the user dragged it
        const QRectF before = h.panel->current;
        h.panel->content = QSizeF(228, 320) + c.grow;
        h.show(DictationStatus::recording());
        if (!c.refits) {
            EXPECT_EQ(h.panel->current, before);
            continue;
        }
        EXPECT_EQ(h.panel->current.size(), h.panel->content);
        // With y growing downwards, keeping the bottom means moving the top. The window dropped at
        // y 200 with height 320 ends at 520, so at height 366 its top must go to 154.
        EXPECT_EQ(h.panel->current.bottomLeft(), before.bottomLeft());
    }
}

TEST(MascotController, LeavesTheWindowAloneWhileDraggedAndRefitsAfterwards)
{
    MascotHarness h;
    h.show();
    const int fronts = h.panel->frontCount;
    const QRectF before = h.panel->current;

    h.controller.model().setDragging(true);
    // 46 points taller, far above the threshold, so only the drag can be what holds the refit
    // back.
    h.panel->content = QSizeF(228, 366);
    h.show(DictationStatus::recording(), 0.7);
    EXPECT_EQ(h.controller.model().mood(), TuvoMascotMood::listening) << "the model still follows";
    EXPECT_EQ(h.panel->current, before);
    EXPECT_EQ(h.panel->frontCount, fronts);

    h.controller.model().setDragging(false);
    h.show(DictationStatus::recording(), 0.6);
    EXPECT_EQ(h.panel->current.height(), 366);
    // Ending the drag and the update after it raise the window once between them; the update made
    // during the drag added nothing.
    EXPECT_EQ(h.panel->frontCount, fronts + 1);

    // Hiding in the middle of a drag ends it, so the mascot can come back.
    h.controller.model().setDragging(true);
    // A drag flag left set here would make the next update leave the window alone, and the mascot
    // would stay hidden.
    h.controller.update(false, DictationStatus::ready(), 0);
    EXPECT_FALSE(h.controller.model().isDragging());
    h.show();
    EXPECT_TRUE(h.panel->visible);
}

TEST(MascotController, RefitsWhenTheContentChangesSizeByItself)
{
    MascotHarness h;
    // The window and its handler exist from the controller's creation, so a size change can arrive
    // before the first showing.
    h.panel->resizeContent(QSizeF(228, 366));
    EXPECT_EQ(h.panel->frameChanges, 0) << "nothing to refit before it is shown";

    h.show();
    h.panel->current.moveTopLeft(QPointF(300, 200)); // where the user dragged it
    const QRectF before = h.panel->current;
    const int fronts = h.panel->frontCount;
    h.panel->resizeContent(QSizeF(228, 320)); // the badge has left
    EXPECT_EQ(h.panel->current.size(), QSizeF(228, 320));
    EXPECT_EQ(h.panel->current.bottomLeft(), before.bottomLeft());
    EXPECT_EQ(h.panel->frontCount, fronts) << "not raised by a refit of its own";
    const int changes = h.panel->frameChanges;
    // From 228 by 320 this is 3 + 3 = 6, exactly at the limit and so not above it.
    h.panel->resizeContent(QSizeF(231, 323));
    EXPECT_EQ(h.panel->frameChanges, changes) << "6 points or less leave it alone";

    // During a drag the window stays; the drag's end refits it.
    h.controller.model().setDragging(true);
    h.panel->resizeContent(QSizeF(228, 366));
    EXPECT_EQ(h.panel->frameChanges, changes);
    const QRectF dropped = h.panel->current;
    // No update is sent here: clearing the flag alone must apply the size that was held back.
    h.controller.model().setDragging(false);
    EXPECT_EQ(h.panel->current.size(), QSizeF(228, 366));
    EXPECT_EQ(h.panel->current.bottomLeft(), dropped.bottomLeft());

    // Hidden, it waits for the next showing.
    h.controller.update(false, DictationStatus::ready(), 0);
    const int hiddenChanges = h.panel->frameChanges;
    h.panel->resizeContent(QSizeF(228, 320));
    EXPECT_EQ(h.panel->frameChanges, hiddenChanges);
}

TEST(MascotController, MenuShowsTheCurrentChoicesAndWritesThemToSettingsAndModel)
{
    MascotHarness h;
    h.show();
    QList<MascotMenuItem> menu = h.menu();
    ASSERT_EQ(menu.size(), 5);
    EXPECT_EQ(menu[0].title, QStringLiteral("Animation"));
    EXPECT_EQ(menu[1].title, QStringLiteral("Expressions"));
    EXPECT_TRUE(menu[2].separator);
    EXPECT_EQ(menu[3].title, QStringLiteral("Hide TUVO"));
    EXPECT_EQ(menu[4].title, QStringLiteral("TUVO Preferences…"));
    QStringList styles;
    QStringList checked;
    for (const MascotMenuItem &item : menu[0].submenu) {
        styles << item.title;
        if (item.checked)
            checked << item.title;
    }
    EXPECT_EQ(styles, (QStringList{"Playful", "Calm", "Bounce", "Sway", "Hype", "Still"}));
    EXPECT_EQ(checked, QStringList{"Playful"});

    int styleAssignments = 0;
    QObject::connect(&h.controller.model(), &TuvoMascotModel::animationStyleChanged, [&] { ++styleAssignments; });
    // Picking the checked entry again must not signal, since the model already has that style.
    menu[0].submenu[0].action(); // the style already chosen
    EXPECT_EQ(styleAssignments, 0);
    menu[0].submenu[5].action();
    EXPECT_EQ(h.settings->tuvoAnimationStyle(), TuvoAnimationStyle::still);
    EXPECT_EQ(h.controller.model().animationStyle(), TuvoAnimationStyle::still);
    EXPECT_TRUE(h.menu()[0].submenu[5].checked);

    menu[1].submenu[0].action(); // Blink
    EXPECT_FALSE(h.settings->tuvoBlinkEnabled());
    EXPECT_FALSE(h.controller.model().blinkEnabled());
    menu[1].submenu[1].action(); // Smile often
    EXPECT_FALSE(h.settings->tuvoSmileEnabled());
    EXPECT_FALSE(h.controller.model().smileEnabled());
    const QList<MascotMenuItem> after = h.menu();
    EXPECT_FALSE(after[1].submenu[0].checked);
    EXPECT_FALSE(after[1].submenu[1].checked);
    // Taken from the new list, the same entry now switches blinking back on, so the action flips
    // the current value.
    after[1].submenu[0].action();
    EXPECT_TRUE(h.settings->tuvoBlinkEnabled());
    EXPECT_TRUE(h.controller.model().blinkEnabled());

    // The QMenu shows a checked entry with a mark at its end.
    std::unique_ptr<QMenu> built(MascotMenu::build(h.menu(), nullptr));
    const QList<QAction *> top = built->actions();
    ASSERT_EQ(top.size(), 5);
    ASSERT_NE(top[0]->menu(), nullptr);
    // Qt shows the text after a tab in the shortcut column, which puts the mark at the right edge.
    // Still is the checked style because it was chosen above.
    EXPECT_EQ(top[0]->menu()->actions()[5]->text(), QStringLiteral("Still\t✓"));
    EXPECT_EQ(top[0]->menu()->actions()[0]->text(), QStringLiteral("Playful"));
    top[0]->menu()->actions()[2]->trigger();
    EXPECT_EQ(h.settings->tuvoAnimationStyle(), TuvoAnimationStyle::bounce);
}

TEST(MascotController, HideTurnsTheSwitchOffAndPreferencesOpenOnTheAppearanceTab)
{
    // Starts in the tuvo presence mode so that the second check below covers the mode as well as
    // the switch.
    MascotHarness h([](AppSettings &s) { s.setListeningPresenceMode(ListeningPresenceMode::tuvo); });
    h.show();
    h.panel->actions.onHide();
    EXPECT_FALSE(h.settings->showDesktopMascot());
    EXPECT_FALSE(h.settings->showsTuvoCompanion()) << "the presence mode leaves the mascot too";

    QStringList posted;
    // The bus is shared and outlives this test, while the lambdas hold a reference to the local
    // list. Destroying the receiver disconnects them, and being declared after the list it goes
    // first.
    QObject receiver;
    QObject::connect(&NavigationBus::shared(), &NavigationBus::showPreferences, &receiver,
                     [&] { posted << QStringLiteral("preferences"); });
    QObject::connect(&NavigationBus::shared(), &NavigationBus::showPreferencesAppearance, &receiver,
                     [&] { posted << QStringLiteral("appearance"); });
    h.panel->actions.onOpenPreferences();
    EXPECT_EQ(h.activations, 1);
    EXPECT_EQ(posted, (QStringList{"preferences", "appearance"})) << "the appearance tab is asked for last";

    // Menu actions that outlive the controller do nothing.
    MascotMenuActions kept = h.panel->actions;
    MascotHarness *gone = new MascotHarness;
    // The callbacks are copied out before the delete because they are read through the harness.
    // Afterwards they must notice that their controller is gone; the count of 2 shows that opening
    // the preferences posted nothing more.
    kept = gone->panel->actions;
    delete gone;
    kept.onHide();
    kept.onToggleBlink();
    kept.onSelectAnimation(TuvoAnimationStyle::calm);
    kept.onOpenPreferences();
    EXPECT_EQ(posted.size(), 2);
}
