#include "PreferencesTestSupport.h"

#include "Preferences/AppearancePreferencesModel.h"
#include "Preferences/SoundPreferencesModel.h"

using Slider = AppearancePreferencesModel::MascotSlider;

namespace {

int themeRow(AudioCueTheme theme)
{
    return AudioCueTheme::allCases().indexOf(theme);
}

int cueRow(SystemSoundCue cue)
{
    return SystemSoundCue::allCases().indexOf(cue);
}

} // namespace

class SoundPreferencesTest : public SettingsTest {
protected:
    SoundPreferencesModel model{settings, cues};
};

TEST_F(SoundPreferencesTest, ThemesWriteBothCuesAndCustomWritesNothing)
{
    model.chooseTheme(themeRow(AudioCueTheme::playful));
    EXPECT_EQ(settings.startSoundCue(), SystemSoundCue::hero);
    EXPECT_EQ(settings.stopSoundCue(), SystemSoundCue::funk);
    EXPECT_EQ(model.themeIndex(), themeRow(AudioCueTheme::playful));

    model.chooseStopCue(cueRow(SystemSoundCue::glass));
    EXPECT_EQ(SoundPreferencesModel::themeRows().at(model.themeIndex()), "Custom Sound...");

    model.chooseTheme(themeRow(AudioCueTheme::chime));
    model.chooseTheme(themeRow(AudioCueTheme::custom));
    EXPECT_EQ(settings.startSoundCue(), SystemSoundCue::ping) << "custom leaves the pair alone";
    EXPECT_EQ(settings.stopSoundCue(), SystemSoundCue::glass);
    EXPECT_EQ(model.themeIndex(), themeRow(AudioCueTheme::chime)) << "the menu shows the theme the pair forms";
}

TEST_F(SoundPreferencesTest, PreviewPlaysTheRowsCueAtTheVolumeAndNeverAMutedOne)
{
    model.chooseVolumeSteps(15);
    model.chooseStartCue(cueRow(SystemSoundCue::none));
    EXPECT_FALSE(model.canPreviewStart());
    EXPECT_TRUE(model.canPreviewStop());
    model.previewStart();
    model.previewStop();
    ASSERT_EQ(cues.played.size(), 1);
    EXPECT_EQ(cues.played.first().cue, settings.stopSoundCue());
    EXPECT_FLOAT_EQ(cues.played.first().volume, 0.75f);
}

TEST_F(SoundPreferencesTest, VolumeSliderStaysBetweenTenAndHundredPercent)
{
    struct Case {
        double volume;
        const char *text;
        int steps;
    };
    const Case cases[] = {
        {1.0, "100%", 20}, {0.75, "75%", 15}, {0.35, "35%", 7}, {7 / 20.0, "35%", 7}, {0.1, "10%", 2},
        {0.03, "3%", 2},   {1.7, "170%", 20}, {0.999, "99%", 20},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SoundPreferencesModel::percentText(c.volume), c.text) << c.volume;
        EXPECT_EQ(SoundPreferencesModel::volumeSteps(c.volume), c.steps) << c.volume;
    }
    for (int steps = 0; steps <= 25; ++steps) {
        model.chooseVolumeSteps(steps);
        EXPECT_GE(settings.audioCueVolume(), 0.1 - 1e-9);
        EXPECT_LE(settings.audioCueVolume(), 1.0);
        const int expected = std::clamp(steps, 2, 20) * 5;
        EXPECT_EQ(model.volumeText(), QString::number(expected) + "%") << steps;
    }
}

TEST_F(SoundPreferencesTest, CueControlsFollowTheSwitchAndKeepTheirSettings)
{
    settings.setPlayAudioCues(true);
    model.chooseTheme(themeRow(AudioCueTheme::sonar));
    model.setPlayAudioCues(false);
    EXPECT_FALSE(model.showsCueControls());
    EXPECT_EQ(settings.startSoundCue(), SystemSoundCue::submarine);
    model.setPlayAudioCues(true);
    EXPECT_TRUE(model.showsCueControls());
}

class AppearancePreferencesTest : public SettingsTest {
protected:
    QList<AppAppearanceMode> applied;
    AppearancePreferencesModel model{settings, [this](AppAppearanceMode mode) { applied.append(mode); }};
};

