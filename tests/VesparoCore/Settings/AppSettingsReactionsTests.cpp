/*
 * Checks what AppSettings does beyond storing the assigned value: linked settings that change each
 * other, values derived from several settings, and resets that write a group of keys. Most cases
 * load through the harness, call a setter and compare the store's write log, where order counts.
 * Cue changes are followed one step further, into the AudioCuePlayer that the settings configure.
 * The last case passes no player, so its settings drive the shared one.
 */
#include "SettingsTestSupport.h"

#include <cmath>

namespace {

using Write = InMemoryPreferencesStore::Write;
using Mode = ListeningPresenceMode;

} // namespace

// Changing one side adjusts the other only if the two would disagree. Switching the mascot on from
// listeningHUD selects tuvo, while in both it already shows and the mode stays. Switching it off
// leads to listeningHUD.
TEST(AppSettingsPresence, TheMascotSwitchAndThePresenceModeFollowEachOther)
{
    const struct {
        const char *name;
        // The switch expected right after loading, not a seeded value; only the mode is seeded,
        // and the switch follows from it.
        bool mascot;
        Mode mode;
        std::function<void(AppSettings &)> change;
        QList<Write> writes;
        Mode endMode;
        bool endMascot;
    } cases[] = {
        {"mascot on from the pill", false, Mode::listeningHUD, [](AppSettings &s) { s.setShowDesktopMascot(true); },
         {{"showDesktopMascot", true}, {"listeningPresenceMode", "tuvo"}}, Mode::tuvo, true},
        {"mascot off from both", true, Mode::both, [](AppSettings &s) { s.setShowDesktopMascot(false); },
         {{"showDesktopMascot", false}, {"listeningPresenceMode", "listeningHUD"}}, Mode::listeningHUD, false},
        {"mascot off again", false, Mode::listeningHUD, [](AppSettings &s) { s.setShowDesktopMascot(false); },
         {{"showDesktopMascot", false}}, Mode::listeningHUD, false},
        {"mascot on while both", true, Mode::both, [](AppSettings &s) { s.setShowDesktopMascot(true); },
         {{"showDesktopMascot", true}}, Mode::both, true},
        {"both switches the mascot on", false, Mode::listeningHUD,
         [](AppSettings &s) { s.setListeningPresenceMode(Mode::both); },
         {{"listeningPresenceMode", "both"}, {"showDesktopMascot", true}}, Mode::both, true},
        {"tuvo switches the mascot on", false, Mode::listeningHUD,
         [](AppSettings &s) { s.setListeningPresenceMode(Mode::tuvo); },
         {{"listeningPresenceMode", "tuvo"}, {"showDesktopMascot", true}}, Mode::tuvo, true},
        {"pill only switches the mascot off", true, Mode::tuvo,
         [](AppSettings &s) { s.setListeningPresenceMode(Mode::listeningHUD); },
         {{"listeningPresenceMode", "listeningHUD"}, {"showDesktopMascot", false}}, Mode::listeningHUD, false},
        {"tuvo to both keeps the mascot", true, Mode::tuvo, [](AppSettings &s) { s.setListeningPresenceMode(Mode::both); },
         {{"listeningPresenceMode", "both"}}, Mode::both, true},
    };
    for (const auto &c : cases) {
        SettingsHarness h;
        h.store.seed("listeningPresenceMode", Mode(c.mode).rawValue());
        AppSettings &s = h.load();
        // Confirms the starting state first, since the expected writes mean nothing from a
        // different start.
        ASSERT_EQ(s.showDesktopMascot(), c.mascot) << c.name;
        SignalCounter presence(&s, &AppSettings::presenceChanged);
        c.change(s);
        // The assigned key comes first and the adjusted one second. No third write may follow,
        // which shows that the adjustment does not bounce back to the first setting.
        EXPECT_EQ(h.store.writes(), c.writes) << c.name;
        EXPECT_EQ(s.listeningPresenceMode(), c.endMode) << c.name;
        EXPECT_EQ(s.showDesktopMascot(), c.endMascot) << c.name;
        // In both mode this and the next question are answered with true; tuvo hides the HUD and
        // listeningHUD hides the companion.
        EXPECT_EQ(s.showsTuvoCompanion(), c.endMode == Mode::tuvo || c.endMode == Mode::both) << c.name;
        EXPECT_EQ(s.showsListeningHUD(), c.endMode != Mode::tuvo) << c.name;
        // The signal is tied to the mode, not to the switch: "mascot off again" writes only the
        // switch and expects none, while "tuvo to both" expects one.
        EXPECT_EQ(presence.count(), h.store.writtenKeys().count("listeningPresenceMode")) << c.name;
    }
}

