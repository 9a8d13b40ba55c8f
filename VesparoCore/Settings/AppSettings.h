/*
 * Keeps the application's preferences in memory and exposes them as Qt properties backed by a
 * PreferencesStore. The constructor fills the fields, the inline getters then answer from those
 * fields, and the private assign() template defines how one change is stored, written and
 * announced. A few properties have no field of their own: the presence flags, the sound theme and
 * the effective colours are worked out from other settings and have their own signals. The two
 * rewrite estimate properties have no public setter and are fed through recordRewriteEstimate().
 * No lock guards the fields, so the object belongs to a single thread.
 */
#pragma once

#include "Settings/AppAppearanceMode.h"
#include "Localization/AppInterfaceLanguage.h"
#include "Settings/AppThemeColor.h"
#include "Audio/AudioCueTheme.h"
#include "Recognition/AutomaticOutputLanguage.h"
#include "Settings/DictationActivationMode.h"
#include "TextProcessing/EnglishSpellingVariant.h"
#include "Settings/HUDPosition.h"
#include "Stores/HistoryRetention.h"
#include "Settings/ListeningPresenceMode.h"
#include "Writing/LocalWritingStyle.h"
#include "Settings/RecordingIndicatorColor.h"
#include "Writing/RewritePreset.h"
#include "Writing/RewriteProvider.h"
#include "Integration/ShortcutConfiguration.h"
#include "Common/SpeechLanguage.h"
#include "Recognition/SpeechModel.h"
#include "Audio/SystemSoundCue.h"
#include "TextProcessing/TranscriptCleanupLevel.h"
#include "Settings/TuvoAnimationStyle.h"
#include "Theme/ColorScheme.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// Forward declarations are enough because the class holds only a pointer and a reference to these
// types. The setting types above need their full headers, since they are stored and returned by
// value and the inline presence getters call into one of them.
class AudioCuePlayer;
class PreferencesStore;

