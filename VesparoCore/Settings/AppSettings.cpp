/*
 * Keeps the application's settings in memory, backed by the preferences store. The constructor
 * reads stored values straight into the members, so loading emits no signals, and
 * loadLinkedSettings() handles those that depend on older keys, on each other or on the month.
 * Later changes go through the setters, which announce them; the plain ones hand member, key and
 * signal to assign(). Some setters also bring dependent state along: the mascot switch and the
 * presence mode follow each other, and sound changes are passed to the cue player. Effective
 * colours and the sound theme are computed on demand.
 */
#include "AppSettings.h"

#include "Platform/PreferencesStore.h"
#include "Audio/AudioCuePlayer.h"
#include "Settings/TranslatorLanguages.h"
#include "Theme/HexColor.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A value of another type counts as absent, so a damaged or foreign entry gives the fallback and
// not a converted guess.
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

// No range check takes place here; users of the number have to bound it themselves, as
// activeTranslationTarget() does.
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
    // With the bounds 0.7 and 1.6 a stored 3.0 gives 1.6 and a stored 0.1 gives 0.7.
    return std::min(std::max(value, lower), upper);
}

// Fn (Globe, key code 63) gives no key event on Linux, so a shortcut on it
// alone could never fire; such a stored shortcut loads as the default.
bool onlyFnKey(const ShortcutConfiguration &configuration)
{
    // all_of is true for an empty list, so emptiness is tested first. A shortcut with another code
    // beside 63 is kept.
    return configuration.triggerType == ShortcutConfiguration::TriggerType::modifierOnly
        && !configuration.keyCodes.isEmpty()
        && std::all_of(configuration.keyCodes.cbegin(), configuration.keyCodes.cend(),
                       [](qint64 code) { return code == 63; });
}

// The counterpart of the split at commas in loadLinkedSettings(); it relies on raw values without
// a comma.
QString joinedCodes(const QList<SpeechLanguage> &languages)
{
    QStringList codes;
    for (const SpeechLanguage &language : languages)
        codes.append(language.rawValue());
    return codes.join(QLatin1Char(','));
}

} // namespace