// The theme is worked out from the start and stop cues. A pair that belongs to no theme reads as
// custom, so assigning custom has no cues to apply and changes nothing.
TEST(AppSettingsSound, TheThemeFollowsTheCuePair)
{
    SettingsHarness h;
    AppSettings &s = h.load();
    EXPECT_EQ(s.soundTheme(), AudioCueTheme::subtle);

    s.setSoundTheme(AudioCueTheme::custom);
    EXPECT_TRUE(h.store.writes().isEmpty());
    EXPECT_EQ(s.soundTheme(), AudioCueTheme::subtle);

    // Leaves the pair tink and glass for a moment; the next assignment makes it ping and glass,
    // which reads as chime.
    s.setStopSoundCue(SystemSoundCue::glass);
    s.setStartSoundCue(SystemSoundCue::ping);
    EXPECT_EQ(s.soundTheme(), AudioCueTheme::chime);
    s.setStopSoundCue(SystemSoundCue::none);
    EXPECT_EQ(s.soundTheme(), AudioCueTheme::custom);
}

// A theme is applied as two separate cue assignments, start before stop. Each one writes,
// configures the player and signals, so listeners also see the pair in between.
TEST(AppSettingsSound, ApplyingAThemeWritesBothCuesAndPushesThePlayerTwice)
{
    SettingsHarness h;
    h.store.seed("audioCueVolume", 0.4);
    AppSettings &s = h.load();
    // Loading has already configured the player once; the reset leaves only the pushes caused by
    // the theme.
    h.player.configureCount = 0;
    SignalCounter themeChanges(&s, &AppSettings::soundThemeChanged);

    s.setSoundTheme(AudioCueTheme::sonar);
    EXPECT_EQ(h.store.writes(), (QList<Write>{{"startSoundCue", "Submarine"}, {"stopSoundCue", "Ping"}}));
    EXPECT_EQ(h.player.configureCount, 2);
    EXPECT_EQ(h.player.startSound(), SystemSoundCue::submarine);
    EXPECT_EQ(h.player.stopSound(), SystemSoundCue::ping);
    EXPECT_FLOAT_EQ(h.player.volume(), 0.4f);
    EXPECT_EQ(themeChanges.count(), 2);
}

// The player gets a volume between 0 and 1: 1.7 becomes 1.0, -0.3 becomes 0.0 and NaN becomes full
// volume. The store keeps the assigned number.
TEST(AppSettingsSound, ThePlayerLimitsTheVolumeWhileTheStoreKeepsItAsAssigned)
{
    const struct {
        double assigned;
        float inPlayer;
    } cases[] = {{1.7, 1.0f}, {-0.3, 0.0f}, {std::nan(""), 1.0f}, {0.25, 0.25f}, {-HUGE_VAL, 0.0f}};
    for (const auto &c : cases) {
        SettingsHarness h;
        AppSettings &s = h.load();
        s.setAudioCueVolume(c.assigned);
        // The NaN row passes only because PreferenceValue treats two NaN values as equal, which
        // plain doubles never do.
        EXPECT_EQ(h.store.value("audioCueVolume"), PreferenceValue(c.assigned));
        EXPECT_EQ(h.player.volume(), c.inPlayer) << c.assigned;
    }
    // The same limit applies on the loading path, where a stored 2.5 reaches the player as 1.0.
    SettingsHarness loaded;
    loaded.store.seed("audioCueVolume", 2.5);
    loaded.store.seed("startSoundCue", "Hero");
    loaded.store.seed("stopSoundCue", "funk");
    loaded.load();
    EXPECT_EQ(loaded.player.volume(), 1.0f);
    EXPECT_EQ(loaded.player.startSound(), SystemSoundCue::hero);
    EXPECT_EQ(loaded.player.stopSound(), SystemSoundCue::pop) << "raw values match exactly";
}

