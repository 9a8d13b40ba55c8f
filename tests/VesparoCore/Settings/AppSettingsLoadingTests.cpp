/*
 * Checks how AppSettings turns stored preference values into typed settings, and what its setters
 * write back. Most cases seed the harness's in-memory store, call load(), then read getters or the
 * store's write log, so seeding has to come before load(). The month cases also move the harness's
 * date, because the rewrite estimate belongs to a calendar month. The last case replaces the
 * memory store with a JSON file store and reads the values back through a second AppSettings.
 */
#include "SettingsTestSupport.h"

#include "IsolatedFolders.h"
#include "Platform/JsonFilePreferencesStore.h"

#include <cmath>

namespace {

using L = SpeechLanguage;

} // namespace

TEST(AppSettingsLoading, AnEmptyStoreGivesEveryDefaultAndWritesNothing)
{
    SettingsHarness h;
    const AppSettings &s = h.load();

    EXPECT_EQ(s.selectedModel(), SpeechModel::smallMultilingual);
    EXPECT_TRUE(s.insertAutomatically());
    EXPECT_TRUE(s.capitalizeSentences());
    EXPECT_EQ(s.cleanupLevel(), TranscriptCleanupLevel::balanced);
    EXPECT_TRUE(s.smartFormatting());
    EXPECT_FALSE(s.applyWritingStyleEverywhere());
    EXPECT_EQ(s.globalWritingStyle(), LocalWritingStyle::plain);
    EXPECT_TRUE(s.contextAwareWritingStyle());
    EXPECT_TRUE(s.saveTranscriptHistory());
    EXPECT_EQ(s.historyRetention(), HistoryRetention::forever);
    EXPECT_TRUE(s.keepHistoryAudio());
    EXPECT_TRUE(s.voiceBrainLearning());
    EXPECT_EQ(s.englishSpelling(), EnglishSpellingVariant::system);
    EXPECT_EQ(s.translateShortcutConfig(), ShortcutConfiguration::rightOptionShift());
    // Order matters as well as content: index 0 on the next line refers to the first entry,
    // English.
    EXPECT_EQ(s.translationTargets(), (QList<SpeechLanguage>{L::english, L::french, L::hindi}));
    EXPECT_EQ(s.translationTargetIndex(), 0);
    EXPECT_EQ(s.translatorOutputLanguage(), L::english);
    EXPECT_EQ(s.translationKeepWords(), QString());
    EXPECT_EQ(s.selectedLanguage(), L::english);
    EXPECT_EQ(s.automaticOutputLanguage(), AutomaticOutputLanguage::english);
    EXPECT_EQ(s.interfaceLanguage(), AppInterfaceLanguage::system);
    EXPECT_TRUE(s.playAudioCues());
    EXPECT_TRUE(s.pauseMediaWhileRecording());
    EXPECT_TRUE(s.showDeliverySense());
    EXPECT_FALSE(s.hasDismissedMusicMuteTip());
    EXPECT_FALSE(s.showDesktopMascot());
    EXPECT_EQ(s.listeningPresenceMode(), ListeningPresenceMode::listeningHUD);
    EXPECT_EQ(s.tuvoAnimationStyle(), TuvoAnimationStyle::playful);
    EXPECT_TRUE(s.tuvoBlinkEnabled());
    EXPECT_TRUE(s.tuvoSmileEnabled());
    EXPECT_EQ(s.tuvoSizeScale(), 1.0);
    EXPECT_EQ(s.tuvoPresenceGlow(), 1.0);
    EXPECT_EQ(s.tuvoLimbGlow(), 1.0);
    EXPECT_EQ(s.tuvoOpacity(), 1.0);
    EXPECT_TRUE(s.tuvoShowNameBadge());
    EXPECT_EQ(s.startSoundCue(), SystemSoundCue::tink);
    EXPECT_EQ(s.stopSoundCue(), SystemSoundCue::pop);
    EXPECT_EQ(s.audioCueVolume(), 1.0);
    EXPECT_EQ(s.appearanceMode(), AppAppearanceMode::system);
    EXPECT_EQ(s.accentTheme(), AppThemeColor::systemBlue);
    EXPECT_EQ(s.customAccentHex(), "#0A84FF");
    EXPECT_EQ(s.recordingColorTheme(), RecordingIndicatorColor::classicRed);
    EXPECT_EQ(s.customRecordingHex(), "#FF3B30");
    EXPECT_EQ(s.hudPosition(), HUDPosition::top);
    EXPECT_FALSE(s.dictionaryCloudSyncEnabled());
    EXPECT_FALSE(s.rewriteEnabled());
    EXPECT_EQ(s.rewriteProvider(), RewriteProvider::openai);
    EXPECT_EQ(s.rewriteModel(), QString());
    EXPECT_EQ(s.rewritePreset(), RewritePreset::cleanUp);
    EXPECT_EQ(s.rewriteCustomInstruction(), QString());
    EXPECT_EQ(s.rewriteMonthEstimateUSD(), 0.0);
    // Nothing is stored, so the key is the month of the harness's own date, and taking it over
    // causes no write.
    EXPECT_EQ(s.rewriteMonthKey(), "2026-03");
    EXPECT_EQ(s.shortcutConfig(), ShortcutConfiguration::rightOption());
    EXPECT_EQ(s.dictationActivationMode(), DictationActivationMode::toggle);

    // An unset key stays unset: loading must not turn a default into a stored choice.
    EXPECT_TRUE(h.store.writes().isEmpty());
    EXPECT_EQ(h.player.configureCount, 1) << "the cue player is configured once at the end of loading";
}

