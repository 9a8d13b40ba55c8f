#include "OverlayTestSupport.h"

#include "Overlays/RecordingHUDController.h"
#include "Platform/InMemoryPreferencesStore.h"
#include "Settings/AppSettings.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

enum class Shown { hidden, listening, transcribing, complete, failed };

const char *name(Shown shown)
{
    switch (shown) {
    case Shown::hidden: return "hidden";
    case Shown::listening: return "listening";
    case Shown::transcribing: return "transcribing";
    case Shown::complete: return "complete";
    case Shown::failed: return "failed";
    }
    return "?";
}

struct HudHarness {
    HudHarness()
        : controller(
              settings,
              [this](RecordingHUDExpansion &expansion) {
                  auto panel = std::make_unique<FakeHUDPanel>(expansion);
                  fake = panel.get();
                  return panel;
              },
              clock)
    {
    }

    void status(const DictationStatus &status, DictationTakeMode mode = DictationTakeMode::dictate,
                const QString &message = QStringLiteral("Inserted into Notes."))
    {
        controller.update(status, 0.4, 3, message, mode, QStringLiteral("Notes"));
    }

    Shown shown() const
    {
        if (!controller.isPresented())
            return Shown::hidden;
        switch (controller.currentState()->kind()) {
        case RecordingHUDState::Kind::listening: return Shown::listening;
        case RecordingHUDState::Kind::transcribing: return Shown::transcribing;
        case RecordingHUDState::Kind::complete: return Shown::complete;
        case RecordingHUDState::Kind::failed: return Shown::failed;
        }
        return Shown::hidden;
    }

    InMemoryPreferencesStore store;
    AppSettings settings{store};
    ManualOverlayClock clock;
    FakeHUDPanel *fake = nullptr;
    RecordingHUDController controller;
};

using Act = std::function<void(HudHarness &)>;

Act recording(DictationTakeMode mode = DictationTakeMode::dictate)
{
    return [mode](HudHarness &h) { h.status(DictationStatus::recording(), mode); };
}
Act transcribing()
{
    return [](HudHarness &h) { h.status(DictationStatus::transcribing()); };
}
Act completed()
{
    return [](HudHarness &h) { h.status(DictationStatus::completed()); };
}
Act failed()
{
    return [](HudHarness &h) { h.status(DictationStatus::failed(QStringLiteral("The microphone is not available."))); };
}
Act ready()
{
    return [](HudHarness &h) { h.status(DictationStatus::ready()); };
}
Act presence(ListeningPresenceMode mode)
{
    return [mode](HudHarness &h) { h.settings.setListeningPresenceMode(mode); };
}

// One moment of a timeline: an optional act at that time (seconds after
// the start), then what must hold. Unset expectations are not checked.
struct Step {
    double at;
    Act act;
    Shown shown;
    std::optional<bool> expanded = std::nullopt;
    std::optional<bool> clickThrough = std::nullopt;
};

struct Timeline {
    const char *name;
    std::vector<Step> steps;
};

