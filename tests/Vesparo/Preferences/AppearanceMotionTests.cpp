/*
 * Checks that the Look tab stores a choice at once while its sliders, mascot preview and theme
 * cards glide to it on a clock the test advances. A test stores its starting settings, builds the
 * view, finds the controls by name and acts on them, then compares the stored value, the target
 * and the value drawn. Time moves through advance() alone, so values partway can be bounded and
 * end values compared exactly. A pending count of zero shows that no further frame is waiting.
 */
#include "../Overlays/OverlayTestSupport.h"
#include "PreferencesTestSupport.h"

#include "Preferences/AppearancePreferencesView.h"
#include "Preferences/SteppedSlider.h"
#include "Theme/PresentationThemeViews.h"

#include <QCheckBox>
#include <QPushButton>

#include <cmath>
#include <memory>

namespace {

// The Look tab on a clock the test moves.
class AppearanceMotionTest : public SettingsTest {
protected:
    // Kept out of the fixture's constructor because the view takes its first values from the
    // settings: a test stores them, then builds.
    void build() { view = std::make_unique<AppearancePreferencesView>(settings, clock); }

    // The mascot sliders share one object name, so the accessible name tells them apart. Gives
    // null when no title matches; callers assert on that before use.
    SteppedSlider *slider(const QString &title) const
    {
        for (SteppedSlider *each : view->findChildren<SteppedSlider *>(QStringLiteral("mascotSlider")))
            if (each->accessibleName() == title)
                return each;
        return nullptr;
    }
    ThemePresentationCard *card(AppAppearanceMode mode) const
    {
        return view->findChild<ThemePresentationCard *>(QStringLiteral("appearanceCard-") + mode.rawValue());
    }
    // Uses the found button unchecked, so build() must have run and the name must exist in the
    // view.
    void press(const char *name) const { view->findChild<QPushButton *>(QString::fromLatin1(name))->click(); }

    ManualOverlayClock clock;
    // Declared after the clock it refers to, so it is destroyed before it.
    std::unique_ptr<AppearancePreferencesView> view;
};

} // namespace