// A stored value counts only if it has the kind the setting expects; otherwise the default is
// used, with no conversion. The one exception here is hasDismissedMusicMuteTip, where the text
// "yes" reads as true.
TEST(AppSettingsLoading, ValuesOfTheWrongKindGiveTheDefault)
{
    SettingsHarness h;
    h.store.seed("insertAutomatically", "false");   // a string, not a boolean
    h.store.seed("audioCueVolume", "0.5");           // a string, not a number
    h.store.seed("translationTargetIndex", 2.0);     // a real, not an integer
    // The kind is right but the text is not: the name ends in upper-case .BIN, while model names
    // are written with .bin.
    h.store.seed("selectedModel", "ggml-small-q5_1.BIN");
    // The bytes spell a usable colour, yet raw bytes are not text, so the default accent stays.
    h.store.seed("customAccentHex", QByteArray("#123456"));
    h.store.seed("hasDismissedMusicMuteTip", "yes"); // read with the store's loose reading
    const AppSettings &s = h.load();
    EXPECT_TRUE(s.insertAutomatically());
    EXPECT_EQ(s.audioCueVolume(), 1.0);
    EXPECT_EQ(s.translationTargetIndex(), 0);
    EXPECT_EQ(s.selectedModel(), SpeechModel::smallMultilingual);
    EXPECT_EQ(s.customAccentHex(), "#0A84FF");
    EXPECT_TRUE(s.hasDismissedMusicMuteTip());
}