const Timeline timelines[] = {
    {"the mascot-only presence hides the pill whatever the status",
     {{0, presence(ListeningPresenceMode::tuvo), Shown::hidden},
      {0.1, recording(), Shown::hidden},
      {1, transcribing(), Shown::hidden},
      {2, completed(), Shown::hidden},
      {3, failed(), Shown::hidden}}},
    {"recording takes the mouse, a compact pill until hovered",
     {{0, recording(), Shown::listening, false, false}, {0.05, recording(), Shown::listening, false, false}}},
    {"an edit take opens the pill while listening",
     {{0, recording(DictationTakeMode::edit), Shown::listening, true, false}}},
    {"completed 0.3 s after the first transcribing update holds the spinner, expanded and click-through, for 0.55 s",
     {{0, recording(), Shown::listening},
      {1, transcribing(), Shown::transcribing, false, false},
      {1.2, transcribing(), Shown::transcribing},
      {1.3, completed(), Shown::transcribing, true, true},
      {1.84, {}, Shown::transcribing},
      {1.86, {}, Shown::complete, true, true},
      {10.84, {}, Shown::complete},
      {10.86, {}, Shown::hidden, false}}},
    {"completed 0.84 s after the first transcribing update shows the result at once",
     {{0, transcribing(), Shown::transcribing}, {0.84, completed(), Shown::complete, true, true},
      {9.83, {}, Shown::complete}, {9.85, {}, Shown::hidden}}},
    {"recording straight to completed shows the result at once",
     {{0, recording(), Shown::listening}, {2, completed(), Shown::complete, true, true},
      {10.99, {}, Shown::complete}, {11.01, {}, Shown::hidden}}},
    {"a new take over a result cancels its hide and stays expanded",
     {{0, completed(), Shown::complete, true, true},
      {2, recording(), Shown::listening, true, false},
      {9.5, recording(), Shown::listening, true, false},
      {30, {}, Shown::listening}}},
    {"a repeated completed status restarts the 9 s hide, also after the pill hid",
     {{0, completed(), Shown::complete},
      {5, completed(), Shown::complete},
      {13.9, {}, Shown::complete},
      {14.1, {}, Shown::hidden},
      {20, completed(), Shown::complete, true, true},
      {28.9, {}, Shown::complete},
      {29.1, {}, Shown::hidden}}},
    {"a failure shows expanded for 5 s and lets clicks through",
     {{0, recording(), Shown::listening, false, false},
      {1, failed(), Shown::failed, true, true},
      {5.9, {}, Shown::failed, true, true},
      {6.1, {}, Shown::hidden, false}}},
    {"a failure during the spinner's minimum time waits for it too",
     {{0, transcribing(), Shown::transcribing}, {0.1, failed(), Shown::transcribing, true, true},
      {0.86, {}, Shown::failed}, {5.84, {}, Shown::failed}, {5.86, {}, Shown::hidden}}},
    {"ready hides at once and cancels a held result",
     {{0, transcribing(), Shown::transcribing}, {0.2, completed(), Shown::transcribing},
      {0.3, ready(), Shown::hidden, false}, {2, {}, Shown::hidden}}},
    {"a later transcribing take measures its spinner afresh",
     {{0, transcribing(), Shown::transcribing}, {1, completed(), Shown::complete},
      {20, recording(), Shown::listening}, {21, transcribing(), Shown::transcribing},
      {21.5, completed(), Shown::transcribing}, {21.86, {}, Shown::complete}}},
};

} // namespace

TEST(RecordingHUDController, FollowsTheTakeOnAClock)
{
    for (const Timeline &timeline : timelines) {
        SCOPED_TRACE(timeline.name);
        HudHarness h;
        const double start = h.clock.now();
        for (const Step &step : timeline.steps) {
            h.clock.advanceTo(start + step.at);
            if (step.act)
                step.act(h);
            drainEvents();
            SCOPED_TRACE("at " + std::to_string(step.at));
            EXPECT_EQ(name(h.shown()), std::string(name(step.shown)));
            EXPECT_EQ(h.fake->visible, step.shown != Shown::hidden);
            if (step.expanded) {
                EXPECT_EQ(h.controller.expansion().isExpanded(), *step.expanded);
            }
            if (step.clickThrough) {
                EXPECT_EQ(h.fake->clickThrough, *step.clickThrough);
            }
        }
    }
}

TEST(RecordingHUDController, PillContentCarriesTheTakeAndTheCallbacks)
{
    HudHarness h;
    QStringList picked;
    int cycled = 0;
    h.controller.setOnPhrase([&](const QString &phrase) { picked << phrase; });
    h.controller.setOnCycleTranslator([&] { ++cycled; });
    h.controller.update(DictationStatus::recording(), 0.7, 12.5, {}, DictationTakeMode::edit, QStringLiteral("Mail"));
    const RecordingHUDContent content = h.fake->presented.last();
    EXPECT_EQ(content.state, RecordingHUDState::listening(0.7, 12.5, DictationTakeMode::edit,
                                                          DictationTakeMode(DictationTakeMode::edit).phrases()));
    EXPECT_EQ(content.targetApp, QStringLiteral("Mail"));
    EXPECT_EQ(content.sessionMode, DictationTakeMode::edit);
    content.onPhrase(QStringLiteral("Fix grammar"));
    content.onCycleTranslator();
    EXPECT_EQ(picked, QStringList{QStringLiteral("Fix grammar")});
    EXPECT_EQ(cycled, 1);

    // The mode given with a transcribing status is the one the pill's texts use.
    h.controller.update(DictationStatus::transcribing(), 0, 0, {}, DictationTakeMode::translate, {});
    EXPECT_EQ(h.fake->presented.last().sessionMode, DictationTakeMode::translate);
    h.controller.update(DictationStatus::failed(QStringLiteral("No speech.")), 0, 0, QStringLiteral("ignored"),
                        DictationTakeMode::dictate, {});
    h.clock.advance(1);
    EXPECT_EQ(h.fake->presented.last().state, RecordingHUDState::failed(QStringLiteral("No speech.")));
}

