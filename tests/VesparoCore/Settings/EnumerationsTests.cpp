/*
 * Compares the enumerations' tables with counts, strings and labels written out by hand. A shared
 * template walks a type's allCases() and checks position, stored string, id and uniqueness, and
 * the first test runs it once per type with the expected count. The other two tests pin single
 * values: labels, colour codes and details, then the theme that a pair of sound cues stands for.
 * The tests share no state, so their order does not matter.
 */
#include "SettingsTestSupport.h"

#include "Audio/AudioCueTheme.h"

namespace {

// Each enumeration's table lists its cases in declaration order, with
// distinct stored strings that read back as the same case.
template <typename E>
void expectConsistent(std::size_t expectedCount)
{
    const QList<E> all = E::allCases();
    // A wrong count returns from this helper only, so the calling test still goes on to the next
    // type.
    ASSERT_EQ(std::size_t(all.size()), expectedCount) << typeid(E).name();
    QSet<QString> raws;
    for (qsizetype i = 0; i < all.size(); ++i) {
        EXPECT_EQ(qsizetype(all.at(i).value()), i) << typeid(E).name();
        // The lookup result can be empty, and an empty result compares unequal to the case, so a
        // string that does not read back fails here without being dereferenced.
        EXPECT_EQ(E::fromRawValue(QStringView(all.at(i).rawValue())), all.at(i));
        EXPECT_EQ(all.at(i).id(), all.at(i).rawValue());
        raws.insert(all.at(i).rawValue());
    }
    // Equal strings collapse in the set: three cases of which two share a string would leave 2
    // entries, not 3.
    EXPECT_EQ(std::size_t(raws.size()), expectedCount) << typeid(E).name();
}

} // namespace

TEST(Enumerations, TablesFollowTheCaseOrder)
{
    // The counts are literals on purpose of comparison: adding or removing a case fails here until
    // its number is changed too.
    expectConsistent<TranscriptCleanupLevel>(3);
    expectConsistent<DictationActivationMode>(2);
    expectConsistent<AppAppearanceMode>(3);
    expectConsistent<AppThemeColor>(10);
    expectConsistent<RecordingIndicatorColor>(6);
    expectConsistent<HUDPosition>(2);
    expectConsistent<ListeningPresenceMode>(3);
    expectConsistent<TuvoAnimationStyle>(6);
    expectConsistent<SpeechLanguage>(28);
    expectConsistent<AutomaticOutputLanguage>(28);
    expectConsistent<AppInterfaceLanguage>(8);
    expectConsistent<SpeechModel>(5);
    expectConsistent<LocalWritingStyle>(6);
    expectConsistent<HistoryRetention>(6);
    expectConsistent<EnglishSpellingVariant>(4);
    expectConsistent<RewriteProvider>(4);
    expectConsistent<RewritePreset>(4);
    expectConsistent<SystemSoundCue>(15);
    expectConsistent<AudioCueTheme>(7);
}

TEST(Enumerations, AppearanceValuesCarryTheirLabelsAndCodes)
{
    // This differs from the case name systemBlue in letter case alone, and the lookup has to
    // reject it.
    EXPECT_FALSE(AppThemeColor::fromRawValue(u"systemblue"));
    const AppThemeColor mono = *AppThemeColor::fromRawValue(u"monochrome");
    EXPECT_EQ(mono.displayName(), "Slate Graphite");
    EXPECT_EQ(mono.hexCode(), "#8E8E93");
    EXPECT_EQ(AppThemeColor(AppThemeColor::custom).displayName(), "Custom Color...");
    EXPECT_EQ(AppThemeColor(AppThemeColor::custom).hexCode(), "#0A84FF");
    EXPECT_EQ(AppThemeColor::allCases().first(), AppThemeColor::systemBlue);
    EXPECT_EQ(AppThemeColor::allCases().last(), AppThemeColor::custom);

    // matchAccent has no colour of its own, so the result is empty, whereas custom does carry a
    // code.
    EXPECT_FALSE(RecordingIndicatorColor(RecordingIndicatorColor::matchAccent).hexCode());
    EXPECT_EQ(RecordingIndicatorColor(RecordingIndicatorColor::custom).hexCode(), "#FF3B30");
    EXPECT_EQ(RecordingIndicatorColor(RecordingIndicatorColor::cyan).displayName(), "Vibrant Cyan");

    const ListeningPresenceMode tuvo = *ListeningPresenceMode::fromRawValue(u"tuvo");
    EXPECT_TRUE(tuvo.showsTuvo());
    EXPECT_FALSE(tuvo.showsListeningHUD());
    const ListeningPresenceMode both = *ListeningPresenceMode::fromRawValue(u"both");
    EXPECT_TRUE(both.showsTuvo() && both.showsListeningHUD());
    EXPECT_EQ(both.detail(), "Show the Listening pill and TUVO together.");

    EXPECT_EQ(AppAppearanceMode(AppAppearanceMode::system).displayName(), "System (Default)");
    EXPECT_EQ(HUDPosition(HUDPosition::bottom).displayName(), "Bottom of Screen");
    EXPECT_EQ(TuvoAnimationStyle::allCases().first(), TuvoAnimationStyle::playful);
    EXPECT_EQ(TuvoAnimationStyle(TuvoAnimationStyle::hype).displayName(), "Hype");
    EXPECT_EQ(DictationActivationMode(DictationActivationMode::hold).displayName(), "Hold to talk");
    EXPECT_EQ(TranscriptCleanupLevel(TranscriptCleanupLevel::literal).detail(),
              "Keep fillers and repeated words — closest to raw speech");
}

TEST(Enumerations, CueThemesAreDetectedFromTheirPair)
{
    EXPECT_EQ(AudioCueTheme::detectTheme(SystemSoundCue::tink, SystemSoundCue::pop), AudioCueTheme::subtle);
    EXPECT_EQ(AudioCueTheme::detectTheme(SystemSoundCue::glass, SystemSoundCue::tink), AudioCueTheme::crystal);
    EXPECT_EQ(AudioCueTheme::detectTheme(SystemSoundCue::hero, SystemSoundCue::funk), AudioCueTheme::playful);
    // The pair is ordered: tink then pop is subtle, but the same cues swapped match no theme and
    // give custom.
    EXPECT_EQ(AudioCueTheme::detectTheme(SystemSoundCue::pop, SystemSoundCue::tink), AudioCueTheme::custom);
    EXPECT_EQ(AudioCueTheme(AudioCueTheme::chime).rawValue(), "Chime & Glass");
    EXPECT_EQ(SystemSoundCue(SystemSoundCue::none).rawValue(), "None");
}