// A known cleanupLevel wins over trimFillerWords. If the level is missing or unknown, a boolean
// false in trimFillerWords gives literal and anything else gives balanced. So "Polished" with
// false ends as literal: the capital makes the level unknown, and the old switch then decides.
TEST(AppSettingsLoading, CleanupLevelFallsBackToTheLegacyFillerSwitch)
{
    // An empty optional means the key is not seeded at all, which differs from a key holding an
    // unusable value.
    const struct {
        std::optional<PreferenceValue> level;
        std::optional<PreferenceValue> trimFillerWords;
        TranscriptCleanupLevel expected;
    } cases[] = {
        {std::nullopt, false, TranscriptCleanupLevel::literal},
        {std::nullopt, true, TranscriptCleanupLevel::balanced},
        {std::nullopt, "false", TranscriptCleanupLevel::balanced},
        {std::nullopt, qint64(0), TranscriptCleanupLevel::balanced},
        {std::nullopt, std::nullopt, TranscriptCleanupLevel::balanced},
        {"polished", false, TranscriptCleanupLevel::polished},
        {"literal", true, TranscriptCleanupLevel::literal},
        {"Polished", false, TranscriptCleanupLevel::literal},
    };
    // A new harness for each row keeps seeds and writes of one case out of the next.
    for (const auto &c : cases) {
        SettingsHarness h;
        if (c.level)
            h.store.seed("cleanupLevel", *c.level);
        if (c.trimFillerWords)
            h.store.seed("trimFillerWords", *c.trimFillerWords);
        // The text "false" and the integer 0 both give balanced, so only a real boolean false
        // selects literal.
        EXPECT_EQ(h.load().cleanupLevel(), c.expected);
        EXPECT_TRUE(h.store.writes().isEmpty()) << "the migrated level is written only on the next assignment";
    }
}

// A known mode decides alone, and the mascot switch is derived from it: stored "tuvo" with a
// stored false still loads the mascot as on. Without a known mode the switch picks the mode
// instead: false or a missing key gives listeningHUD, while true and "on" give both. The last row
// pairs the unknown "Tuvo" with the integer 0 and also ends as both, so 0 does not act like false
// here.
TEST(AppSettingsLoading, PresenceModeAndMascotSwitchLoadConsistently)
{
    const struct {
        std::optional<PreferenceValue> mode;
        std::optional<PreferenceValue> mascot;
        ListeningPresenceMode expectedMode;
        bool expectedMascot;
    } cases[] = {
        {"tuvo", false, ListeningPresenceMode::tuvo, true},
        {"listeningHUD", true, ListeningPresenceMode::listeningHUD, false},
        {"both", std::nullopt, ListeningPresenceMode::both, true},
        {std::nullopt, "on", ListeningPresenceMode::both, true},
        {std::nullopt, true, ListeningPresenceMode::both, true},
        {std::nullopt, false, ListeningPresenceMode::listeningHUD, false},
        {std::nullopt, std::nullopt, ListeningPresenceMode::listeningHUD, false},
        {"Tuvo", qint64(0), ListeningPresenceMode::both, true},
    };
    for (const auto &c : cases) {
        SettingsHarness h;
        if (c.mode)
            h.store.seed("listeningPresenceMode", *c.mode);
        if (c.mascot)
            h.store.seed("showDesktopMascot", *c.mascot);
        const AppSettings &s = h.load();
        // Both getters are checked because the pair must agree after loading, even where the two
        // stored values contradict each other.
        EXPECT_EQ(s.listeningPresenceMode(), c.expectedMode);
        EXPECT_EQ(s.showDesktopMascot(), c.expectedMascot);
    }
}

// The text is split at commas and each piece must match a language code exactly. Unknown and empty
// pieces are dropped, duplicates stay, and if nothing is left the three defaults return. In "en,
// fr" the second piece is " fr" with its space, which matches nothing, so only English remains.
TEST(AppSettingsLoading, TranslationTargetsKeepOnlyKnownCodesInStoredOrder)
{
    const struct {
        std::optional<QString> stored;
        QList<SpeechLanguage> expected;
    } cases[] = {
        {"fr,,xx,de", {L::french, L::german}},
        {"de,de,auto", {L::german, L::german, L::automatic}},
        {"en, fr", {L::english}},
        {"", {L::english, L::french, L::hindi}},
        {",,,", {L::english, L::french, L::hindi}},
        {"xx,EN", {L::english, L::french, L::hindi}},
        {std::nullopt, {L::english, L::french, L::hindi}},
    };
    for (const auto &c : cases) {
        SettingsHarness h;
        if (c.stored)
            h.store.seed("translationTargets", *c.stored);
        EXPECT_EQ(h.load().translationTargets(), c.expected) << c.stored.value_or("(missing)").toStdString();
    }
}