// Keeps a reference to the store and a plain pointer to the player and owns neither, so both must
// outlive this object. Without a cue player the shared one is used, and without a today function
// the system date; passing one lets a caller fix the month.
AppSettings::AppSettings(PreferencesStore &defaults, AudioCuePlayer *cuePlayer, Today today, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_cuePlayer(cuePlayer)
    , m_today(today ? std::move(today) : Today([] { return QDate::currentDate(); }))
{
    // An unknown or missing model name falls back quietly here, unlike SpeechModelInfo::decode(),
    // which throws.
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
    // Taken as stored, even if it lies outside the target list; activeTranslationTarget() clamps
    // it when it is read.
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
    // The four Tuvo numbers are bounded on loading only; their setters hand the value on as given,
    // so callers stay within these ranges.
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
    // The default replaces only a missing entry. A stored empty text stays empty, and
    // effectiveAccentHex() deals with it.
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
    // Comes after the loading because it passes on the two cues and the volume read above.
    syncAudioPlayer();
}

// Used when the stored list yields no known language. The default text "en,fr,hi" in
// loadLinkedSettings() serves a missing entry, so the two belong together.
QList<SpeechLanguage> AppSettings::defaultTranslationTargets()
{
    return {SpeechLanguage::english, SpeechLanguage::french, SpeechLanguage::hindi};
}

// Loads the settings that need more than a lookup with a default. It sets the members directly:
// going through the setters would emit signals during construction and write values back to the
// store.
void AppSettings::loadLinkedSettings()
{
    const PreferencesStore &defaults = m_defaults;

    // Older versions had a single switch for filler words.
    if (const auto level = TranscriptCleanupLevel::fromRawValue(
            QStringView(defaults.string(QLatin1String(Keys::cleanupLevel)).value_or(QString())))) {
        m_cleanupLevel = *level;
    } else {
        const std::optional<PreferenceValue> legacy = defaults.value(QLatin1String(Keys::trimFillerWords));
        // Only a stored boolean false means literal; a missing entry or one of another type gives
        // balanced.
        const bool trimmed = !(legacy && legacy->isBool() && !*legacy->toBool());
        m_cleanupLevel = trimmed ? TranscriptCleanupLevel::balanced : TranscriptCleanupLevel::literal;
    }

    // The presence mode wins; without one, the older mascot switch decides.
    if (const auto mode = ListeningPresenceMode::fromRawValue(
            QStringView(defaults.string(QLatin1String(Keys::listeningPresenceMode)).value_or(QString())))) {
        m_listeningPresenceMode = *mode;
        // The stored mascot switch is ignored here and derived from the mode, so the two agree
        // from the start; the sync methods keep them so afterwards.
        m_showDesktopMascot = mode->showsTuvo();
    } else {
        const std::optional<PreferenceValue> stored = defaults.value(QLatin1String(Keys::showDesktopMascot));
        // A missing entry means off, while a stored value that is not a boolean counts as on. On
        // gives the mode both, off gives listeningHUD.
        const bool mascotOn = stored && !(stored->isBool() && !*stored->toBool());
        m_listeningPresenceMode = mascotOn ? ListeningPresenceMode::both : ListeningPresenceMode::listeningHUD;
        m_showDesktopMascot = mascotOn;
    }

    m_translationTargets.clear();
    const QString targets = defaults.string(QLatin1String(Keys::translationTargets)).value_or(QStringLiteral("en,fr,hi"));
    // Unknown codes are skipped and the order is kept, as the target index refers to it. An empty
    // stored text yields no pieces and so ends in the default list.
    for (const QString &piece : targets.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (const auto language = SpeechLanguage::fromRawValue(QStringView(piece)))
            m_translationTargets.append(*language);
    }
    if (m_translationTargets.isEmpty())
        m_translationTargets = defaultTranslationTargets();

    // Normalised on loading as well, so the member starts out as a language the translator can
    // write, whatever was stored.
    m_translatorOutputLanguage = TranslatorLanguages::normalized(SpeechLanguage::fromRawValue(
        defaults.string(QLatin1String(Keys::translatorOutputLanguage)), SpeechLanguage::english));

    // Missing data, data that does not parse and a shortcut on Fn alone all give an empty
    // optional, and each caller then adds its own default.
    const auto storedShortcut = [&](const char *key) -> std::optional<ShortcutConfiguration> {
        const std::optional<QByteArray> data = defaults.data(QLatin1String(key));
        const std::optional<ShortcutConfiguration> stored = data ? ShortcutConfiguration::fromJson(*data) : std::nullopt;
        return stored && !onlyFnKey(*stored) ? stored : std::nullopt;
    };
    m_shortcutConfig = storedShortcut(Keys::shortcutConfig).value_or(ShortcutConfiguration::rightOption());
    // A stored shortcut on both option keys is taken as the right one alone. Only the member
    // changes; the stored data stays as it is.
    if (m_shortcutConfig == ShortcutConfiguration::bothOption())
        m_shortcutConfig = ShortcutConfiguration::rightOption();
    m_translateShortcutConfig =
        storedShortcut(Keys::translateShortcutConfig).value_or(ShortcutConfiguration::rightOptionShift());

    // Anything but the exact text "hold", including a missing entry, means toggle.
    m_dictationActivationMode = defaults.string(QLatin1String(Keys::dictationActivationMode)) == QLatin1String("hold")
        ? DictationActivationMode::hold
        : DictationActivationMode::toggle;

    // A new month starts the cost estimate again; that is the one write of loading.
    const QString stamp = monthStamp();
    // A missing month counts as the current one, so an estimate stored without a month is kept and
    // not reset.
    const QString storedMonth = defaults.string(QLatin1String(Keys::rewriteMonthKey)).value_or(stamp);
    m_rewriteMonthKey = stamp;
    if (storedMonth == stamp) {
        m_rewriteMonthEstimateUSD = storedDouble(defaults, QLatin1String(Keys::rewriteMonthEstimateUSD), 0.0);
    } else {
        m_rewriteMonthEstimateUSD = 0.0;
        // Written to the store directly, since the setters for these two members only signal.
        // Month and amount are stored together, so the next start finds a matching pair.
        m_defaults.setString(QLatin1String(Keys::rewriteMonthKey), m_rewriteMonthKey);
        m_defaults.setDouble(QLatin1String(Keys::rewriteMonthEstimateUSD), m_rewriteMonthEstimateUSD);
    }
}

// Gives the year with four digits and the month with two, so March ends in "-03". The stamp is
// compared for equality only, and an invalid date gives "0000-00".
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
    // An empty result means there is nothing to store; the earlier entry then stays in place and
    // is not overwritten with empty data.
    if (!json.isEmpty())
        m_defaults.setData(key, json);
}