TEST(RecordingHUDController, PlacesThePillAtTheTopOrBottomAndFollowsThePositionWhileShown)
{
    HudHarness h;
    h.fake->screen = QRectF(100, 30, 1000, 700); // a work area under a top panel
    h.status(DictationStatus::recording());
    ASSERT_FALSE(h.fake->frames.isEmpty());
    EXPECT_EQ(h.fake->current, QRectF(600 - 50, 30 + 20, 100, 62));

    // Changed while shown: moves at once.
    const qsizetype calls = h.fake->frames.size();
    h.settings.setHudPosition(HUDPosition::bottom);
    drainEvents();
    ASSERT_EQ(h.fake->frames.size(), calls + 1);
    EXPECT_EQ(h.fake->current, QRectF(550, 730 - 62 - 28, 100, 62));

    // Changed while hidden: nothing moves until the next show.
    h.status(DictationStatus::ready());
    const qsizetype hiddenCalls = h.fake->frames.size();
    h.settings.setHudPosition(HUDPosition::top);
    drainEvents();
    EXPECT_EQ(h.fake->frames.size(), hiddenCalls);
    h.status(DictationStatus::recording());
    EXPECT_EQ(h.fake->current.top(), 50);

    // Without a screen the panel keeps its place.
    h.fake->screen.reset();
    h.settings.setHudPosition(HUDPosition::bottom);
    drainEvents();
    EXPECT_EQ(h.fake->current.top(), 50);
}

TEST(RecordingHUDController, ResizesOnlyForChangesOfMoreThanOnePointAndAnimatesExpansion)
{
    HudHarness h;
    h.fake->fittingOverride = QSizeF(100, 62);
    h.status(DictationStatus::recording());
    ASSERT_EQ(h.fake->current.size(), QSizeF(100, 62));

    struct Case {
        QSizeF fitting;
        QSizeF expected;
    };
    const Case cases[] = {
        {{100.5, 62.5}, {100, 62}},   // 1 point in total: kept
        {{101, 62}, {100, 62}},       // 1 point: kept
        {{101, 62.5}, {101, 62.5}},   // 1.5 points: resized
        {{100.5, 62}, {101, 62.5}},   // 1 point from the last fit: kept
        {{0.2, 0}, {1, 1}},           // a collapsed layout still keeps a 1-point window
    };
    for (const Case &c : cases) {
        h.fake->fittingOverride = c.fitting;
        h.status(DictationStatus::recording());
        EXPECT_EQ(h.fake->current.size(), c.expected) << c.fitting.width() << " x " << c.fitting.height();
    }

    // Expanding by hover refits with the 0.22 s animation; a status update does not animate.
    h.fake->fittingOverride.reset();
    h.status(DictationStatus::recording());
    EXPECT_FALSE(h.fake->frames.last().animated);
    h.controller.expansion().setExpanded(true);
    drainEvents();
    EXPECT_TRUE(h.fake->frames.last().animated);
    EXPECT_EQ(h.fake->current.size(), QSizeF(428, 78));
}

TEST(RecordingHUDController, DesktopChangesAndRefreshBringAShownPillBack)
{
    HudHarness h;
    ASSERT_TRUE(h.fake->desktopChanged);
    h.fake->desktopChanged();
    drainEvents();
    h.controller.refreshVisibility();
    EXPECT_EQ(h.fake->raiseCount, 0) << "nothing is presented";

    h.status(DictationStatus::recording());
    const int raised = h.fake->raiseCount;
    const qsizetype presented = h.fake->presented.size();
    h.fake->screen = QRectF(1280, 0, 1920, 1080); // the focused window moved to the second screen
    h.fake->desktopChanged();
    drainEvents();
    EXPECT_EQ(h.fake->raiseCount, raised + 1);
    EXPECT_EQ(h.fake->presented.size(), presented + 1);
    EXPECT_EQ(h.fake->current.left(), 1280 + 960 - 50);

    h.controller.refreshVisibility();
    EXPECT_EQ(h.fake->raiseCount, raised + 2);
}