// Being a known code is not enough here: "auto" and "hinglish" are accepted in translation target
// lists, but as the translator's output they fall back to English. "DE" falls back too, because
// codes match case exactly.
TEST(AppSettingsLoading, TranslatorOutputIsAlwaysAWritableLanguage)
{
    const struct {
        const char *stored;
        SpeechLanguage expected;
    } cases[] = {{"hinglish", L::english}, {"auto", L::english}, {"ur", L::english},
                 {"de", L::german},        {"hi", L::hindi},     {"DE", L::english}};
    for (const auto &c : cases) {
        SettingsHarness h;
        h.store.seed("translatorOutputLanguage", c.stored);
        EXPECT_EQ(h.load().translatorOutputLanguage(), c.expected) << c.stored;
    }
}

// Ranges pinned by the rows: size 0.7 to 1.6, opacity 0.4 to 1.0, both glows 0 to 2. Integers are
// accepted as numbers, so a stored 3 becomes 3.0 and is then cut to 1.6. NaN cannot be clamped
// into a range and gives the default 1.0. The cue volume passes through unchanged, even at 2.5 or
// -1.0.
TEST(AppSettingsLoading, MascotNumbersAreClampedButTheCueVolumeIsNot)
{
    const struct {
        const char *key;
        PreferenceValue stored;
        double expected;
    } cases[] = {
        {"tuvoSizeScale", qint64(3), 1.6},  {"tuvoSizeScale", 0.1, 0.7},   {"tuvoSizeScale", 1.2, 1.2},
        {"tuvoOpacity", qint64(0), 0.4},    {"tuvoOpacity", 1.5, 1.0},     {"tuvoPresenceGlow", -1.0, 0.0},
        {"tuvoPresenceGlow", 5.0, 2.0},     {"tuvoLimbGlow", -1.0, 0.0},   {"tuvoLimbGlow", 5.0, 2.0},
        {"tuvoSizeScale", std::nan(""), 1.0}, {"audioCueVolume", 2.5, 2.5}, {"audioCueVolume", -1.0, -1.0},
    };
    for (const auto &c : cases) {
        SettingsHarness h;
        h.store.seed(c.key, c.stored);
        const AppSettings &s = h.load();
        // The same string serves as storage key and Qt property name, so the two must stay
        // identical for these settings. An unknown name would give an invalid QVariant, which
        // reads as 0.0.
        const QVariant v = s.property(c.key);
        EXPECT_EQ(v.toDouble(), c.expected) << c.key << " " << *c.stored.toDouble();
    }
}

// The both-Option preset is swapped for right Option only when it is loaded as the dictation
// shortcut. JSON that does not decode gives the default shortcut.
TEST(AppSettingsLoading, ShortcutsDecodeStrictlyAndTheBothOptionPresetIsReplaced)
{
    // Starting from a preset fills the members that are not changed here, so the JSON is complete
    // and decodes.
    ShortcutConfiguration custom = ShortcutConfiguration::rightOption();
    custom.keyCodes = {62};
    custom.displayTitle = "Right Control";

    SettingsHarness h;
    h.store.seed("shortcutConfiguration", ShortcutConfiguration::bothOption().toJson());
    h.store.seed("translateShortcutConfiguration", custom.toJson());
    const AppSettings &s = h.load();
    EXPECT_EQ(s.shortcutConfig(), ShortcutConfiguration::rightOption());
    EXPECT_EQ(s.translateShortcutConfig(), custom);
    EXPECT_EQ(h.store.data("shortcutConfiguration"), ShortcutConfiguration::bothOption().toJson())
        << "the old value stays until the setting is assigned";

    SettingsHarness both;
    both.store.seed("translateShortcutConfiguration", ShortcutConfiguration::bothOption().toJson());
    // The two raw strings join into one JSON object that has every member except iconName.
    both.store.seed("shortcutConfiguration", QByteArray(R"({"triggerType":"keyPress","keyCodes":[96],)"
                                                      R"("requiredModifiers":0,"displayTitle":"F5"})"));
    EXPECT_EQ(both.load().translateShortcutConfig(), ShortcutConfiguration::bothOption())
        << "only the dictation shortcut replaces the both-Option preset";
    // This relies on the load() in the check above, so the two checks cannot trade places.
    EXPECT_EQ(both.settings->shortcutConfig(), ShortcutConfiguration::rightOption()) << "iconName is missing";
}