// Adjusts the mode after the switch has changed. Switching off while the mode shows Tuvo gives
// listeningHUD; switching on while it does not gives tuvo, not both. So turning the mascot off and
// on again does not bring back the mode both. If the two already agree, nothing happens.
void AppSettings::syncPresenceFromMascotToggle()
{
    if (m_isSyncingListeningPresence)
        return;
    if (!m_showDesktopMascot && m_listeningPresenceMode.showsTuvo()) {
        // setListeningPresenceMode() ends by syncing the switch; the flag makes that call return
        // at once, so the two setters do not chase each other.
        m_isSyncingListeningPresence = true;
        setListeningPresenceMode(ListeningPresenceMode::listeningHUD);
        m_isSyncingListeningPresence = false;
    } else if (m_showDesktopMascot && !m_listeningPresenceMode.showsTuvo()) {
        m_isSyncingListeningPresence = true;
        setListeningPresenceMode(ListeningPresenceMode::tuvo);
        m_isSyncingListeningPresence = false;
    }
}

// The opposite direction: the switch follows the mode. The comparison spares a needless setter
// call, and the flag stops setShowDesktopMascot() from adjusting the mode that has just been
// chosen.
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

// Worked out from the two cues and not stored, so it cannot contradict them; each cue setter
// therefore announces a theme change too.
AudioCueTheme AppSettings::soundTheme() const
{
    return AudioCueTheme::detectTheme(m_startSoundCue, m_stopSoundCue);
}

// The overloads choose the store's setter by type, which matters because the loading helpers
// accept only a matching type. Text has to arrive as a QString: a plain character pointer would
// convert to bool and land in this overload.
void AppSettings::writeThrough(const QString &key, bool value)
{
    m_defaults.setBool(key, value);
}

void AppSettings::writeThrough(const QString &key, double value)
{
    m_defaults.setDouble(key, value);
}

void AppSettings::writeThrough(const QString &key, qint64 value)
{
    m_defaults.setInteger(key, value);
}

void AppSettings::writeThrough(const QString &key, const QString &value)
{
    m_defaults.setString(key, value);
}

void AppSettings::setSoundTheme(const AudioCueTheme &theme)
{
    // The custom theme stands for a free choice of cues, so selecting it leaves both as they are.
    if (theme == AudioCueTheme::custom)
        return;
    // Each call updates the player and emits soundThemeChanged, so a theme change signals twice.
    // At the first signal the new start cue is still paired with the old stop cue.
    setStartSoundCue(theme.defaultStartSound());
    setStopSoundCue(theme.defaultStopSound());
}

// An empty custom colour falls back to the system blue, so choosing the custom theme does not lead
// to an empty colour text.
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
        // Follows the accent with its fallback: a custom accent with an empty text gives the
        // system blue here too.
        return effectiveAccentHex();
    case RecordingIndicatorColor::custom:
        return m_customRecordingHex.isEmpty() ? QStringLiteral("#FF3B30") : m_customRecordingHex;
    default:
        // hexCode() is optional for this type, so a theme without a code of its own gets the same
        // red as an empty custom colour.
        return m_recordingColorTheme.hexCode().value_or(QStringLiteral("#FF3B30"));
    }
}

QColor AppSettings::effectiveAccentColor() const
{
    return colorFromHex(effectiveAccentHex());
}

QColor AppSettings::effectiveRecordingColor() const
{
    return colorFromHex(effectiveRecordingHex());
}

// An empty result means no preference, so the system decides. The switch has no default, which
// lets a compiler point out a new mode that is not handled.
std::optional<ColorScheme> AppSettings::preferredColorScheme() const
{
    switch (m_appearanceMode.value()) {
    case AppAppearanceMode::dark:
        return ColorScheme::dark;
    case AppAppearanceMode::light:
        return ColorScheme::light;
    case AppAppearanceMode::system:
        break;
    }
    return std::nullopt;
}