// The single configure call is the one from loading.
TEST(AppSettingsSound, PlayAudioCuesDoesNotTouchThePlayer)
{
    SettingsHarness h;
    AppSettings &s = h.load();
    s.setPlayAudioCues(false);
    EXPECT_EQ(h.player.configureCount, 1);
}

// A custom choice uses its own text unless that is empty, and then the default colour. matchAccent
// takes the effective accent, so the steps build on each other and their order matters.
TEST(AppSettingsColours, EffectiveColoursResolveCustomAndMatchingChoices)
{
    SettingsHarness h;
    AppSettings &s = h.load();
    EXPECT_EQ(s.effectiveAccentHex(), "#0A84FF");
    EXPECT_EQ(s.effectiveRecordingHex(), "#FF3B30");

    s.setAccentTheme(AppThemeColor::monochrome);
    EXPECT_EQ(s.effectiveAccentHex(), "#8E8E93");

    s.setAccentTheme(AppThemeColor::custom);
    s.setCustomAccentHex("");
    EXPECT_EQ(s.effectiveAccentHex(), "#0A84FF");
    s.setCustomAccentHex("   ");
    EXPECT_EQ(s.effectiveAccentHex(), "   ") << "only an empty text falls back";
    s.setCustomAccentHex("#123ABC");
    EXPECT_EQ(s.effectiveAccentHex(), "#123ABC");

    const struct {
        RecordingIndicatorColor color;
        QString expected;
    } recording[] = {
        {RecordingIndicatorColor::classicRed, "#FF3B30"}, {RecordingIndicatorColor::neonGreen, "#30D158"},
        {RecordingIndicatorColor::cyan, "#00C7BE"},       {RecordingIndicatorColor::purple, "#BF5AF2"},
        {RecordingIndicatorColor::matchAccent, "#123ABC"}, {RecordingIndicatorColor::custom, "#FF3B30"},
    };
    // With no custom text the custom row must give the default red. The matchAccent row expects
    // #123ABC, the accent assigned just above.
    s.setCustomRecordingHex("");
    for (const auto &c : recording) {
        s.setRecordingColorTheme(c.color);
        EXPECT_EQ(s.effectiveRecordingHex(), c.expected) << c.color.rawValue().toStdString();
    }
    // The loop ended on the custom theme, so this text takes effect without choosing the theme
    // again.
    s.setCustomRecordingHex("#00FF00");
    EXPECT_EQ(s.effectiveRecordingHex(), "#00FF00");
}

// Resetting the mode to listeningHUD pulls the mascot switch along, which accounts for the last
// write. Mascot looks are not part of this reset, so the size stays at 1.4.
TEST(AppSettingsResets, ThemeResetAlsoHidesTheMascot)
{
    SettingsHarness h;
    h.store.seed("listeningPresenceMode", "both");
    h.store.seed("tuvoSizeScale", 1.4);
    AppSettings &s = h.load();
    s.setAccentTheme(AppThemeColor::custom);
    h.store.clearWrites();

    s.resetThemeToDefaults();
    EXPECT_EQ(h.store.writes(), (QList<Write>{{"appearanceMode", "system"},
                                              {"accentTheme", "systemBlue"},
                                              {"customAccentHex", "#0A84FF"},
                                              {"recordingColorTheme", "classicRed"},
                                              {"customRecordingHex", "#FF3B30"},
                                              {"hudPosition", "top"},
                                              {"listeningPresenceMode", "listeningHUD"},
                                              {"showDesktopMascot", false}}));
    EXPECT_FALSE(s.showDesktopMascot());
    EXPECT_EQ(s.tuvoSizeScale(), 1.4);
}