// Decoding is all or nothing: one member that is missing or has the wrong kind rejects the whole
// shortcut. The id joins trigger type, key codes and modifiers with dashes, and several key codes
// with commas, as in "modifierOnly-58,61-524288".
TEST(ShortcutConfiguration, JsonNeedsEveryMemberWithItsKind)
{
    const QByteArray valid =
        R"({"triggerType":"keyPress","keyCodes":[96],"requiredModifiers":8388608,"displayTitle":"F5","iconName":"mic"})";
    const auto decoded = ShortcutConfiguration::fromJson(valid);
    // Stops the test here on failure, because the next lines dereference the optional.
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->id(), "keyPress-96-8388608");
    // Encoding and decoding again must give an equal shortcut; both sides are optionals, so a
    // failed decode would also show up as unequal.
    EXPECT_EQ(ShortcutConfiguration::fromJson(decoded->toJson()), decoded);
    EXPECT_EQ(ShortcutConfiguration::rightOption().id(), "modifierOnly-61-524288");
    EXPECT_EQ(ShortcutConfiguration::bothOption().id(), "modifierOnly-58,61-524288");

    // Each JSON text spoils one member: an unknown trigger word, a key code given as text, a
    // fractional key code, negative modifiers, a numeric title. The last entry does not parse at
    // all.
    for (const QByteArray &bad : {
             QByteArray(R"({"triggerType":"hold","keyCodes":[96],"requiredModifiers":0,"displayTitle":"F5","iconName":"mic"})"),
             QByteArray(R"({"triggerType":"keyPress","keyCodes":["96"],"requiredModifiers":0,"displayTitle":"F5","iconName":"mic"})"),
             QByteArray(R"({"triggerType":"keyPress","keyCodes":[96.5],"requiredModifiers":0,"displayTitle":"F5","iconName":"mic"})"),
             QByteArray(R"({"triggerType":"keyPress","keyCodes":[96],"requiredModifiers":-1,"displayTitle":"F5","iconName":"mic"})"),
             QByteArray(R"({"triggerType":"keyPress","keyCodes":[96],"requiredModifiers":0,"displayTitle":5,"iconName":"mic"})"),
             QByteArray("not json"),
         })
        EXPECT_FALSE(ShortcutConfiguration::fromJson(bad)) << bad.toStdString();
}

// Only the exact text "hold" selects hold; a different case or an unknown word ends as toggle,
// which is also the default.
TEST(AppSettingsLoading, ActivationModeMatchesHoldExactly)
{
    for (const auto &[stored, expected] : std::initializer_list<std::pair<const char *, DictationActivationMode>>{
             {"hold", DictationActivationMode::hold},
             {"Hold", DictationActivationMode::toggle},
             {"toggle", DictationActivationMode::toggle},
             {"sometimes", DictationActivationMode::toggle}}) {
        SettingsHarness h;
        h.store.seed("dictationActivationMode", stored);
        EXPECT_EQ(h.load().dictationActivationMode(), expected) << stored;
    }
}