// Goes through the setters so that each change is announced. The values repeat the constructor's
// fallbacks and have to be kept equal to them, or a reset would differ from a first start.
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
    // This also turns the desktop mascot off, because the switch follows the mode.
    setListeningPresenceMode(ListeningPresenceMode::listeningHUD);
}

// Changes and announces the member without writing the store; recordRewriteEstimate() stores month
// and amount together once both are final. The setter for the amount works the same way.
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

// Adds a cost to the running total of the month. In a new month the total starts at zero first:
// 1.50 from last month and a cost of 0.25 give 0.25, not 1.75.
void AppSettings::recordRewriteEstimate(double cost)
{
    const QString stamp = monthStamp();
    if (m_rewriteMonthKey != stamp) {
        setRewriteMonthKey(stamp);
        setRewriteMonthEstimateUSD(0.0);
    }
    // NaN needs its own test, as comparing it with 0 is false; once added, it would turn the total
    // into NaN for the rest of the month. A negative cost adds nothing.
    const double added = (std::isnan(cost) || cost < 0) ? 0.0 : cost;
    setRewriteMonthEstimateUSD(m_rewriteMonthEstimateUSD + added);
    m_defaults.setString(QLatin1String(Keys::rewriteMonthKey), m_rewriteMonthKey);
    m_defaults.setDouble(QLatin1String(Keys::rewriteMonthEstimateUSD), m_rewriteMonthEstimateUSD);
}

// With three targets a stored index of 7 gives the last one and -1 the first. An empty list is
// replaced by English before the bounds are taken, since clamp needs an upper bound that is not
// below the lower one.
SpeechLanguage AppSettings::activeTranslationTarget() const
{
    const QList<SpeechLanguage> targets =
        m_translationTargets.isEmpty() ? QList<SpeechLanguage>{SpeechLanguage::english} : m_translationTargets;
    const qint64 last = targets.size() - 1;
    return targets.at(qsizetype(std::clamp<qint64>(m_translationTargetIndex, 0, last)));
}

void AppSettings::cycleTranslationTarget()
{
    // At least 1, so an empty list does not cause a division by zero below. With three targets
    // index 0 moves to 1, and index 2 wraps to 0.
    const qint64 count = std::max<qint64>(1, m_translationTargets.size());
    const qint64 index = m_translationTargetIndex;
    // Written so that the largest index cannot overflow; same remainder otherwise.
    setTranslationTargetIndex(index >= 0 ? (index % count + 1) % count : (index + 1) % count);
}

// Works on a copy and sets the list once at the end, so listeners see one change. Adding a
// language twice has no effect, and removing the last one leaves English.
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
    // Checked after the list is set, because it needs the new size: with three targets and index
    // 2, removing one leaves two, and the index returns to 0.
    if (m_translationTargetIndex >= m_translationTargets.size())
        setTranslationTargetIndex(0);
}

void AppSettings::cycleTranslatorOutput()
{
    const QList<SpeechLanguage> &writable = TranslatorLanguages::writable();
    // A language not in the list gives -1, which is raised to 0, so the step goes to the second
    // entry. The last entry wraps to the first. The list must not be empty, as its size is the
    // divisor.
    const qsizetype position = std::max<qsizetype>(0, writable.indexOf(m_translatorOutputLanguage));
    setTranslatorOutputLanguage(writable.at((position + 1) % writable.size()));
}

// The pattern of the plain setters: member, new value, store key and change signal go to assign().
// All four must belong to the same setting; a mismatched key would mix up two entries in the
// store.
void AppSettings::setSelectedModel(const SpeechModel &value)
{
    assign(m_selectedModel, value, Keys::selectedModel, &AppSettings::selectedModelChanged);
}

void AppSettings::setInsertAutomatically(bool value)
{
    assign(m_insertAutomatically, value, Keys::insertAutomatically, &AppSettings::insertAutomaticallyChanged);
}

void AppSettings::setCapitalizeSentences(bool value)
{
    assign(m_capitalizeSentences, value, Keys::capitalizeSentences, &AppSettings::capitalizeSentencesChanged);
}

// Once this key is stored it outranks the older filler word switch, which loading then no longer
// looks at.
void AppSettings::setCleanupLevel(const TranscriptCleanupLevel &value)
{
    assign(m_cleanupLevel, value, Keys::cleanupLevel, &AppSettings::cleanupLevelChanged);
}