TEST_F(AppearancePreferencesTest, PresenceDecidesWhichBoxesShow)
{
    struct Case {
        ListeningPresenceMode mode;
        bool mascot;
        bool pill;
        const char *caption;
    };
    const Case cases[] = {
        {ListeningPresenceMode::tuvo, true, false, "Show TUVO only. The Listening pill stays hidden."},
        {ListeningPresenceMode::listeningHUD, false, true, "Show the Listening pill only. TUVO stays hidden."},
        {ListeningPresenceMode::both, true, true, "Show the Listening pill and TUVO together."},
    };
    for (const Case &c : cases) {
        model.choosePresence(ListeningPresenceMode::allCases().indexOf(c.mode));
        EXPECT_EQ(model.showsMascotBoxes(), c.mascot) << c.caption;
        EXPECT_EQ(model.showsPillPreview(), c.pill) << c.caption;
        EXPECT_EQ(model.presenceCaption(), c.caption);
    }
}

TEST_F(AppearancePreferencesTest, CardsStoreAndApplyAndResetsRestoreDefaults)
{
    model.chooseAppearance(AppAppearanceMode::dark);
    model.chooseAppearance(AppAppearanceMode::dark);
    EXPECT_EQ(applied, (QList<AppAppearanceMode>{AppAppearanceMode::dark, AppAppearanceMode::dark}))
        << "pressing the chosen card applies it again";
    EXPECT_EQ(model.appearanceCaption(), "Dark Theme");

    settings.setCustomAccentHex(QStringLiteral("#112233"));
    model.choosePresence(ListeningPresenceMode::allCases().indexOf(ListeningPresenceMode::tuvo));
    model.setSliderValue(Slider::size, 1.5);
    model.resetTheme();
    EXPECT_EQ(settings.appearanceMode(), AppAppearanceMode::system);
    EXPECT_EQ(applied.last(), AppAppearanceMode::system);
    EXPECT_EQ(settings.customAccentHex(), "#0A84FF");
    EXPECT_FALSE(model.showsMascotBoxes());
    EXPECT_TRUE(model.showsPillPreview());
    EXPECT_DOUBLE_EQ(settings.tuvoSizeScale(), 1.5) << "the theme reset leaves the mascot alone";

    model.chooseAnimation(TuvoAnimationStyle::allCases().indexOf(TuvoAnimationStyle::hype));
    settings.setTuvoBlinkEnabled(false);
    model.setSliderValue(Slider::presenceGlow, 0);
    model.resetMascot();
    EXPECT_EQ(model.animationRows().at(model.animationIndex()), "Playful");
    EXPECT_TRUE(settings.tuvoBlinkEnabled());
    for (const Slider which : {Slider::size, Slider::presenceGlow, Slider::limbGlow, Slider::opacity})
        EXPECT_EQ(model.sliderText(which), "100%");
    EXPECT_EQ(settings.listeningPresenceMode(), ListeningPresenceMode::listeningHUD);
}

TEST_F(AppearancePreferencesTest, SliderTextsStepsAndPreviewScale)
{
    struct Case {
        Slider which;
        double value;
        const char *text;
    };
    const Case cases[] = {
        {Slider::presenceGlow, 0, "Off"},  {Slider::limbGlow, 0, "Off"},   {Slider::limbGlow, 0.05, "5%"},
        {Slider::size, 0.7, "70%"},        {Slider::size, 1.6, "160%"},    {Slider::opacity, 0.4, "40%"},
        {Slider::presenceGlow, 2, "200%"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppearancePreferencesModel::valueText(c.which, c.value), c.text) << c.value;

    model.setSliderSteps(Slider::size, 0);
    EXPECT_DOUBLE_EQ(settings.tuvoSizeScale(), 0.7);
    EXPECT_NEAR(model.previewScale(), 0.745, 1e-9);
    model.setSliderSteps(Slider::size, AppearancePreferencesModel::stepCount(Slider::size));
    EXPECT_DOUBLE_EQ(settings.tuvoSizeScale(), 1.6);
    EXPECT_NEAR(model.previewScale(), 1.51, 1e-9);
    model.setSliderSteps(Slider::opacity, 3);
    EXPECT_DOUBLE_EQ(settings.tuvoOpacity(), 0.55);
    EXPECT_EQ(model.sliderSteps(Slider::opacity), 3);
    model.setSliderSteps(Slider::limbGlow, 500);
    EXPECT_DOUBLE_EQ(settings.tuvoLimbGlow(), 2.0) << "steps past the end stop at the maximum";
}