// The harness's date lies in March 2026, so the 4.25 stored under 2026-02 belongs to a past month
// and is dropped during loading. The new key and the zero are written at once, key first.
TEST(AppSettingsMonth, AnEarlierMonthRestartsTheEstimateAndWritesBothKeys)
{
    SettingsHarness h;
    h.store.seed("rewriteMonthKey", "2026-02");
    h.store.seed("rewriteMonthEstimateUSD", 4.25);
    const AppSettings &s = h.load();
    EXPECT_EQ(s.rewriteMonthKey(), "2026-03");
    EXPECT_EQ(s.rewriteMonthEstimateUSD(), 0.0);
    EXPECT_EQ(h.store.writes(), (QList<InMemoryPreferencesStore::Write>{
                                    {"rewriteMonthKey", PreferenceValue("2026-03")},
                                    {"rewriteMonthEstimateUSD", PreferenceValue(0.0)}}));
}

// The estimate is kept when the stored month matches, and also when no month is stored; in the
// second case the key is filled in memory only.
TEST(AppSettingsMonth, TheSameMonthKeepsTheStoredEstimate)
{
    for (const bool keyStored : {true, false}) {
        SettingsHarness h;
        // A year below 1000 shows that the key pads the year to four digits, "0987-11". The date
        // has to be set before load(), which compares against it.
        h.today = QDate(987, 11, 2);
        if (keyStored)
            h.store.seed("rewriteMonthKey", "0987-11");
        h.store.seed("rewriteMonthEstimateUSD", qint64(3));
        const AppSettings &s = h.load();
        EXPECT_EQ(s.rewriteMonthKey(), "0987-11");
        EXPECT_EQ(s.rewriteMonthEstimateUSD(), 3.0);
        EXPECT_TRUE(h.store.writes().isEmpty());
    }
}

// Negative and NaN costs add nothing, but the call still writes both keys and emits the change
// signal. From 1.5 the three calls therefore end at 1.75 with three signals.
TEST(AppSettingsMonth, RecordingAnEstimateAddsOnlyUsableCostsAndAlwaysWritesBothKeys)
{
    SettingsHarness h;
    h.store.seed("rewriteMonthKey", "2026-03");
    h.store.seed("rewriteMonthEstimateUSD", 1.5);
    AppSettings &s = h.load();
    SignalCounter estimates(&s, &AppSettings::rewriteMonthEstimateUSDChanged);

    for (const double cost : {-1.0, std::nan(""), 0.25}) {
        // Clearing inside the loop shows the writes of each call on its own.
        h.store.clearWrites();
        s.recordRewriteEstimate(cost);
        EXPECT_EQ(h.store.writtenKeys(), (QStringList{"rewriteMonthKey", "rewriteMonthEstimateUSD"}));
    }
    EXPECT_EQ(s.rewriteMonthEstimateUSD(), 1.75);
    EXPECT_EQ(estimates.count(), 3);

    // The month changes without a reload, so recordRewriteEstimate() itself has to notice it: the
    // 1.75 from March is discarded before 0.5 is added.
    h.today = QDate(2026, 4, 1);
    h.store.clearWrites();
    s.recordRewriteEstimate(0.5);
    EXPECT_EQ(s.rewriteMonthKey(), "2026-04");
    EXPECT_EQ(s.rewriteMonthEstimateUSD(), 0.5);
    // Only the final write and the stored key are pinned, which leaves open how many writes the
    // month change makes on the way.
    EXPECT_EQ(h.store.writes().last(), (InMemoryPreferencesStore::Write{"rewriteMonthEstimateUSD", 0.5}));
    EXPECT_EQ(h.store.value("rewriteMonthKey"), PreferenceValue("2026-04"));
}