TEST_F(AppearanceMotionTest, MascotResetWritesAtOnceAndGlidesTheSlidersAndPreview)
{
    settings.setTuvoSizeScale(1.5);
    settings.setTuvoOpacity(0.4);
    settings.setTuvoBlinkEnabled(false);
    build();
    SteppedSlider *size = slider(QStringLiteral("Size"));
    SteppedSlider *opacity = slider(QStringLiteral("Opacity"));
    auto *preview = view->findChild<MascotPreviewImage *>();
    ASSERT_TRUE(size && opacity && preview);
    EXPECT_EQ(size->shownSteps(), 16) << "the stored value shows at once when the tab is built";
    EXPECT_EQ(clock.pendingCount(), 0);

    press("resetMascot");
    EXPECT_DOUBLE_EQ(settings.tuvoSizeScale(), 1.0) << "the settings are written at once";
    EXPECT_DOUBLE_EQ(settings.tuvoOpacity(), 1.0);
    EXPECT_TRUE(settings.tuvoBlinkEnabled());
    for (const QCheckBox *box : view->findChildren<QCheckBox *>())
        EXPECT_TRUE(box->isChecked()) << box->text().toStdString() << ": switches change at once";
    // steps() is already the target, (1.0 - 0.7) / 0.05 = 6, while shownSteps() still gives the
    // drawn 16 because the clock has not moved.
    EXPECT_EQ(size->steps(), 6);
    EXPECT_EQ(size->shownSteps(), 16);

    clock.advance(0.1);
    EXPECT_GT(size->shownSteps(), 6);
    EXPECT_LT(size->shownSteps(), 16);
    EXPECT_GT(opacity->shownSteps(), 0);
    EXPECT_LT(opacity->shownSteps(), 12);
    EXPECT_GT(preview->scale(), AppearancePreferencesModel::previewScale(1.0)) << "the preview follows the handle";
    EXPECT_LT(preview->scale(), AppearancePreferencesModel::previewScale(1.5));

    // This makes 0.25 s since the press, by when the glide has ended. Opacity also counts 0.05 a
    // step: from 0 at 0.4 to 12 at 1.0.
    clock.advance(0.15);
    EXPECT_EQ(size->shownSteps(), 6);
    EXPECT_EQ(size->value(), 6 * SteppedSlider::subdivisions);
    EXPECT_EQ(opacity->shownSteps(), 12);
    EXPECT_DOUBLE_EQ(preview->scale(), AppearancePreferencesModel::previewScale(1.0));
    EXPECT_EQ(clock.pendingCount(), 0) << "no frames once the sliders rest";

    // A change made elsewhere shows at once.
    settings.setTuvoSizeScale(0.7);
    EXPECT_EQ(size->shownSteps(), 0);
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(AppearanceMotionTest, TheUserMovesSlidersByWholeStepsAndCanCatchAGlidingHandle)
{
    build();
    SteppedSlider *size = slider(QStringLiteral("Size"));
    ASSERT_TRUE(size);
    const int sub = SteppedSlider::subdivisions;
    // A raw value counts subdivisions. 4 past step 7 falls back to 7, stored as 0.7 + 7 * 0.05 =
    // 1.05; 12 past it goes on to 8, stored as 1.1.
    size->setValue(7 * sub + 4);
    EXPECT_DOUBLE_EQ(settings.tuvoSizeScale(), 1.05);
    EXPECT_EQ(size->value(), 7 * sub) << "snapped to the step";
    size->setValue(7 * sub + 12);
    EXPECT_DOUBLE_EQ(settings.tuvoSizeScale(), 1.1);
    size->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_DOUBLE_EQ(settings.tuvoSizeScale(), 1.15) << "a key press moves one step";

    // Grabbing the handle mid-glide stops it there; letting go stores the
    // step it is nearest to.
    press("resetMascot");
    // The glide runs from step 9 (size 1.15) to step 6, and 0.08 s leaves the handle clear of both
    // ends.
    clock.advance(0.08);
    const double caught = size->shownSteps();
    ASSERT_GT(caught, 6.5);
    ASSERT_LT(caught, 8.5);
    size->setSliderDown(true);
    EXPECT_EQ(clock.pendingCount(), 0);
    // Enough time for the glide to reach step 6 if the grab had not ended it.
    clock.advance(0.2);
    // value() is a whole number of subdivisions, so the held place may differ from the drawn one
    // by up to one of them.
    EXPECT_NEAR(size->shownSteps(), caught, 1.0 / sub) << "stays where the handle is drawn";
    const int nearest = int(std::lround(double(size->value()) / sub));
    size->setSliderDown(false);
    EXPECT_EQ(size->shownSteps(), nearest);
    EXPECT_EQ(size->value(), nearest * sub);
    EXPECT_NEAR(settings.tuvoSizeScale(), 0.7 + nearest * 0.05, 1e-9);
}

TEST_F(AppearanceMotionTest, CardsMoveTheHighlightAndTurnRoundWhenChosenAgain)
{
    settings.setAppearanceMode(AppAppearanceMode::system);
    build();
    ThemePresentationCard *system = card(AppAppearanceMode::system);
    ThemePresentationCard *dark = card(AppAppearanceMode::dark);
    ThemePresentationCard *light = card(AppAppearanceMode::light);
    ASSERT_TRUE(system && dark && light);

    dark->click();
    EXPECT_EQ(settings.appearanceMode(), AppAppearanceMode::dark) << "stored at once";
    clock.advance(0.05);
    const double darkShown = dark->shownSelection();
    EXPECT_GT(darkShown, 0);
    EXPECT_LT(darkShown, 1);
    EXPECT_GT(system->shownSelection(), 0);
    EXPECT_LT(system->shownSelection(), 1);

    // Another card before the first settles: the dark card turns round.
    light->click();
    // Exact equality holds because the clock has not moved since darkShown was read: the way back
    // starts from the value drawn, without a jump to 0 or 1.
    EXPECT_EQ(dark->shownSelection(), darkShown);
    clock.advance(2);
    EXPECT_EQ(dark->shownSelection(), 0);
    EXPECT_EQ(light->shownSelection(), 1);
    EXPECT_EQ(system->shownSelection(), 0);
    EXPECT_EQ(clock.pendingCount(), 0);

    press("resetTheme");
    EXPECT_EQ(settings.appearanceMode(), AppAppearanceMode::system);
    clock.advance(0.1);
    EXPECT_GT(system->shownSelection(), 0);
    EXPECT_LT(system->shownSelection(), 1);
    EXPECT_GT(light->shownSelection(), 0);
    // 0.4 s after the reset both cards have settled and no frame is waiting.
    clock.advance(0.3);
    EXPECT_EQ(system->shownSelection(), 1);
    EXPECT_EQ(light->shownSelection(), 0);
    EXPECT_EQ(clock.pendingCount(), 0);
}