void AppSettings::setSmartFormatting(bool value)
{
    assign(m_smartFormatting, value, Keys::smartFormatting, &AppSettings::smartFormattingChanged);
}

void AppSettings::setApplyWritingStyleEverywhere(bool value)
{
    assign(m_applyWritingStyleEverywhere, value, Keys::applyWritingStyleEverywhere, &AppSettings::applyWritingStyleEverywhereChanged);
}

void AppSettings::setGlobalWritingStyle(const LocalWritingStyle &value)
{
    assign(m_globalWritingStyle, value, Keys::globalWritingStyle, &AppSettings::globalWritingStyleChanged);
}

void AppSettings::setContextAwareWritingStyle(bool value)
{
    assign(m_contextAwareWritingStyle, value, Keys::contextAwareWritingStyle, &AppSettings::contextAwareWritingStyleChanged);
}

void AppSettings::setSaveTranscriptHistory(bool value)
{
    assign(m_saveTranscriptHistory, value, Keys::saveTranscriptHistory, &AppSettings::saveTranscriptHistoryChanged);
}

void AppSettings::setHistoryRetention(const HistoryRetention &value)
{
    assign(m_historyRetention, value, Keys::historyRetention, &AppSettings::historyRetentionChanged);
}

void AppSettings::setKeepHistoryAudio(bool value)
{
    assign(m_keepHistoryAudio, value, Keys::keepHistoryAudio, &AppSettings::keepHistoryAudioChanged);
}

void AppSettings::setVoiceBrainLearning(bool value)
{
    assign(m_voiceBrainLearning, value, Keys::voiceBrainLearning, &AppSettings::voiceBrainLearningChanged);
}

void AppSettings::setEnglishSpelling(const EnglishSpellingVariant &value)
{
    assign(m_englishSpelling, value, Keys::englishSpelling, &AppSettings::englishSpellingChanged);
}

// Does not use assign(), since a shortcut is stored as JSON data. The member and the store are
// updated before the signals, so a slot that reads back finds the new shortcut. The signals go out
// even if the value is the same.
void AppSettings::setTranslateShortcutConfig(const ShortcutConfiguration &value)
{
    m_translateShortcutConfig = value;
    writeShortcut(QLatin1String(Keys::translateShortcutConfig), m_translateShortcutConfig);
    emit translateShortcutConfigChanged(m_translateShortcutConfig);
    emit settingsChanged();
}

// Takes the list as given. An empty one is stored as an empty text, which loads as the default
// targets at the next start; until then activeTranslationTarget() answers with English.
void AppSettings::setTranslationTargets(const QList<SpeechLanguage> &value)
{
    m_translationTargets = value;
    m_defaults.setString(QLatin1String(Keys::translationTargets), joinedCodes(m_translationTargets));
    emit translationTargetsChanged(m_translationTargets);
    emit settingsChanged();
}

void AppSettings::setTranslationTargetIndex(qint64 value)
{
    assign(m_translationTargetIndex, value, Keys::translationTargetIndex, &AppSettings::translationTargetIndexChanged);
}

void AppSettings::setTranslatorOutputLanguage(const SpeechLanguage &value)
{
    m_translatorOutputLanguage = value;
    emit translatorOutputLanguageChanged(m_translatorOutputLanguage);
    emit settingsChanged();
    // Only writable languages are kept: anything else becomes English.
    const SpeechLanguage normalized = TranslatorLanguages::normalized(m_translatorOutputLanguage);
    // For a language that cannot be written, listeners first hear of that language and then,
    // through the inner call, of its replacement; only the replacement is stored. The recursion
    // ends after one step as long as normalized() leaves its own results unchanged.
    if (normalized != m_translatorOutputLanguage) {
        setTranslatorOutputLanguage(normalized);
        return;
    }
    m_defaults.setString(QLatin1String(Keys::translatorOutputLanguage), m_translatorOutputLanguage.rawValue());
}

void AppSettings::setTranslationKeepWords(const QString &value)
{
    assign(m_translationKeepWords, value, Keys::translationKeepWords, &AppSettings::translationKeepWordsChanged);
}