// Setters do not compare with the current value: assigning true to a setting that is already true
// still writes and signals. Writes appear in call order and in stored form, such as raw names for
// enums, comma-joined codes for lists and JSON bytes for shortcuts.
TEST(AppSettingsWriteThrough, EveryAssignmentWritesItsStoredFormEvenWhenUnchanged)
{
    SettingsHarness h;
    AppSettings &s = h.load();
    SignalCounter changed(&s, &AppSettings::insertAutomaticallyChanged);
    bool storedBeforeSignal = false;
    // The slot runs while the signal is being emitted, so it sees whether the store already holds
    // the value. A listener that reads the store must not find the old state.
    QObject::connect(&s, &AppSettings::insertAutomaticallyChanged, [&] {
        storedBeforeSignal = h.store.value("insertAutomatically") == PreferenceValue(true) && s.insertAutomatically();
    });

    s.setInsertAutomatically(true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(storedBeforeSignal);

    // Limits and replacements belong to loading, not to writing: -4, 9.0 and the both-Option
    // preset reach the store as given, although a size of 9.0 would load as 1.6.
    s.setTranslationTargetIndex(-4);
    s.setTuvoSizeScale(9.0);
    s.setSelectedModel(SpeechModel::largeV3Turbo);
    s.setTranslationTargets({L::german, L::hinglish});
    s.setShortcutConfig(ShortcutConfiguration::bothOption());
    s.setRewriteModel(" spaced ");
    EXPECT_EQ(h.store.writes(), (QList<InMemoryPreferencesStore::Write>{
                                    {"insertAutomatically", true},
                                    {"translationTargetIndex", qint64(-4)},
                                    {"tuvoSizeScale", 9.0},
                                    {"selectedModel", "ggml-large-v3-turbo-q5_0.bin"},
                                    {"translationTargets", "de,hinglish"},
                                    {"shortcutConfiguration", ShortcutConfiguration::bothOption().toJson()},
                                    {"rewriteModel", " spaced "}}));
}

// The file store below is created without a path, so its case runs on the isolated fixture instead
// of a plain TEST.
class AppSettingsFileTest : public IsolatedTest {};

TEST_F(AppSettingsFileTest, WhatIsWrittenLoadsBackFromTheFile)
{
    ShortcutConfiguration custom = ShortcutConfiguration::rightOption();
    custom.triggerType = ShortcutConfiguration::TriggerType::keyPress;
    custom.keyCodes = {96};
    {
        // The inner scope destroys the settings before the store and player they use, and all
        // three before the second set is built, so the later values can come only from the file.
        JsonFilePreferencesStore store;
        RecordingCuePlayer player;
        AppSettings s(store, &player);
        s.setCleanupLevel(TranscriptCleanupLevel::polished);
        s.setTranslationTargets({L::japanese, L::french});
        // Index 1 of Japanese, French is French, which is what activeTranslationTarget() must
        // return after reloading.
        s.setTranslationTargetIndex(1);
        // Also moves the presence mode to tuvo. The check below proves that the mode was saved
        // too: from the switch alone, loading would have chosen both.
        s.setShowDesktopMascot(true);
        s.setTuvoOpacity(0.55);
        s.setShortcutConfig(custom);
        s.setInterfaceLanguage(AppInterfaceLanguage::hinglish);
        s.setHasDismissedMusicMuteTip(true);
    }
    JsonFilePreferencesStore store;
    RecordingCuePlayer player;
    const AppSettings s(store, &player);
    EXPECT_EQ(s.cleanupLevel(), TranscriptCleanupLevel::polished);
    EXPECT_EQ(s.translationTargets(), (QList<SpeechLanguage>{L::japanese, L::french}));
    EXPECT_EQ(s.activeTranslationTarget(), L::french);
    EXPECT_EQ(s.listeningPresenceMode(), ListeningPresenceMode::tuvo);
    EXPECT_TRUE(s.showDesktopMascot());
    EXPECT_EQ(s.tuvoOpacity(), 0.55);
    EXPECT_EQ(s.shortcutConfig(), custom);
    EXPECT_EQ(s.interfaceLanguage(), AppInterfaceLanguage::hinglish);
    EXPECT_TRUE(s.hasDismissedMusicMuteTip());
}