// Values never changed here, such as the blink setting, are written as well. The presence mode is
// left alone, so a visible mascot stays visible.
TEST(AppSettingsResets, MascotResetWritesEveryAppearanceValue)
{
    SettingsHarness h;
    h.store.seed("listeningPresenceMode", "tuvo");
    AppSettings &s = h.load();
    s.setTuvoSizeScale(1.6);
    s.setTuvoOpacity(0.4);
    s.setTuvoAnimationStyle(TuvoAnimationStyle::still);
    h.store.clearWrites();

    s.resetTuvoAppearanceToDefaults();
    EXPECT_EQ(h.store.writes(), (QList<Write>{{"tuvoAnimationStyle", "playful"},
                                              {"tuvoBlinkEnabled", true},
                                              {"tuvoSmileEnabled", true},
                                              {"tuvoSizeScale", 1.0},
                                              {"tuvoPresenceGlow", 1.0},
                                              {"tuvoLimbGlow", 1.0},
                                              {"tuvoOpacity", 1.0},
                                              {"tuvoShowNameBadge", true}}));
    EXPECT_EQ(s.listeningPresenceMode(), Mode::tuvo);
}

// The model text is carried over as it is: gpt-4o-mini remains set after the switch to anthropic.
TEST(AppSettingsRewrite, ChangingTheProviderLeavesModelAndPresetAlone)
{
    SettingsHarness h;
    h.store.seed("rewriteModel", "gpt-4o-mini");
    h.store.seed("rewritePreset", "shorter");
    AppSettings &s = h.load();
    s.setRewriteProvider(RewriteProvider::anthropic);
    EXPECT_EQ(h.store.writes(), (QList<Write>{{"rewriteProvider", "anthropic"}}));
    EXPECT_EQ(s.rewriteModel(), "gpt-4o-mini");
    EXPECT_EQ(s.rewritePreset(), RewritePreset::shorter);
}

TEST(AudioCuePlayer, ASharedPlayerInstalledLaterTakesOverAndKeepsFollowingTheSettings)
{
    InMemoryPreferencesStore store;
    store.seed("startSoundCue", "Glass");
    store.seed("audioCueVolume", 0.5);
    // Without a player argument the settings configure AudioCuePlayer::shared().
    AppSettings s(store);
    EXPECT_EQ(AudioCuePlayer::shared().startSound(), SystemSoundCue::glass);

    auto backend = std::make_unique<RecordingCuePlayer>();
    // Taken before the move below, because ownership then passes to the shared player and the
    // unique_ptr is left empty.
    RecordingCuePlayer *player = backend.get();
    AudioCuePlayer::installShared(std::move(backend));
    // No setting was assigned after the installation, so installing alone must hand the current
    // cues and volume to the new player.
    EXPECT_EQ(player->startSound(), SystemSoundCue::glass);
    EXPECT_FLOAT_EQ(player->volume(), 0.5f);

    s.setStopSoundCue(SystemSoundCue::frog);
    player->playRecordStart();
    player->playRecordStop();
    EXPECT_EQ(player->played, (QList<std::pair<SystemSoundCue, float>>{{SystemSoundCue::glass, 0.5f},
                                                                       {SystemSoundCue::frog, 0.5f}}));
    // Takes the recording player out of the shared slot so that it does not reach later tests; the
    // raw pointer must not be used after this.
    AudioCuePlayer::installShared(nullptr);
}