// The one settings object. Every preference is a property loaded once from
// the preferences store and written straight back under its own key on
// every assignment, without comparing it with the old value; the NOTIFY
// signal follows once the value is stored and written.
class AppSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(SpeechModel selectedModel READ selectedModel WRITE setSelectedModel NOTIFY selectedModelChanged)
    Q_PROPERTY(bool insertAutomatically READ insertAutomatically WRITE setInsertAutomatically NOTIFY insertAutomaticallyChanged)
    Q_PROPERTY(bool capitalizeSentences READ capitalizeSentences WRITE setCapitalizeSentences NOTIFY capitalizeSentencesChanged)
    Q_PROPERTY(TranscriptCleanupLevel cleanupLevel READ cleanupLevel WRITE setCleanupLevel NOTIFY cleanupLevelChanged)
    Q_PROPERTY(bool smartFormatting READ smartFormatting WRITE setSmartFormatting NOTIFY smartFormattingChanged)
    Q_PROPERTY(bool applyWritingStyleEverywhere READ applyWritingStyleEverywhere WRITE setApplyWritingStyleEverywhere NOTIFY applyWritingStyleEverywhereChanged)
    Q_PROPERTY(LocalWritingStyle globalWritingStyle READ globalWritingStyle WRITE setGlobalWritingStyle NOTIFY globalWritingStyleChanged)
    Q_PROPERTY(bool contextAwareWritingStyle READ contextAwareWritingStyle WRITE setContextAwareWritingStyle NOTIFY contextAwareWritingStyleChanged)
    Q_PROPERTY(bool saveTranscriptHistory READ saveTranscriptHistory WRITE setSaveTranscriptHistory NOTIFY saveTranscriptHistoryChanged)
    Q_PROPERTY(HistoryRetention historyRetention READ historyRetention WRITE setHistoryRetention NOTIFY historyRetentionChanged)
    Q_PROPERTY(bool keepHistoryAudio READ keepHistoryAudio WRITE setKeepHistoryAudio NOTIFY keepHistoryAudioChanged)
    Q_PROPERTY(bool voiceBrainLearning READ voiceBrainLearning WRITE setVoiceBrainLearning NOTIFY voiceBrainLearningChanged)
    Q_PROPERTY(EnglishSpellingVariant englishSpelling READ englishSpelling WRITE setEnglishSpelling NOTIFY englishSpellingChanged)
    Q_PROPERTY(ShortcutConfiguration translateShortcutConfig READ translateShortcutConfig WRITE setTranslateShortcutConfig NOTIFY translateShortcutConfigChanged)
    Q_PROPERTY(QList<SpeechLanguage> translationTargets READ translationTargets WRITE setTranslationTargets NOTIFY translationTargetsChanged)
    Q_PROPERTY(qint64 translationTargetIndex READ translationTargetIndex WRITE setTranslationTargetIndex NOTIFY translationTargetIndexChanged)
    Q_PROPERTY(SpeechLanguage translatorOutputLanguage READ translatorOutputLanguage WRITE setTranslatorOutputLanguage NOTIFY translatorOutputLanguageChanged)
    Q_PROPERTY(QString translationKeepWords READ translationKeepWords WRITE setTranslationKeepWords NOTIFY translationKeepWordsChanged)
    Q_PROPERTY(SpeechLanguage selectedLanguage READ selectedLanguage WRITE setSelectedLanguage NOTIFY selectedLanguageChanged)
    Q_PROPERTY(AutomaticOutputLanguage automaticOutputLanguage READ automaticOutputLanguage WRITE setAutomaticOutputLanguage NOTIFY automaticOutputLanguageChanged)
    Q_PROPERTY(AppInterfaceLanguage interfaceLanguage READ interfaceLanguage WRITE setInterfaceLanguage NOTIFY interfaceLanguageChanged)
    Q_PROPERTY(bool playAudioCues READ playAudioCues WRITE setPlayAudioCues NOTIFY playAudioCuesChanged)
    Q_PROPERTY(bool pauseMediaWhileRecording READ pauseMediaWhileRecording WRITE setPauseMediaWhileRecording NOTIFY pauseMediaWhileRecordingChanged)
    Q_PROPERTY(bool showDeliverySense READ showDeliverySense WRITE setShowDeliverySense NOTIFY showDeliverySenseChanged)
    Q_PROPERTY(bool hasDismissedMusicMuteTip READ hasDismissedMusicMuteTip WRITE setHasDismissedMusicMuteTip NOTIFY hasDismissedMusicMuteTipChanged)
    Q_PROPERTY(bool showDesktopMascot READ showDesktopMascot WRITE setShowDesktopMascot NOTIFY showDesktopMascotChanged)
    Q_PROPERTY(ListeningPresenceMode listeningPresenceMode READ listeningPresenceMode WRITE setListeningPresenceMode NOTIFY listeningPresenceModeChanged)
    Q_PROPERTY(TuvoAnimationStyle tuvoAnimationStyle READ tuvoAnimationStyle WRITE setTuvoAnimationStyle NOTIFY tuvoAnimationStyleChanged)
    Q_PROPERTY(bool tuvoBlinkEnabled READ tuvoBlinkEnabled WRITE setTuvoBlinkEnabled NOTIFY tuvoBlinkEnabledChanged)
    Q_PROPERTY(bool tuvoSmileEnabled READ tuvoSmileEnabled WRITE setTuvoSmileEnabled NOTIFY tuvoSmileEnabledChanged)
    Q_PROPERTY(double tuvoSizeScale READ tuvoSizeScale WRITE setTuvoSizeScale NOTIFY tuvoSizeScaleChanged)
    Q_PROPERTY(double tuvoPresenceGlow READ tuvoPresenceGlow WRITE setTuvoPresenceGlow NOTIFY tuvoPresenceGlowChanged)
    Q_PROPERTY(double tuvoLimbGlow READ tuvoLimbGlow WRITE setTuvoLimbGlow NOTIFY tuvoLimbGlowChanged)
    Q_PROPERTY(double tuvoOpacity READ tuvoOpacity WRITE setTuvoOpacity NOTIFY tuvoOpacityChanged)
    Q_PROPERTY(bool tuvoShowNameBadge READ tuvoShowNameBadge WRITE setTuvoShowNameBadge NOTIFY tuvoShowNameBadgeChanged)
    Q_PROPERTY(SystemSoundCue startSoundCue READ startSoundCue WRITE setStartSoundCue NOTIFY startSoundCueChanged)
    Q_PROPERTY(SystemSoundCue stopSoundCue READ stopSoundCue WRITE setStopSoundCue NOTIFY stopSoundCueChanged)
    Q_PROPERTY(double audioCueVolume READ audioCueVolume WRITE setAudioCueVolume NOTIFY audioCueVolumeChanged)
    Q_PROPERTY(AppAppearanceMode appearanceMode READ appearanceMode WRITE setAppearanceMode NOTIFY appearanceModeChanged)
    Q_PROPERTY(AppThemeColor accentTheme READ accentTheme WRITE setAccentTheme NOTIFY accentThemeChanged)
    Q_PROPERTY(QString customAccentHex READ customAccentHex WRITE setCustomAccentHex NOTIFY customAccentHexChanged)
    Q_PROPERTY(RecordingIndicatorColor recordingColorTheme READ recordingColorTheme WRITE setRecordingColorTheme NOTIFY recordingColorThemeChanged)
    Q_PROPERTY(QString customRecordingHex READ customRecordingHex WRITE setCustomRecordingHex NOTIFY customRecordingHexChanged)
    Q_PROPERTY(HUDPosition hudPosition READ hudPosition WRITE setHudPosition NOTIFY hudPositionChanged)
    Q_PROPERTY(bool dictionaryCloudSyncEnabled READ dictionaryCloudSyncEnabled WRITE setDictionaryCloudSyncEnabled NOTIFY dictionaryCloudSyncEnabledChanged)
    Q_PROPERTY(bool rewriteEnabled READ rewriteEnabled WRITE setRewriteEnabled NOTIFY rewriteEnabledChanged)
    Q_PROPERTY(RewriteProvider rewriteProvider READ rewriteProvider WRITE setRewriteProvider NOTIFY rewriteProviderChanged)
    Q_PROPERTY(QString rewriteModel READ rewriteModel WRITE setRewriteModel NOTIFY rewriteModelChanged)
    Q_PROPERTY(RewritePreset rewritePreset READ rewritePreset WRITE setRewritePreset NOTIFY rewritePresetChanged)
    Q_PROPERTY(QString rewriteCustomInstruction READ rewriteCustomInstruction WRITE setRewriteCustomInstruction NOTIFY rewriteCustomInstructionChanged)
    Q_PROPERTY(double rewriteMonthEstimateUSD READ rewriteMonthEstimateUSD NOTIFY rewriteMonthEstimateUSDChanged)
    Q_PROPERTY(QString rewriteMonthKey READ rewriteMonthKey NOTIFY rewriteMonthKeyChanged)
    Q_PROPERTY(ShortcutConfiguration shortcutConfig READ shortcutConfig WRITE setShortcutConfig NOTIFY shortcutConfigChanged)
    Q_PROPERTY(DictationActivationMode dictationActivationMode READ dictationActivationMode WRITE setDictationActivationMode NOTIFY dictationActivationModeChanged)

    Q_PROPERTY(bool showsListeningHUD READ showsListeningHUD NOTIFY presenceChanged)
    Q_PROPERTY(bool showsTuvoCompanion READ showsTuvoCompanion NOTIFY presenceChanged)
    Q_PROPERTY(AudioCueTheme soundTheme READ soundTheme WRITE setSoundTheme NOTIFY soundThemeChanged)
    Q_PROPERTY(QString effectiveAccentHex READ effectiveAccentHex NOTIFY effectiveColorsChanged)
    Q_PROPERTY(QString effectiveRecordingHex READ effectiveRecordingHex NOTIFY effectiveColorsChanged)

