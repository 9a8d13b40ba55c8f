#include "AppSettings.h"

#include "Platform/PreferencesStore.h"
#include "Settings/AudioCuePlayer.h"
#include "Settings/TranslatorLanguages.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

bool storedBool(const PreferencesStore &defaults, const QString &key, bool fallback)
{
    const std::optional<PreferenceValue> v = defaults.value(key);
    return v && v->isBool() ? *v->toBool() : fallback;
}

double storedDouble(const PreferencesStore &defaults, const QString &key, double fallback)
{
    const std::optional<PreferenceValue> v = defaults.value(key);
    return v && v->isNumber() ? *v->toDouble() : fallback;
}

qint64 storedInteger(const PreferencesStore &defaults, const QString &key, qint64 fallback)
{
    const std::optional<PreferenceValue> v = defaults.value(key);
    return v && v->isInteger() ? *v->toInteger() : fallback;
}

// The lower bound first, then the upper. A stored NaN would pass both
// bounds untouched and break drawing, so it gives the default instead.
double clamped(double value, double lower, double upper, double fallback)
{
    if (std::isnan(value))
        return fallback;
    return std::min(std::max(value, lower), upper);
}

QString joinedCodes(const QList<SpeechLanguage> &languages)
{
    QStringList codes;
    for (const SpeechLanguage &language : languages)
        codes.append(language.rawValue());
    return codes.join(QLatin1Char(','));
}

} // namespace