void AppSettings::setSelectedLanguage(const SpeechLanguage &value)
{
    assign(m_selectedLanguage, value, Keys::selectedLanguage, &AppSettings::selectedLanguageChanged);
}

// The raw value "en" has a meaning in the transcriber: with automatic detection it asks for a
// translation into English.
void AppSettings::setAutomaticOutputLanguage(const AutomaticOutputLanguage &value)
{
    assign(m_automaticOutputLanguage, value, Keys::automaticOutputLanguage, &AppSettings::automaticOutputLanguageChanged);
}

void AppSettings::setInterfaceLanguage(const AppInterfaceLanguage &value)
{
    assign(m_interfaceLanguage, value, Keys::interfaceLanguage, &AppSettings::interfaceLanguageChanged);
}

void AppSettings::setPlayAudioCues(bool value)
{
    assign(m_playAudioCues, value, Keys::playAudioCues, &AppSettings::playAudioCuesChanged);
}

void AppSettings::setPauseMediaWhileRecording(bool value)
{
    assign(m_pauseMediaWhileRecording, value, Keys::pauseMediaWhileRecording, &AppSettings::pauseMediaWhileRecordingChanged);
}

void AppSettings::setShowDeliverySense(bool value)
{
    assign(m_showDeliverySense, value, Keys::showDeliverySense, &AppSettings::showDeliverySenseChanged);
}

void AppSettings::setHasDismissedMusicMuteTip(bool value)
{
    assign(m_hasDismissedMusicMuteTip, value, Keys::hasDismissedMusicMuteTip, &AppSettings::hasDismissedMusicMuteTipChanged);
}

// The member is set before the sync, which reads it to decide whether the presence mode has to
// change.
void AppSettings::setShowDesktopMascot(bool value)
{
    assign(m_showDesktopMascot, value, Keys::showDesktopMascot, &AppSettings::showDesktopMascotChanged);
    syncPresenceFromMascotToggle();
}

// presenceChanged goes out before the mascot switch is brought in line, so a slot that reads the
// switch at that point can still see its old value.
void AppSettings::setListeningPresenceMode(const ListeningPresenceMode &value)
{
    assign(m_listeningPresenceMode, value, Keys::listeningPresenceMode, &AppSettings::listeningPresenceModeChanged);
    emit presenceChanged();
    syncMascotFromPresenceMode();
}

void AppSettings::setTuvoAnimationStyle(const TuvoAnimationStyle &value)
{
    assign(m_tuvoAnimationStyle, value, Keys::tuvoAnimationStyle, &AppSettings::tuvoAnimationStyleChanged);
}

void AppSettings::setTuvoBlinkEnabled(bool value)
{
    assign(m_tuvoBlinkEnabled, value, Keys::tuvoBlinkEnabled, &AppSettings::tuvoBlinkEnabledChanged);
}

void AppSettings::setTuvoSmileEnabled(bool value)
{
    assign(m_tuvoSmileEnabled, value, Keys::tuvoSmileEnabled, &AppSettings::tuvoSmileEnabledChanged);
}

void AppSettings::setTuvoSizeScale(double value)
{
    assign(m_tuvoSizeScale, value, Keys::tuvoSizeScale, &AppSettings::tuvoSizeScaleChanged);
}

void AppSettings::setTuvoPresenceGlow(double value)
{
    assign(m_tuvoPresenceGlow, value, Keys::tuvoPresenceGlow, &AppSettings::tuvoPresenceGlowChanged);
}

void AppSettings::setTuvoLimbGlow(double value)
{
    assign(m_tuvoLimbGlow, value, Keys::tuvoLimbGlow, &AppSettings::tuvoLimbGlowChanged);
}

void AppSettings::setTuvoOpacity(double value)
{
    assign(m_tuvoOpacity, value, Keys::tuvoOpacity, &AppSettings::tuvoOpacityChanged);
}

void AppSettings::setTuvoShowNameBadge(bool value)
{
    assign(m_tuvoShowNameBadge, value, Keys::tuvoShowNameBadge, &AppSettings::tuvoShowNameBadgeChanged);
}

// The member changes first, since both the player update and soundTheme() read it. The theme
// signal follows because the theme depends on this cue.
void AppSettings::setStartSoundCue(const SystemSoundCue &value)
{
    assign(m_startSoundCue, value, Keys::startSoundCue, &AppSettings::startSoundCueChanged);
    syncAudioPlayer();
    emit soundThemeChanged();
}