public:
    // The preferences keys.
    struct Keys {
        // These texts name values that persist between runs, so changing one makes an existing
        // stored value unreachable and the setting loads as if it had never been saved. The
        // constant's name on the left can be changed freely; the text on the right cannot.
        // assign() reads the text as Latin-1, so keys should stay plain ASCII.
        static constexpr const char *selectedModel = "selectedModel";
        static constexpr const char *insertAutomatically = "insertAutomatically";
        static constexpr const char *capitalizeSentences = "capitalizeSentences";
        static constexpr const char *cleanupLevel = "cleanupLevel";
        static constexpr const char *smartFormatting = "smartFormatting";
        static constexpr const char *applyWritingStyleEverywhere = "applyWritingStyleEverywhere";
        static constexpr const char *globalWritingStyle = "globalWritingStyle";
        static constexpr const char *contextAwareWritingStyle = "contextAwareWritingStyle";
        static constexpr const char *saveTranscriptHistory = "saveTranscriptHistory";
        static constexpr const char *historyRetention = "historyRetention";
        static constexpr const char *keepHistoryAudio = "keepHistoryAudio";
        static constexpr const char *voiceBrainLearning = "voiceBrainLearning";
        static constexpr const char *englishSpelling = "englishSpelling";
        // The stored text ends in "Configuration" while the constant and the property end in
        // "Config". Making the two match would orphan the shortcut that is already saved. The same
        // holds for shortcutConfig below.
        static constexpr const char *translateShortcutConfig = "translateShortcutConfiguration";
        static constexpr const char *translationTargets = "translationTargets";
        // The position in the target list has its own key, apart from the list, so the two are not
        // written in a single step and what is loaded may be a pair that does not fit together.
        static constexpr const char *translationTargetIndex = "translationTargetIndex";
        static constexpr const char *translatorOutputLanguage = "translatorOutputLanguage";
        static constexpr const char *translationKeepWords = "translationKeepWords";
        static constexpr const char *selectedLanguage = "selectedLanguage";
        static constexpr const char *automaticOutputLanguage = "automaticOutputLanguage";
        static constexpr const char *interfaceLanguage = "interfaceLanguage";
        static constexpr const char *playAudioCues = "playAudioCues";
        static constexpr const char *pauseMediaWhileRecording = "pauseMediaWhileRecording";
        static constexpr const char *showDeliverySense = "showDeliverySense";
        static constexpr const char *hasDismissedMusicMuteTip = "hasDismissedMusicMuteTip";
        static constexpr const char *showDesktopMascot = "showDesktopMascot";
        static constexpr const char *listeningPresenceMode = "listeningPresenceMode";
        static constexpr const char *tuvoAnimationStyle = "tuvoAnimationStyle";
        static constexpr const char *tuvoBlinkEnabled = "tuvoBlinkEnabled";
        static constexpr const char *tuvoSmileEnabled = "tuvoSmileEnabled";
        static constexpr const char *tuvoSizeScale = "tuvoSizeScale";
        static constexpr const char *tuvoPresenceGlow = "tuvoPresenceGlow";
        static constexpr const char *tuvoLimbGlow = "tuvoLimbGlow";
        static constexpr const char *tuvoOpacity = "tuvoOpacity";
        static constexpr const char *tuvoShowNameBadge = "tuvoShowNameBadge";
        // There is no key for the sound theme. Only the two cues are stored, and soundTheme()
        // works the theme out from them, so a saved theme can never contradict the saved cues.
        static constexpr const char *startSoundCue = "startSoundCue";
        static constexpr const char *stopSoundCue = "stopSoundCue";
        static constexpr const char *audioCueVolume = "audioCueVolume";
        static constexpr const char *appearanceMode = "appearanceMode";
        static constexpr const char *accentTheme = "accentTheme";
        // The custom text has its own key beside the theme choice, so it need not be lost when
        // another theme is picked. The recording colour is stored in the same two parts.
        static constexpr const char *customAccentHex = "customAccentHex";
        static constexpr const char *recordingColorTheme = "recordingColorTheme";
        static constexpr const char *customRecordingHex = "customRecordingHex";
        static constexpr const char *hudPosition = "hudPosition";
        static constexpr const char *dictionaryCloudSyncEnabled = "dictionaryCloudSyncEnabled";
        static constexpr const char *rewriteEnabled = "rewriteEnabled";
        static constexpr const char *rewriteProvider = "rewriteProvider";
        static constexpr const char *rewriteModel = "rewriteModel";
        static constexpr const char *rewritePreset = "rewritePreset";
        static constexpr const char *rewriteCustomInstruction = "rewriteCustomInstruction";
        // The amount is meaningful only together with the month stored under rewriteMonthKey.
        // Anything that clears or migrates one of the two keys has to treat the other as well, or
        // an old sum is counted for the wrong month.
        static constexpr const char *rewriteMonthEstimateUSD = "rewriteMonthEstimateUSD";
        static constexpr const char *rewriteMonthKey = "rewriteMonthKey";
        static constexpr const char *shortcutConfig = "shortcutConfiguration";
        static constexpr const char *dictationActivationMode = "dictationActivationMode";
        // Read once, for the cleanup level of older versions.
        static constexpr const char *trimFillerWords = "trimFillerWords";
    };

    // Today's date, for the month of the rewrite cost estimate.
    using Today = std::function<QDate()>;

    // Loads every setting from `defaults`, which must outlive the object.
    // Without a cue player the shared one (AudioCuePlayer::shared()) is used.
    explicit AppSettings(PreferencesStore &defaults, AudioCuePlayer *cuePlayer = nullptr, Today today = {},
                         QObject *parent = nullptr);

    // The getters only copy a field and never go back to the store, so they are cheap enough for
    // property bindings, but a value changed in the store behind this object's back is not seen
    // here.
    SpeechModel selectedModel() const { return m_selectedModel; }
    bool insertAutomatically() const { return m_insertAutomatically; }
    bool capitalizeSentences() const { return m_capitalizeSentences; }
    TranscriptCleanupLevel cleanupLevel() const { return m_cleanupLevel; }
    bool smartFormatting() const { return m_smartFormatting; }
    bool applyWritingStyleEverywhere() const { return m_applyWritingStyleEverywhere; }
    LocalWritingStyle globalWritingStyle() const { return m_globalWritingStyle; }
    bool contextAwareWritingStyle() const { return m_contextAwareWritingStyle; }
    bool saveTranscriptHistory() const { return m_saveTranscriptHistory; }
    HistoryRetention historyRetention() const { return m_historyRetention; }
    bool keepHistoryAudio() const { return m_keepHistoryAudio; }
    bool voiceBrainLearning() const { return m_voiceBrainLearning; }
    EnglishSpellingVariant englishSpelling() const { return m_englishSpelling; }
    ShortcutConfiguration translateShortcutConfig() const { return m_translateShortcutConfig; }
    // Returns a copy, so appending to or removing from the result leaves the setting untouched. To
    // change the list, edit the copy and hand it to setTranslationTargets(), which also lets the
    // change be written and announced.
    QList<SpeechLanguage> translationTargets() const { return m_translationTargets; }
    qint64 translationTargetIndex() const { return m_translationTargetIndex; }
    SpeechLanguage translatorOutputLanguage() const { return m_translatorOutputLanguage; }
    QString translationKeepWords() const { return m_translationKeepWords; }
    SpeechLanguage selectedLanguage() const { return m_selectedLanguage; }
    AutomaticOutputLanguage automaticOutputLanguage() const { return m_automaticOutputLanguage; }
    AppInterfaceLanguage interfaceLanguage() const { return m_interfaceLanguage; }
    bool playAudioCues() const { return m_playAudioCues; }
    bool pauseMediaWhileRecording() const { return m_pauseMediaWhileRecording; }
    bool showDeliverySense() const { return m_showDeliverySense; }
    bool hasDismissedMusicMuteTip() const { return m_hasDismissedMusicMuteTip; }
    bool showDesktopMascot() const { return m_showDesktopMascot; }
    ListeningPresenceMode listeningPresenceMode() const { return m_listeningPresenceMode; }
    TuvoAnimationStyle tuvoAnimationStyle() const { return m_tuvoAnimationStyle; }
    bool tuvoBlinkEnabled() const { return m_tuvoBlinkEnabled; }
    bool tuvoSmileEnabled() const { return m_tuvoSmileEnabled; }
    double tuvoSizeScale() const { return m_tuvoSizeScale; }
    double tuvoPresenceGlow() const { return m_tuvoPresenceGlow; }
    double tuvoLimbGlow() const { return m_tuvoLimbGlow; }
    double tuvoOpacity() const { return m_tuvoOpacity; }
    bool tuvoShowNameBadge() const { return m_tuvoShowNameBadge; }
    SystemSoundCue startSoundCue() const { return m_startSoundCue; }
    SystemSoundCue stopSoundCue() const { return m_stopSoundCue; }
    double audioCueVolume() const { return m_audioCueVolume; }
    AppAppearanceMode appearanceMode() const { return m_appearanceMode; }
    AppThemeColor accentTheme() const { return m_accentTheme; }
    // Gives the custom text whichever theme is selected. Code that wants the colour actually in
    // use should call effectiveAccentHex() instead; customRecordingHex() and
    // effectiveRecordingHex() differ in the same way.
    QString customAccentHex() const { return m_customAccentHex; }
    RecordingIndicatorColor recordingColorTheme() const { return m_recordingColorTheme; }
    QString customRecordingHex() const { return m_customRecordingHex; }
    HUDPosition hudPosition() const { return m_hudPosition; }
    bool dictionaryCloudSyncEnabled() const { return m_dictionaryCloudSyncEnabled; }
    bool rewriteEnabled() const { return m_rewriteEnabled; }
    RewriteProvider rewriteProvider() const { return m_rewriteProvider; }
    QString rewriteModel() const { return m_rewriteModel; }
    RewritePreset rewritePreset() const { return m_rewritePreset; }
    QString rewriteCustomInstruction() const { return m_rewriteCustomInstruction; }
    // Read-only from outside: the matching setter is private, and so is the one for the month key.
    // This keeps callers from changing the sum without the month it belongs to.
    double rewriteMonthEstimateUSD() const { return m_rewriteMonthEstimateUSD; }
    QString rewriteMonthKey() const { return m_rewriteMonthKey; }
    ShortcutConfiguration shortcutConfig() const { return m_shortcutConfig; }
    DictationActivationMode dictationActivationMode() const { return m_dictationActivationMode; }

    // These are ordinary public methods, neither slots nor Q_INVOKABLE, so the meta-object system
    // reaches them only as the WRITE side of their properties. Code that binds to the properties
    // by name must assign to the property rather than call the setter.
    void setSelectedModel(const SpeechModel &value);
    void setInsertAutomatically(bool value);
    void setCapitalizeSentences(bool value);
    void setCleanupLevel(const TranscriptCleanupLevel &value);
    void setSmartFormatting(bool value);
    void setApplyWritingStyleEverywhere(bool value);
    void setGlobalWritingStyle(const LocalWritingStyle &value);
    void setContextAwareWritingStyle(bool value);
    void setSaveTranscriptHistory(bool value);
    void setHistoryRetention(const HistoryRetention &value);
    void setKeepHistoryAudio(bool value);
    void setVoiceBrainLearning(bool value);
    void setEnglishSpelling(const EnglishSpellingVariant &value);
    void setTranslateShortcutConfig(const ShortcutConfiguration &value);
    // The list does not fit assign(): QList has no rawValue() and none of the writeThrough()
    // overloads accepts it. The setter therefore has to turn the list into a storable form itself
    // while keeping the order of store, write and announce.
    void setTranslationTargets(const QList<SpeechLanguage> &value);
    void setTranslationTargetIndex(qint64 value);
    void setTranslatorOutputLanguage(const SpeechLanguage &value);
    void setTranslationKeepWords(const QString &value);
    void setSelectedLanguage(const SpeechLanguage &value);
    void setAutomaticOutputLanguage(const AutomaticOutputLanguage &value);
    void setInterfaceLanguage(const AppInterfaceLanguage &value);
    void setPlayAudioCues(bool value);
    void setPauseMediaWhileRecording(bool value);
    void setShowDeliverySense(bool value);
    void setHasDismissedMusicMuteTip(bool value);
    void setShowDesktopMascot(bool value);
    void setListeningPresenceMode(const ListeningPresenceMode &value);
    void setTuvoAnimationStyle(const TuvoAnimationStyle &value);
    void setTuvoBlinkEnabled(bool value);
    void setTuvoSmileEnabled(bool value);
    void setTuvoSizeScale(double value);
    void setTuvoPresenceGlow(double value);
    void setTuvoLimbGlow(double value);
    void setTuvoOpacity(double value);
    void setTuvoShowNameBadge(bool value);
    void setStartSoundCue(const SystemSoundCue &value);
    void setStopSoundCue(const SystemSoundCue &value);
    void setAudioCueVolume(double value);
    void setAppearanceMode(const AppAppearanceMode &value);
    void setAccentTheme(const AppThemeColor &value);
    void setCustomAccentHex(const QString &value);
    void setRecordingColorTheme(const RecordingIndicatorColor &value);
    void setCustomRecordingHex(const QString &value);
    void setHudPosition(const HUDPosition &value);
    void setDictionaryCloudSyncEnabled(bool value);
    void setRewriteEnabled(bool value);
    void setRewriteProvider(const RewriteProvider &value);
    void setRewriteModel(const QString &value);
    void setRewritePreset(const RewritePreset &value);
    void setRewriteCustomInstruction(const QString &value);
    void setShortcutConfig(const ShortcutConfiguration &value);
    void setDictationActivationMode(const DictationActivationMode &value);

    // Presence values derived from listeningPresenceMode.
    bool showsListeningHUD() const { return m_listeningPresenceMode.showsListeningHUD(); }
    // Depends on the presence mode alone, not on showDesktopMascot, so a change to that switch
    // shows up here only once it has been carried over into the mode.
    bool showsTuvoCompanion() const { return m_listeningPresenceMode.showsTuvo(); }

    // The theme the current cue pair forms; assigning a theme other than
    // custom sets its start cue, then its stop cue.
    AudioCueTheme soundTheme() const;
    // Because the start cue is set first, a slot that runs on startSoundCueChanged can still read
    // the previous stop cue. soundTheme() called at that moment judges a mixed pair, so wait for
    // the stop cue before relying on the theme.
    void setSoundTheme(const AudioCueTheme &theme);

    // The colours in use, as "#RRGGBB" text (custom texts are returned as typed).
    QString effectiveAccentHex() const;
    // Shares effectiveColorsChanged with the accent colour, so a listener cannot tell from the
    // signal which of the two moved and should read both again. As custom text comes back as
    // typed, a caller must not count on a leading # or on six digits.
    QString effectiveRecordingHex() const;
    // The same colours, converted with colorFromHex.
    QColor effectiveAccentColor() const;
    // The QColor forms are not properties, so they cannot be bound by name. C++ code that caches
    // one should refresh it on effectiveColorsChanged.
    QColor effectiveRecordingColor() const;
    // The scheme the appearance mode forces; none for `system`.
    std::optional<ColorScheme> preferredColorScheme() const;

    void resetTuvoAppearanceToDefaults();
    void resetThemeToDefaults();

    // Adds the estimated cost of one cloud rewrite (US dollars) to this
    // month's running estimate; a negative cost or NaN adds nothing.
    void recordRewriteEstimate(double cost);

    // The translate targets.
    SpeechLanguage activeTranslationTarget() const;
    // Reports nothing back; call activeTranslationTarget() afterwards to learn the outcome.
    void cycleTranslationTarget();
    void setTranslationTarget(SpeechLanguage language, bool included);
    // Moves the translator's output to the next writable language.
    void cycleTranslatorOutput();

    // Static, so the default list can be had without a settings object or a store. Each call
    // returns a list by value that the caller may change freely.
    static QList<SpeechLanguage> defaultTranslationTargets();