AppSettings::AppSettings(PreferencesStore &defaults, AudioCuePlayer *cuePlayer, Today today, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_cuePlayer(cuePlayer)
    , m_today(today ? std::move(today) : Today([] { return QDate::currentDate(); }))
{
    m_selectedModel = SpeechModel::fromRawValue(defaults.string(QLatin1String(Keys::selectedModel)).value_or(QString()))
                          .value_or(SpeechModel::smallMultilingual);
    m_insertAutomatically = storedBool(defaults, QLatin1String(Keys::insertAutomatically), true);
    m_capitalizeSentences = storedBool(defaults, QLatin1String(Keys::capitalizeSentences), true);
    m_smartFormatting = storedBool(defaults, QLatin1String(Keys::smartFormatting), true);
    m_applyWritingStyleEverywhere = storedBool(defaults, QLatin1String(Keys::applyWritingStyleEverywhere), false);
    m_globalWritingStyle = LocalWritingStyle::fromRawValue(defaults.string(QLatin1String(Keys::globalWritingStyle)), LocalWritingStyle::plain);
    m_contextAwareWritingStyle = storedBool(defaults, QLatin1String(Keys::contextAwareWritingStyle), true);
    m_saveTranscriptHistory = storedBool(defaults, QLatin1String(Keys::saveTranscriptHistory), true);
    m_historyRetention = HistoryRetention::fromRawValue(defaults.string(QLatin1String(Keys::historyRetention)), HistoryRetention::forever);
    m_keepHistoryAudio = storedBool(defaults, QLatin1String(Keys::keepHistoryAudio), true);
    m_voiceBrainLearning = storedBool(defaults, QLatin1String(Keys::voiceBrainLearning), true);
    m_englishSpelling = EnglishSpellingVariant::fromRawValue(defaults.string(QLatin1String(Keys::englishSpelling)), EnglishSpellingVariant::system);
    m_translationTargetIndex = storedInteger(defaults, QLatin1String(Keys::translationTargetIndex), 0);
    m_translationKeepWords = defaults.string(QLatin1String(Keys::translationKeepWords)).value_or(QString());
    m_selectedLanguage = SpeechLanguage::fromRawValue(defaults.string(QLatin1String(Keys::selectedLanguage)), SpeechLanguage::english);
    m_automaticOutputLanguage = AutomaticOutputLanguage::fromRawValue(defaults.string(QLatin1String(Keys::automaticOutputLanguage)), AutomaticOutputLanguage::english);
    m_interfaceLanguage = AppInterfaceLanguage::fromRawValue(defaults.string(QLatin1String(Keys::interfaceLanguage)), AppInterfaceLanguage::system);
    m_playAudioCues = storedBool(defaults, QLatin1String(Keys::playAudioCues), true);
    m_pauseMediaWhileRecording = storedBool(defaults, QLatin1String(Keys::pauseMediaWhileRecording), true);
    m_showDeliverySense = storedBool(defaults, QLatin1String(Keys::showDeliverySense), true);
    m_hasDismissedMusicMuteTip = defaults.boolean(QLatin1String(Keys::hasDismissedMusicMuteTip));
    m_tuvoAnimationStyle = TuvoAnimationStyle::fromRawValue(defaults.string(QLatin1String(Keys::tuvoAnimationStyle)), TuvoAnimationStyle::playful);
    m_tuvoBlinkEnabled = storedBool(defaults, QLatin1String(Keys::tuvoBlinkEnabled), true);
    m_tuvoSmileEnabled = storedBool(defaults, QLatin1String(Keys::tuvoSmileEnabled), true);
    m_tuvoSizeScale = clamped(storedDouble(defaults, QLatin1String(Keys::tuvoSizeScale), 1.0), 0.7, 1.6, 1.0);
    m_tuvoPresenceGlow = clamped(storedDouble(defaults, QLatin1String(Keys::tuvoPresenceGlow), 1.0), 0.0, 2.0, 1.0);
    m_tuvoLimbGlow = clamped(storedDouble(defaults, QLatin1String(Keys::tuvoLimbGlow), 1.0), 0.0, 2.0, 1.0);
    m_tuvoOpacity = clamped(storedDouble(defaults, QLatin1String(Keys::tuvoOpacity), 1.0), 0.4, 1.0, 1.0);
    m_tuvoShowNameBadge = storedBool(defaults, QLatin1String(Keys::tuvoShowNameBadge), true);
    m_startSoundCue = SystemSoundCue::fromRawValue(defaults.string(QLatin1String(Keys::startSoundCue)), SystemSoundCue::tink);
    m_stopSoundCue = SystemSoundCue::fromRawValue(defaults.string(QLatin1String(Keys::stopSoundCue)), SystemSoundCue::pop);
    m_audioCueVolume = storedDouble(defaults, QLatin1String(Keys::audioCueVolume), 1.0);
    m_appearanceMode = AppAppearanceMode::fromRawValue(defaults.string(QLatin1String(Keys::appearanceMode)), AppAppearanceMode::system);
    m_accentTheme = AppThemeColor::fromRawValue(defaults.string(QLatin1String(Keys::accentTheme)), AppThemeColor::systemBlue);
    m_customAccentHex = defaults.string(QLatin1String(Keys::customAccentHex)).value_or(QStringLiteral("#0A84FF"));
    m_recordingColorTheme = RecordingIndicatorColor::fromRawValue(defaults.string(QLatin1String(Keys::recordingColorTheme)), RecordingIndicatorColor::classicRed);
    m_customRecordingHex = defaults.string(QLatin1String(Keys::customRecordingHex)).value_or(QStringLiteral("#FF3B30"));
    m_hudPosition = HUDPosition::fromRawValue(defaults.string(QLatin1String(Keys::hudPosition)), HUDPosition::top);
    m_dictionaryCloudSyncEnabled = storedBool(defaults, QLatin1String(Keys::dictionaryCloudSyncEnabled), false);
    m_rewriteEnabled = storedBool(defaults, QLatin1String(Keys::rewriteEnabled), false);
    m_rewriteProvider = RewriteProvider::fromRawValue(defaults.string(QLatin1String(Keys::rewriteProvider)), RewriteProvider::openai);
    m_rewriteModel = defaults.string(QLatin1String(Keys::rewriteModel)).value_or(QString());
    m_rewritePreset = RewritePreset::fromRawValue(defaults.string(QLatin1String(Keys::rewritePreset)), RewritePreset::cleanUp);
    m_rewriteCustomInstruction = defaults.string(QLatin1String(Keys::rewriteCustomInstruction)).value_or(QString());
    loadLinkedSettings();
    syncAudioPlayer();
}

QList<SpeechLanguage> AppSettings::defaultTranslationTargets()
{
    return {SpeechLanguage::english, SpeechLanguage::french, SpeechLanguage::hindi};
}

void AppSettings::loadLinkedSettings()
{
    const PreferencesStore &defaults = m_defaults;

    // Older versions had a single switch for filler words.
    if (const auto level = TranscriptCleanupLevel::fromRawValue(
            QStringView(defaults.string(QLatin1String(Keys::cleanupLevel)).value_or(QString())))) {
        m_cleanupLevel = *level;
    } else {
        const std::optional<PreferenceValue> legacy = defaults.value(QLatin1String(Keys::trimFillerWords));
        const bool trimmed = !(legacy && legacy->isBool() && !*legacy->toBool());
        m_cleanupLevel = trimmed ? TranscriptCleanupLevel::balanced : TranscriptCleanupLevel::literal;
    }

    // The presence mode wins; without one, the older mascot switch decides.
    if (const auto mode = ListeningPresenceMode::fromRawValue(
            QStringView(defaults.string(QLatin1String(Keys::listeningPresenceMode)).value_or(QString())))) {
        m_listeningPresenceMode = *mode;
        m_showDesktopMascot = mode->showsTuvo();
    } else {
        const std::optional<PreferenceValue> stored = defaults.value(QLatin1String(Keys::showDesktopMascot));
        const bool mascotOn = stored && !(stored->isBool() && !*stored->toBool());
        m_listeningPresenceMode = mascotOn ? ListeningPresenceMode::both : ListeningPresenceMode::listeningHUD;
        m_showDesktopMascot = mascotOn;
    }

    m_translationTargets.clear();
    const QString targets = defaults.string(QLatin1String(Keys::translationTargets)).value_or(QStringLiteral("en,fr,hi"));
    for (const QString &piece : targets.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (const auto language = SpeechLanguage::fromRawValue(QStringView(piece)))
            m_translationTargets.append(*language);
    }
    if (m_translationTargets.isEmpty())
        m_translationTargets = defaultTranslationTargets();

    m_translatorOutputLanguage = TranslatorLanguages::normalized(SpeechLanguage::fromRawValue(
        defaults.string(QLatin1String(Keys::translatorOutputLanguage)), SpeechLanguage::english));

    const auto storedShortcut = [&](const char *key) -> std::optional<ShortcutConfiguration> {
        const std::optional<QByteArray> data = defaults.data(QLatin1String(key));
        return data ? ShortcutConfiguration::fromJson(*data) : std::nullopt;
    };
    m_shortcutConfig = storedShortcut(Keys::shortcutConfig).value_or(ShortcutConfiguration::rightOption());
    if (m_shortcutConfig == ShortcutConfiguration::bothOption())
        m_shortcutConfig = ShortcutConfiguration::rightOption();
    m_translateShortcutConfig =
        storedShortcut(Keys::translateShortcutConfig).value_or(ShortcutConfiguration::rightOptionShift());

    m_dictationActivationMode = defaults.string(QLatin1String(Keys::dictationActivationMode)) == QLatin1String("hold")
        ? DictationActivationMode::hold
        : DictationActivationMode::toggle;

    // A new month starts the cost estimate again; that is the one write of loading.
    const QString stamp = monthStamp();
    const QString storedMonth = defaults.string(QLatin1String(Keys::rewriteMonthKey)).value_or(stamp);
    m_rewriteMonthKey = stamp;
    if (storedMonth == stamp) {
        m_rewriteMonthEstimateUSD = storedDouble(defaults, QLatin1String(Keys::rewriteMonthEstimateUSD), 0.0);
    } else {
        m_rewriteMonthEstimateUSD = 0.0;
        m_defaults.setString(QLatin1String(Keys::rewriteMonthKey), m_rewriteMonthKey);
        m_defaults.setDouble(QLatin1String(Keys::rewriteMonthEstimateUSD), m_rewriteMonthEstimateUSD);
    }
}

QString AppSettings::monthStamp() const
{
    const QDate today = m_today();
    const int year = today.isValid() ? today.year() : 0;
    const int month = today.isValid() ? today.month() : 0;
    return QStringLiteral("%1-%2").arg(year, 4, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0'));
}

void AppSettings::writeShortcut(const QString &key, const ShortcutConfiguration &configuration)
{
    const QByteArray json = configuration.toJson();
    if (!json.isEmpty())
        m_defaults.setData(key, json);
}

void AppSettings::syncPresenceFromMascotToggle()
{
    if (m_isSyncingListeningPresence)
        return;
    if (!m_showDesktopMascot && m_listeningPresenceMode.showsTuvo()) {
        m_isSyncingListeningPresence = true;
        setListeningPresenceMode(ListeningPresenceMode::listeningHUD);
        m_isSyncingListeningPresence = false;
    } else if (m_showDesktopMascot && !m_listeningPresenceMode.showsTuvo()) {
        m_isSyncingListeningPresence = true;
        setListeningPresenceMode(ListeningPresenceMode::tuvo);
        m_isSyncingListeningPresence = false;
    }
}

void AppSettings::syncMascotFromPresenceMode()
{
    if (m_isSyncingListeningPresence)
        return;
    const bool wanted = m_listeningPresenceMode.showsTuvo();
    if (m_showDesktopMascot == wanted)
        return;
    m_isSyncingListeningPresence = true;
    setShowDesktopMascot(wanted);
    m_isSyncingListeningPresence = false;
}

void AppSettings::syncAudioPlayer()
{
    // The shared player is looked up each time: the audio backend may replace it.
    AudioCuePlayer &player = m_cuePlayer ? *m_cuePlayer : AudioCuePlayer::shared();
    player.configure(m_startSoundCue, m_stopSoundCue, static_cast<float>(m_audioCueVolume));
}

AudioCueTheme AppSettings::soundTheme() const
{
    return AudioCueTheme::detectTheme(m_startSoundCue, m_stopSoundCue);
}

void AppSettings::setSoundTheme(const AudioCueTheme &theme)
{
    if (theme == AudioCueTheme::custom)
        return;
    setStartSoundCue(theme.defaultStartSound());
    setStopSoundCue(theme.defaultStopSound());
}

QString AppSettings::effectiveAccentHex() const
{
    if (m_accentTheme == AppThemeColor::custom)
        return m_customAccentHex.isEmpty() ? AppThemeColor(AppThemeColor::systemBlue).hexCode() : m_customAccentHex;
    return m_accentTheme.hexCode();
}

QString AppSettings::effectiveRecordingHex() const
{
    switch (m_recordingColorTheme.value()) {
    case RecordingIndicatorColor::matchAccent:
        return effectiveAccentHex();
    case RecordingIndicatorColor::custom:
        return m_customRecordingHex.isEmpty() ? QStringLiteral("#FF3B30") : m_customRecordingHex;
    default:
        return m_recordingColorTheme.hexCode().value_or(QStringLiteral("#FF3B30"));
    }
}

void AppSettings::resetTuvoAppearanceToDefaults()
{
    setTuvoAnimationStyle(TuvoAnimationStyle::playful);
    setTuvoBlinkEnabled(true);
    setTuvoSmileEnabled(true);
    setTuvoSizeScale(1.0);
    setTuvoPresenceGlow(1.0);
    setTuvoLimbGlow(1.0);
    setTuvoOpacity(1.0);
    setTuvoShowNameBadge(true);
}

void AppSettings::resetThemeToDefaults()
{
    setAppearanceMode(AppAppearanceMode::system);
    setAccentTheme(AppThemeColor::systemBlue);
    setCustomAccentHex(QStringLiteral("#0A84FF"));
    setRecordingColorTheme(RecordingIndicatorColor::classicRed);
    setCustomRecordingHex(QStringLiteral("#FF3B30"));
    setHudPosition(HUDPosition::top);
    setListeningPresenceMode(ListeningPresenceMode::listeningHUD);
}

void AppSettings::setRewriteMonthKey(const QString &value)
{
    m_rewriteMonthKey = value;
    emit rewriteMonthKeyChanged(m_rewriteMonthKey);
    emit settingsChanged();
}

void AppSettings::setRewriteMonthEstimateUSD(double value)
{
    m_rewriteMonthEstimateUSD = value;
    emit rewriteMonthEstimateUSDChanged(m_rewriteMonthEstimateUSD);
    emit settingsChanged();
}

void AppSettings::recordRewriteEstimate(double cost)
{
    const QString stamp = monthStamp();
    if (m_rewriteMonthKey != stamp) {
        setRewriteMonthKey(stamp);
        setRewriteMonthEstimateUSD(0.0);
    }
    const double added = (std::isnan(cost) || cost < 0) ? 0.0 : cost;
    setRewriteMonthEstimateUSD(m_rewriteMonthEstimateUSD + added);
    m_defaults.setString(QLatin1String(Keys::rewriteMonthKey), m_rewriteMonthKey);
    m_defaults.setDouble(QLatin1String(Keys::rewriteMonthEstimateUSD), m_rewriteMonthEstimateUSD);
}

SpeechLanguage AppSettings::activeTranslationTarget() const
{
    const QList<SpeechLanguage> targets =
        m_translationTargets.isEmpty() ? QList<SpeechLanguage>{SpeechLanguage::english} : m_translationTargets;
    const qint64 last = targets.size() - 1;
    return targets.at(qsizetype(std::clamp<qint64>(m_translationTargetIndex, 0, last)));
}

void AppSettings::cycleTranslationTarget()
{
    const qint64 count = std::max<qint64>(1, m_translationTargets.size());
    const qint64 index = m_translationTargetIndex;
    // Written so that the largest index cannot overflow; same remainder otherwise.
    setTranslationTargetIndex(index >= 0 ? (index % count + 1) % count : (index + 1) % count);
}

void AppSettings::setTranslationTarget(SpeechLanguage language, bool included)
{
    QList<SpeechLanguage> targets = m_translationTargets;
    if (included) {
        if (!targets.contains(language))
            targets.append(language);
    } else {
        targets.removeAll(language);
    }
    if (targets.isEmpty())
        targets = {SpeechLanguage::english};
    setTranslationTargets(targets);
    if (m_translationTargetIndex >= m_translationTargets.size())
        setTranslationTargetIndex(0);
}

void AppSettings::cycleTranslatorOutput()
{
    const QList<SpeechLanguage> &writable = TranslatorLanguages::writable();
    const qsizetype position = std::max<qsizetype>(0, writable.indexOf(m_translatorOutputLanguage));
    setTranslatorOutputLanguage(writable.at((position + 1) % writable.size()));
}

void AppSettings::setSelectedModel(const SpeechModel &value)
{
    m_selectedModel = value;
    m_defaults.setString(QLatin1String(Keys::selectedModel), m_selectedModel.rawValue());
    emit selectedModelChanged(m_selectedModel);
    emit settingsChanged();
}

void AppSettings::setInsertAutomatically(bool value)
{
    m_insertAutomatically = value;
    m_defaults.setBool(QLatin1String(Keys::insertAutomatically), m_insertAutomatically);
    emit insertAutomaticallyChanged(m_insertAutomatically);
    emit settingsChanged();
}

void AppSettings::setCapitalizeSentences(bool value)
{
    m_capitalizeSentences = value;
    m_defaults.setBool(QLatin1String(Keys::capitalizeSentences), m_capitalizeSentences);
    emit capitalizeSentencesChanged(m_capitalizeSentences);
    emit settingsChanged();
}

void AppSettings::setCleanupLevel(const TranscriptCleanupLevel &value)
{
    m_cleanupLevel = value;
    m_defaults.setString(QLatin1String(Keys::cleanupLevel), m_cleanupLevel.rawValue());
    emit cleanupLevelChanged(m_cleanupLevel);
    emit settingsChanged();
}

void AppSettings::setSmartFormatting(bool value)
{
    m_smartFormatting = value;
    m_defaults.setBool(QLatin1String(Keys::smartFormatting), m_smartFormatting);
    emit smartFormattingChanged(m_smartFormatting);
    emit settingsChanged();
}

void AppSettings::setApplyWritingStyleEverywhere(bool value)
{
    m_applyWritingStyleEverywhere = value;
    m_defaults.setBool(QLatin1String(Keys::applyWritingStyleEverywhere), m_applyWritingStyleEverywhere);
    emit applyWritingStyleEverywhereChanged(m_applyWritingStyleEverywhere);
    emit settingsChanged();
}

void AppSettings::setGlobalWritingStyle(const LocalWritingStyle &value)
{
    m_globalWritingStyle = value;
    m_defaults.setString(QLatin1String(Keys::globalWritingStyle), m_globalWritingStyle.rawValue());
    emit globalWritingStyleChanged(m_globalWritingStyle);
    emit settingsChanged();
}

void AppSettings::setContextAwareWritingStyle(bool value)
{
    m_contextAwareWritingStyle = value;
    m_defaults.setBool(QLatin1String(Keys::contextAwareWritingStyle), m_contextAwareWritingStyle);
    emit contextAwareWritingStyleChanged(m_contextAwareWritingStyle);
    emit settingsChanged();
}

void AppSettings::setSaveTranscriptHistory(bool value)
{
    m_saveTranscriptHistory = value;
    m_defaults.setBool(QLatin1String(Keys::saveTranscriptHistory), m_saveTranscriptHistory);
    emit saveTranscriptHistoryChanged(m_saveTranscriptHistory);
    emit settingsChanged();
}

void AppSettings::setHistoryRetention(const HistoryRetention &value)
{
    m_historyRetention = value;
    m_defaults.setString(QLatin1String(Keys::historyRetention), m_historyRetention.rawValue());
    emit historyRetentionChanged(m_historyRetention);
    emit settingsChanged();
}

void AppSettings::setKeepHistoryAudio(bool value)
{
    m_keepHistoryAudio = value;
    m_defaults.setBool(QLatin1String(Keys::keepHistoryAudio), m_keepHistoryAudio);
    emit keepHistoryAudioChanged(m_keepHistoryAudio);
    emit settingsChanged();
}

void AppSettings::setVoiceBrainLearning(bool value)
{
    m_voiceBrainLearning = value;
    m_defaults.setBool(QLatin1String(Keys::voiceBrainLearning), m_voiceBrainLearning);
    emit voiceBrainLearningChanged(m_voiceBrainLearning);
    emit settingsChanged();
}

void AppSettings::setEnglishSpelling(const EnglishSpellingVariant &value)
{
    m_englishSpelling = value;
    m_defaults.setString(QLatin1String(Keys::englishSpelling), m_englishSpelling.rawValue());
    emit englishSpellingChanged(m_englishSpelling);
    emit settingsChanged();
}

void AppSettings::setTranslateShortcutConfig(const ShortcutConfiguration &value)
{
    m_translateShortcutConfig = value;
    writeShortcut(QLatin1String(Keys::translateShortcutConfig), m_translateShortcutConfig);
    emit translateShortcutConfigChanged(m_translateShortcutConfig);
    emit settingsChanged();
}

void AppSettings::setTranslationTargets(const QList<SpeechLanguage> &value)
{
    m_translationTargets = value;
    m_defaults.setString(QLatin1String(Keys::translationTargets), joinedCodes(m_translationTargets));
    emit translationTargetsChanged(m_translationTargets);
    emit settingsChanged();
}

void AppSettings::setTranslationTargetIndex(qint64 value)
{
    m_translationTargetIndex = value;
    m_defaults.setInteger(QLatin1String(Keys::translationTargetIndex), m_translationTargetIndex);
    emit translationTargetIndexChanged(m_translationTargetIndex);
    emit settingsChanged();
}

void AppSettings::setTranslatorOutputLanguage(const SpeechLanguage &value)
{
    m_translatorOutputLanguage = value;
    emit translatorOutputLanguageChanged(m_translatorOutputLanguage);
    emit settingsChanged();
    // Only writable languages are kept: anything else becomes English.
    const SpeechLanguage normalized = TranslatorLanguages::normalized(m_translatorOutputLanguage);
    if (normalized != m_translatorOutputLanguage) {
        setTranslatorOutputLanguage(normalized);
        return;
    }
    m_defaults.setString(QLatin1String(Keys::translatorOutputLanguage), m_translatorOutputLanguage.rawValue());
}

void AppSettings::setTranslationKeepWords(const QString &value)
{
    m_translationKeepWords = value;
    m_defaults.setString(QLatin1String(Keys::translationKeepWords), m_translationKeepWords);
    emit translationKeepWordsChanged(m_translationKeepWords);
    emit settingsChanged();
}

void AppSettings::setSelectedLanguage(const SpeechLanguage &value)
{
    m_selectedLanguage = value;
    m_defaults.setString(QLatin1String(Keys::selectedLanguage), m_selectedLanguage.rawValue());
    emit selectedLanguageChanged(m_selectedLanguage);
    emit settingsChanged();
}

void AppSettings::setAutomaticOutputLanguage(const AutomaticOutputLanguage &value)
{
    m_automaticOutputLanguage = value;
    m_defaults.setString(QLatin1String(Keys::automaticOutputLanguage), m_automaticOutputLanguage.rawValue());
    emit automaticOutputLanguageChanged(m_automaticOutputLanguage);
    emit settingsChanged();
}

void AppSettings::setInterfaceLanguage(const AppInterfaceLanguage &value)
{
    m_interfaceLanguage = value;
    m_defaults.setString(QLatin1String(Keys::interfaceLanguage), m_interfaceLanguage.rawValue());
    emit interfaceLanguageChanged(m_interfaceLanguage);
    emit settingsChanged();
}

void AppSettings::setPlayAudioCues(bool value)
{
    m_playAudioCues = value;
    m_defaults.setBool(QLatin1String(Keys::playAudioCues), m_playAudioCues);
    emit playAudioCuesChanged(m_playAudioCues);
    emit settingsChanged();
}

void AppSettings::setPauseMediaWhileRecording(bool value)
{
    m_pauseMediaWhileRecording = value;
    m_defaults.setBool(QLatin1String(Keys::pauseMediaWhileRecording), m_pauseMediaWhileRecording);
    emit pauseMediaWhileRecordingChanged(m_pauseMediaWhileRecording);
    emit settingsChanged();
}

void AppSettings::setShowDeliverySense(bool value)
{
    m_showDeliverySense = value;
    m_defaults.setBool(QLatin1String(Keys::showDeliverySense), m_showDeliverySense);
    emit showDeliverySenseChanged(m_showDeliverySense);
    emit settingsChanged();
}

void AppSettings::setHasDismissedMusicMuteTip(bool value)
{
    m_hasDismissedMusicMuteTip = value;
    m_defaults.setBool(QLatin1String(Keys::hasDismissedMusicMuteTip), m_hasDismissedMusicMuteTip);
    emit hasDismissedMusicMuteTipChanged(m_hasDismissedMusicMuteTip);
    emit settingsChanged();
}

void AppSettings::setShowDesktopMascot(bool value)
{
    m_showDesktopMascot = value;
    m_defaults.setBool(QLatin1String(Keys::showDesktopMascot), m_showDesktopMascot);
    emit showDesktopMascotChanged(m_showDesktopMascot);
    emit settingsChanged();
    syncPresenceFromMascotToggle();
}

void AppSettings::setListeningPresenceMode(const ListeningPresenceMode &value)
{
    m_listeningPresenceMode = value;
    m_defaults.setString(QLatin1String(Keys::listeningPresenceMode), m_listeningPresenceMode.rawValue());
    emit listeningPresenceModeChanged(m_listeningPresenceMode);
    emit settingsChanged();
    emit presenceChanged();
    syncMascotFromPresenceMode();
}

void AppSettings::setTuvoAnimationStyle(const TuvoAnimationStyle &value)
{
    m_tuvoAnimationStyle = value;
    m_defaults.setString(QLatin1String(Keys::tuvoAnimationStyle), m_tuvoAnimationStyle.rawValue());
    emit tuvoAnimationStyleChanged(m_tuvoAnimationStyle);
    emit settingsChanged();
}

void AppSettings::setTuvoBlinkEnabled(bool value)
{
    m_tuvoBlinkEnabled = value;
    m_defaults.setBool(QLatin1String(Keys::tuvoBlinkEnabled), m_tuvoBlinkEnabled);
    emit tuvoBlinkEnabledChanged(m_tuvoBlinkEnabled);
    emit settingsChanged();
}

void AppSettings::setTuvoSmileEnabled(bool value)
{
    m_tuvoSmileEnabled = value;
    m_defaults.setBool(QLatin1String(Keys::tuvoSmileEnabled), m_tuvoSmileEnabled);
    emit tuvoSmileEnabledChanged(m_tuvoSmileEnabled);
    emit settingsChanged();
}

void AppSettings::setTuvoSizeScale(double value)
{
    m_tuvoSizeScale = value;
    m_defaults.setDouble(QLatin1String(Keys::tuvoSizeScale), m_tuvoSizeScale);
    emit tuvoSizeScaleChanged(m_tuvoSizeScale);
    emit settingsChanged();
}

void AppSettings::setTuvoPresenceGlow(double value)
{
    m_tuvoPresenceGlow = value;
    m_defaults.setDouble(QLatin1String(Keys::tuvoPresenceGlow), m_tuvoPresenceGlow);
    emit tuvoPresenceGlowChanged(m_tuvoPresenceGlow);
    emit settingsChanged();
}

void AppSettings::setTuvoLimbGlow(double value)
{
    m_tuvoLimbGlow = value;
    m_defaults.setDouble(QLatin1String(Keys::tuvoLimbGlow), m_tuvoLimbGlow);
    emit tuvoLimbGlowChanged(m_tuvoLimbGlow);
    emit settingsChanged();
}

void AppSettings::setTuvoOpacity(double value)
{
    m_tuvoOpacity = value;
    m_defaults.setDouble(QLatin1String(Keys::tuvoOpacity), m_tuvoOpacity);
    emit tuvoOpacityChanged(m_tuvoOpacity);
    emit settingsChanged();
}

void AppSettings::setTuvoShowNameBadge(bool value)
{
    m_tuvoShowNameBadge = value;
    m_defaults.setBool(QLatin1String(Keys::tuvoShowNameBadge), m_tuvoShowNameBadge);
    emit tuvoShowNameBadgeChanged(m_tuvoShowNameBadge);
    emit settingsChanged();
}

void AppSettings::setStartSoundCue(const SystemSoundCue &value)
{
    m_startSoundCue = value;
    m_defaults.setString(QLatin1String(Keys::startSoundCue), m_startSoundCue.rawValue());
    emit startSoundCueChanged(m_startSoundCue);
    emit settingsChanged();
    syncAudioPlayer();
    emit soundThemeChanged();
}

void AppSettings::setStopSoundCue(const SystemSoundCue &value)
{
    m_stopSoundCue = value;
    m_defaults.setString(QLatin1String(Keys::stopSoundCue), m_stopSoundCue.rawValue());
    emit stopSoundCueChanged(m_stopSoundCue);
    emit settingsChanged();
    syncAudioPlayer();
    emit soundThemeChanged();
}

void AppSettings::setAudioCueVolume(double value)
{
    m_audioCueVolume = value;
    m_defaults.setDouble(QLatin1String(Keys::audioCueVolume), m_audioCueVolume);
    emit audioCueVolumeChanged(m_audioCueVolume);
    emit settingsChanged();
    syncAudioPlayer();
}

void AppSettings::setAppearanceMode(const AppAppearanceMode &value)
{
    m_appearanceMode = value;
    m_defaults.setString(QLatin1String(Keys::appearanceMode), m_appearanceMode.rawValue());
    emit appearanceModeChanged(m_appearanceMode);
    emit settingsChanged();
}

void AppSettings::setAccentTheme(const AppThemeColor &value)
{
    m_accentTheme = value;
    m_defaults.setString(QLatin1String(Keys::accentTheme), m_accentTheme.rawValue());
    emit accentThemeChanged(m_accentTheme);
    emit settingsChanged();
    emit effectiveColorsChanged();
}

void AppSettings::setCustomAccentHex(const QString &value)
{
    m_customAccentHex = value;
    m_defaults.setString(QLatin1String(Keys::customAccentHex), m_customAccentHex);
    emit customAccentHexChanged(m_customAccentHex);
    emit settingsChanged();
    emit effectiveColorsChanged();
}

void AppSettings::setRecordingColorTheme(const RecordingIndicatorColor &value)
{
    m_recordingColorTheme = value;
    m_defaults.setString(QLatin1String(Keys::recordingColorTheme), m_recordingColorTheme.rawValue());
    emit recordingColorThemeChanged(m_recordingColorTheme);
    emit settingsChanged();
    emit effectiveColorsChanged();
}

void AppSettings::setCustomRecordingHex(const QString &value)
{
    m_customRecordingHex = value;
    m_defaults.setString(QLatin1String(Keys::customRecordingHex), m_customRecordingHex);
    emit customRecordingHexChanged(m_customRecordingHex);
    emit settingsChanged();
    emit effectiveColorsChanged();
}

void AppSettings::setHudPosition(const HUDPosition &value)
{
    m_hudPosition = value;
    m_defaults.setString(QLatin1String(Keys::hudPosition), m_hudPosition.rawValue());
    emit hudPositionChanged(m_hudPosition);
    emit settingsChanged();
}

void AppSettings::setDictionaryCloudSyncEnabled(bool value)
{
    m_dictionaryCloudSyncEnabled = value;
    m_defaults.setBool(QLatin1String(Keys::dictionaryCloudSyncEnabled), m_dictionaryCloudSyncEnabled);
    emit dictionaryCloudSyncEnabledChanged(m_dictionaryCloudSyncEnabled);
    emit settingsChanged();
}

void AppSettings::setRewriteEnabled(bool value)
{
    m_rewriteEnabled = value;
    m_defaults.setBool(QLatin1String(Keys::rewriteEnabled), m_rewriteEnabled);
    emit rewriteEnabledChanged(m_rewriteEnabled);
    emit settingsChanged();
}

void AppSettings::setRewriteProvider(const RewriteProvider &value)
{
    m_rewriteProvider = value;
    m_defaults.setString(QLatin1String(Keys::rewriteProvider), m_rewriteProvider.rawValue());
    emit rewriteProviderChanged(m_rewriteProvider);
    emit settingsChanged();
}

void AppSettings::setRewriteModel(const QString &value)
{
    m_rewriteModel = value;
    m_defaults.setString(QLatin1String(Keys::rewriteModel), m_rewriteModel);
    emit rewriteModelChanged(m_rewriteModel);
    emit settingsChanged();
}

void AppSettings::setRewritePreset(const RewritePreset &value)
{
    m_rewritePreset = value;
    m_defaults.setString(QLatin1String(Keys::rewritePreset), m_rewritePreset.rawValue());
    emit rewritePresetChanged(m_rewritePreset);
    emit settingsChanged();
}

void AppSettings::setRewriteCustomInstruction(const QString &value)
{
    m_rewriteCustomInstruction = value;
    m_defaults.setString(QLatin1String(Keys::rewriteCustomInstruction), m_rewriteCustomInstruction);
    emit rewriteCustomInstructionChanged(m_rewriteCustomInstruction);
    emit settingsChanged();
}

void AppSettings::setShortcutConfig(const ShortcutConfiguration &value)
{
    m_shortcutConfig = value;
    writeShortcut(QLatin1String(Keys::shortcutConfig), m_shortcutConfig);
    emit shortcutConfigChanged(m_shortcutConfig);
    emit settingsChanged();
}

void AppSettings::setDictationActivationMode(const DictationActivationMode &value)
{
    m_dictationActivationMode = value;
    m_defaults.setString(QLatin1String(Keys::dictationActivationMode), m_dictationActivationMode.rawValue());
    emit dictationActivationModeChanged(m_dictationActivationMode);
    emit settingsChanged();
}