void AppSettings::setStopSoundCue(const SystemSoundCue &value)
{
    assign(m_stopSoundCue, value, Keys::stopSoundCue, &AppSettings::stopSoundCueChanged);
    syncAudioPlayer();
    emit soundThemeChanged();
}

// The volume goes to the player as well, but it is no part of the sound theme, so no theme signal
// is needed.
void AppSettings::setAudioCueVolume(double value)
{
    assign(m_audioCueVolume, value, Keys::audioCueVolume, &AppSettings::audioCueVolumeChanged);
    syncAudioPlayer();
}

void AppSettings::setAppearanceMode(const AppAppearanceMode &value)
{
    assign(m_appearanceMode, value, Keys::appearanceMode, &AppSettings::appearanceModeChanged);
}

// Besides the accent this can change the recording colour, which follows the accent when set to
// match it; one signal covers both.
void AppSettings::setAccentTheme(const AppThemeColor &value)
{
    assign(m_accentTheme, value, Keys::accentTheme, &AppSettings::accentThemeChanged);
    emit effectiveColorsChanged();
}

// The colour signal is emitted even while another accent theme is active and the effective colour
// stays the same.
void AppSettings::setCustomAccentHex(const QString &value)
{
    assign(m_customAccentHex, value, Keys::customAccentHex, &AppSettings::customAccentHexChanged);
    emit effectiveColorsChanged();
}

void AppSettings::setRecordingColorTheme(const RecordingIndicatorColor &value)
{
    assign(m_recordingColorTheme, value, Keys::recordingColorTheme, &AppSettings::recordingColorThemeChanged);
    emit effectiveColorsChanged();
}

void AppSettings::setCustomRecordingHex(const QString &value)
{
    assign(m_customRecordingHex, value, Keys::customRecordingHex, &AppSettings::customRecordingHexChanged);
    emit effectiveColorsChanged();
}

void AppSettings::setHudPosition(const HUDPosition &value)
{
    assign(m_hudPosition, value, Keys::hudPosition, &AppSettings::hudPositionChanged);
}

void AppSettings::setDictionaryCloudSyncEnabled(bool value)
{
    assign(m_dictionaryCloudSyncEnabled, value, Keys::dictionaryCloudSyncEnabled, &AppSettings::dictionaryCloudSyncEnabledChanged);
}

void AppSettings::setRewriteEnabled(bool value)
{
    assign(m_rewriteEnabled, value, Keys::rewriteEnabled, &AppSettings::rewriteEnabledChanged);
}

// Leaves the model name alone, so the name chosen for the former provider stays until
// setRewriteModel() is called.
void AppSettings::setRewriteProvider(const RewriteProvider &value)
{
    assign(m_rewriteProvider, value, Keys::rewriteProvider, &AppSettings::rewriteProviderChanged);
}

void AppSettings::setRewriteModel(const QString &value)
{
    assign(m_rewriteModel, value, Keys::rewriteModel, &AppSettings::rewriteModelChanged);
}

void AppSettings::setRewritePreset(const RewritePreset &value)
{
    assign(m_rewritePreset, value, Keys::rewritePreset, &AppSettings::rewritePresetChanged);
}

void AppSettings::setRewriteCustomInstruction(const QString &value)
{
    assign(m_rewriteCustomInstruction, value, Keys::rewriteCustomInstruction, &AppSettings::rewriteCustomInstructionChanged);
}

// Stored as JSON like the translate shortcut, with the same order of member, store and signals.
void AppSettings::setShortcutConfig(const ShortcutConfiguration &value)
{
    m_shortcutConfig = value;
    writeShortcut(QLatin1String(Keys::shortcutConfig), m_shortcutConfig);
    emit shortcutConfigChanged(m_shortcutConfig);
    emit settingsChanged();
}

// Loading recognises only the text "hold" under this key, so a changed raw value for that mode
// would come back as toggle.
void AppSettings::setDictationActivationMode(const DictationActivationMode &value)
{
    assign(m_dictationActivationMode, value, Keys::dictationActivationMode, &AppSettings::dictationActivationModeChanged);
}