signals:
    // Connecting does not deliver the current value, and loading in the constructor happens before
    // anyone outside can be connected. A listener should therefore read the getter once when it
    // connects and then follow the signal. Over a queued connection the argument is copied when
    // the signal is emitted, so by the time the slot runs the getter may already return something
    // newer.
    void selectedModelChanged(const SpeechModel &value);
    void insertAutomaticallyChanged(bool value);
    void capitalizeSentencesChanged(bool value);
    void cleanupLevelChanged(const TranscriptCleanupLevel &value);
    void smartFormattingChanged(bool value);
    void applyWritingStyleEverywhereChanged(bool value);
    void globalWritingStyleChanged(const LocalWritingStyle &value);
    void contextAwareWritingStyleChanged(bool value);
    void saveTranscriptHistoryChanged(bool value);
    void historyRetentionChanged(const HistoryRetention &value);
    void keepHistoryAudioChanged(bool value);
    void voiceBrainLearningChanged(bool value);
    void englishSpellingChanged(const EnglishSpellingVariant &value);
    void translateShortcutConfigChanged(const ShortcutConfiguration &value);
    void translationTargetsChanged(const QList<SpeechLanguage> &value);
    void translationTargetIndexChanged(qint64 value);
    void translatorOutputLanguageChanged(const SpeechLanguage &value);
    void translationKeepWordsChanged(const QString &value);
    void selectedLanguageChanged(const SpeechLanguage &value);
    void automaticOutputLanguageChanged(const AutomaticOutputLanguage &value);
    void interfaceLanguageChanged(const AppInterfaceLanguage &value);
    void playAudioCuesChanged(bool value);
    void pauseMediaWhileRecordingChanged(bool value);
    void showDeliverySenseChanged(bool value);
    void hasDismissedMusicMuteTipChanged(bool value);
    void showDesktopMascotChanged(bool value);
    void listeningPresenceModeChanged(const ListeningPresenceMode &value);
    void tuvoAnimationStyleChanged(const TuvoAnimationStyle &value);
    void tuvoBlinkEnabledChanged(bool value);
    void tuvoSmileEnabledChanged(bool value);
    void tuvoSizeScaleChanged(double value);
    void tuvoPresenceGlowChanged(double value);
    void tuvoLimbGlowChanged(double value);
    void tuvoOpacityChanged(double value);
    void tuvoShowNameBadgeChanged(bool value);
    void startSoundCueChanged(const SystemSoundCue &value);
    void stopSoundCueChanged(const SystemSoundCue &value);
    void audioCueVolumeChanged(double value);
    void appearanceModeChanged(const AppAppearanceMode &value);
    void accentThemeChanged(const AppThemeColor &value);
    void customAccentHexChanged(const QString &value);
    void recordingColorThemeChanged(const RecordingIndicatorColor &value);
    void customRecordingHexChanged(const QString &value);
    void hudPositionChanged(const HUDPosition &value);
    void dictionaryCloudSyncEnabledChanged(bool value);
    void rewriteEnabledChanged(bool value);
    void rewriteProviderChanged(const RewriteProvider &value);
    void rewriteModelChanged(const QString &value);
    void rewritePresetChanged(const RewritePreset &value);
    void rewriteCustomInstructionChanged(const QString &value);
    // The amount and the month are announced by separate signals, so a listener that shows both
    // can run while only one of them is up to date.
    void rewriteMonthEstimateUSDChanged(double value);
    void rewriteMonthKeyChanged(const QString &value);
    void shortcutConfigChanged(const ShortcutConfiguration &value);
    void dictationActivationModeChanged(const DictationActivationMode &value);

    // This signal and the next two announce derived values and carry no argument, so receivers
    // read the getters again. assign() does not emit them: a setter whose setting feeds a derived
    // value has to emit the matching signal itself, or bindings to that value stay stale. Here
    // that concerns listeningPresenceMode, below the two sound cues, and for the colours the
    // themes with their custom texts.
    void presenceChanged();
    void soundThemeChanged();
    void effectiveColorsChanged();
    // After any setting changed.
    void settingsChanged();

private:
    // Stores the value, writes it straight through under its key and
    // publishes it: the order every setting follows.
    template <typename T, typename Signal>
    void assign(T &member, const T &value, const char *key, Signal changed)
    {
        // The field is set before anything else so that a slot reached by the signals below
        // already gets the new value from the getter. T is deduced from both member and value, so
        // their types must match exactly: for m_tuvoOpacity, passing 0.5 compiles, while passing
        // the integer 1 does not.
        member = value;
        // The type of the field picks the writeThrough() overload. With m_tuvoOpacity set to 0.5
        // and Keys::tuvoOpacity, the double overload is called with "tuvoOpacity" and 0.5. Writing
        // before the signals means a slot that looks in the store does not find the old value
        // there.
        writeThrough(QLatin1String(key), member);
        // The parentheses around this->*changed are required, because a call binds tighter than
        // ->*. Signal is a separate template parameter since some signals take their argument by
        // value and others by const reference. With the latter, directly connected slots receive a
        // reference to the field itself, so if one of them assigns the same setting again, the
        // slots after it see the newer value.
        emit(this->*changed)(member);
        // Comes last, so a general listener runs after the directly connected listeners of the
        // specific signal. If one of those assigns another setting, that inner change emits its
        // own settingsChanged first, and the signal can thus arrive more than once for a single
        // outer call.
        emit settingsChanged();
    }
    // Take care with overload choice when calling these directly. A string literal as the value
    // would land here, because the built-in conversion from pointer to bool is preferred over
    // constructing a QString; wrap text in a QString first.
    void writeThrough(const QString &key, bool value);
    void writeThrough(const QString &key, double value);
    // The value must really be a qint64. A plain int converts equally well to bool, double and
    // qint64, so the call would be ambiguous and fail to compile; write qint64(0) rather than 0.
    void writeThrough(const QString &key, qint64 value);
    void writeThrough(const QString &key, const QString &value);
    // Covers the setting types that wrap a raw value. The constraint keeps other types out, so a
    // type without rawValue() fails at the call instead of inside this body. The non-template
    // overloads still win for bool, double, qint64 and QString.
    template <typename E>
        requires requires(const E &e) { e.rawValue(); }
    void writeThrough(const QString &key, const E &value)
    {
        // Calls the overload that fits whatever rawValue() returns: a QString goes to the text
        // overload, a qint64 to the integer one. The raw value is thus what ends up in the store,
        // and changing it for an existing choice changes how saved settings are read.
        writeThrough(key, value.rawValue());
    }

    void loadLinkedSettings();
    // The mascot switch and the presence mode are two stored settings that describe overlapping
    // things, hence one function for each direction. A change to what either setting means has to
    // be made in both functions.
    void syncPresenceFromMascotToggle();
    void syncMascotFromPresenceMode();
    void syncAudioPlayer();
    // Gives the month as text, the same type as rewriteMonthKey, so the two can be compared
    // directly to tell whether the running estimate still belongs to the current month.
    QString monthStamp() const;
    // The key is a parameter because two shortcut configurations are stored, one for dictation
    // under Keys::shortcutConfig and one under Keys::translateShortcutConfig.
    void writeShortcut(const QString &key, const ShortcutConfiguration &configuration);
    void setRewriteMonthKey(const QString &value);
    void setRewriteMonthEstimateUSD(double value);

    SpeechModel m_selectedModel = SpeechModel::smallMultilingual;
    // The plain bool, double and qint64 settings have no initial value here, so the constructor
    // must set each one before it is read. A new setting needs its property, key, getter, setter,
    // signal and field, and a load in the constructor; if the load is forgotten, a field of these
    // types holds an indeterminate value.
    bool m_insertAutomatically;
    bool m_capitalizeSentences;
    TranscriptCleanupLevel m_cleanupLevel;
    bool m_smartFormatting;
    bool m_applyWritingStyleEverywhere;
    LocalWritingStyle m_globalWritingStyle;
    bool m_contextAwareWritingStyle;
    bool m_saveTranscriptHistory;
    HistoryRetention m_historyRetention;
    bool m_keepHistoryAudio;
    bool m_voiceBrainLearning;
    EnglishSpellingVariant m_englishSpelling;
    ShortcutConfiguration m_translateShortcutConfig;
    QList<SpeechLanguage> m_translationTargets;
    // Meaningful only against the current m_translationTargets. With three targets the valid
    // positions are 0 to 2; if the list shrinks to one entry while this is 2, it points past the
    // end. An empty list has no valid position at all, so check the bounds before indexing.
    qint64 m_translationTargetIndex;
    SpeechLanguage m_translatorOutputLanguage;
    QString m_translationKeepWords;
    SpeechLanguage m_selectedLanguage;
    AutomaticOutputLanguage m_automaticOutputLanguage;
    AppInterfaceLanguage m_interfaceLanguage;
    bool m_playAudioCues;
    bool m_pauseMediaWhileRecording;
    bool m_showDeliverySense;
    bool m_hasDismissedMusicMuteTip;
    bool m_showDesktopMascot;
    ListeningPresenceMode m_listeningPresenceMode;
    // Working state, not a setting: it has no key and no signal. It matters because assign()
    // writes and announces even when the value is equal, so two settings that update each other
    // would never come to rest by comparison alone; a flag held during the update can break that
    // circle.
    bool m_isSyncingListeningPresence = false;
    TuvoAnimationStyle m_tuvoAnimationStyle;
    bool m_tuvoBlinkEnabled;
    bool m_tuvoSmileEnabled;
    double m_tuvoSizeScale;
    double m_tuvoPresenceGlow;
    double m_tuvoLimbGlow;
    double m_tuvoOpacity;
    bool m_tuvoShowNameBadge;
    SystemSoundCue m_startSoundCue;
    SystemSoundCue m_stopSoundCue;
    double m_audioCueVolume;
    AppAppearanceMode m_appearanceMode;
    AppThemeColor m_accentTheme;
    QString m_customAccentHex;
    RecordingIndicatorColor m_recordingColorTheme;
    QString m_customRecordingHex;
    HUDPosition m_hudPosition;
    bool m_dictionaryCloudSyncEnabled;
    bool m_rewriteEnabled;
    RewriteProvider m_rewriteProvider;
    QString m_rewriteModel;
    RewritePreset m_rewritePreset;
    QString m_rewriteCustomInstruction;
    // A running sum in US dollars for the month in m_rewriteMonthKey: costs of 0.50 and 0.25 in
    // the same month give 0.75. A single NaN added here would turn every later sum into NaN, which
    // is why recordRewriteEstimate() must keep it out.
    double m_rewriteMonthEstimateUSD;
    QString m_rewriteMonthKey;
    ShortcutConfiguration m_shortcutConfig;
    DictationActivationMode m_dictationActivationMode;

    // Members are initialised in the order they are declared, so this reference is bound after all
    // the settings above. An initialiser for one of those settings must read from the
    // constructor's parameter, not from m_defaults. Holding a reference also means the store
    // cannot be exchanged later.
    PreferencesStore &m_defaults;
    // A raw pointer that the class does not delete, as it declares no destructor. A player passed
    // to the constructor has to stay alive for as long as this object may use it.
    AudioCuePlayer *m_cuePlayer; // null: the shared player
    // The constructor's default argument is an empty function, and calling an empty std::function
    // throws std::bad_function_call, so a usable one must be in place before the first call.
    // Passing a function allows a chosen date, for example 31 January followed by 1 February to
    // cross a month boundary.
    Today m_today;
};
