#include "Preferences/SoundPreferencesModel.h"

#include "Localization/LocalizedStrings.h"

#include <algorithm>
#include <cmath>

SoundPreferencesModel::SoundPreferencesModel(AppSettings &settings, AudioCuePlayer &cuePlayer, QObject *parent)
    : QObject(parent), m_settings(settings), m_cuePlayer(cuePlayer)
{
    connect(&settings, &AppSettings::playAudioCuesChanged, this, &SoundPreferencesModel::changed);
    connect(&settings, &AppSettings::startSoundCueChanged, this, &SoundPreferencesModel::changed);
    connect(&settings, &AppSettings::stopSoundCueChanged, this, &SoundPreferencesModel::changed);
    connect(&settings, &AppSettings::audioCueVolumeChanged, this, &SoundPreferencesModel::changed);
    connect(&settings, &AppSettings::pauseMediaWhileRecordingChanged, this, &SoundPreferencesModel::changed);
    connect(&settings, &AppSettings::showDeliverySenseChanged, this, &SoundPreferencesModel::changed);
    connect(&settings, &AppSettings::interfaceLanguageChanged, this, &SoundPreferencesModel::changed);
}

QString SoundPreferencesModel::cuesCardTitle() const
{
    return LocalizedStrings::tr(QStringLiteral("audioCues"), m_settings.interfaceLanguage());
}

QString SoundPreferencesModel::cuesSwitchTitle() const
{
    return cuesCardTitle();
}

QString SoundPreferencesModel::cuesCaption() const
{
    return LocalizedStrings::tr(QStringLiteral("audioCuesDesc"), m_settings.interfaceLanguage());
}

QStringList SoundPreferencesModel::themeRows()
{
    QStringList rows;
    for (const AudioCueTheme &theme : AudioCueTheme::allCases())
        rows.append(theme.rawValue());
    return rows;
}

QStringList SoundPreferencesModel::cueRows()
{
    QStringList rows;
    for (const SystemSoundCue &cue : SystemSoundCue::allCases())
        rows.append(cue.displayName());
    return rows;
}

int SoundPreferencesModel::themeIndex() const
{
    return AudioCueTheme::allCases().indexOf(m_settings.soundTheme());
}

int SoundPreferencesModel::startCueIndex() const
{
    return SystemSoundCue::allCases().indexOf(m_settings.startSoundCue());
}

int SoundPreferencesModel::stopCueIndex() const
{
    return SystemSoundCue::allCases().indexOf(m_settings.stopSoundCue());
}

void SoundPreferencesModel::chooseTheme(int row)
{
    const QList<AudioCueTheme> themes = AudioCueTheme::allCases();
    if (row < 0 || row >= themes.size())
        return;
    m_settings.setSoundTheme(themes.at(row));
    // The menu keeps showing the theme the pair forms, also after "Custom".
    emit changed();
}

void SoundPreferencesModel::chooseStartCue(int row)
{
    const QList<SystemSoundCue> cues = SystemSoundCue::allCases();
    if (row >= 0 && row < cues.size())
        m_settings.setStartSoundCue(cues.at(row));
}

void SoundPreferencesModel::chooseStopCue(int row)
{
    const QList<SystemSoundCue> cues = SystemSoundCue::allCases();
    if (row >= 0 && row < cues.size())
        m_settings.setStopSoundCue(cues.at(row));
}

int SoundPreferencesModel::volumeSteps(double volume)
{
    const int lowest = int(std::lround(minimumVolume / volumeStep));
    const int highest = int(std::lround(maximumVolume / volumeStep));
    if (!std::isfinite(volume))
        return highest;
    return std::clamp(int(std::lround(volume / volumeStep)), lowest, highest);
}

double SoundPreferencesModel::volumeAt(int steps)
{
    return std::clamp(steps * volumeStep, minimumVolume, maximumVolume);
}

QString SoundPreferencesModel::percentText(double volume)
{
    if (!std::isfinite(volume))
        volume = 1.0; // the cue player plays such a volume at full
    volume = std::clamp(volume, -1e6, 1e6); // a stored oddity must still convert
    // Cut toward zero, after allowing for the step's binary rounding
    // (0.35 is stored as 0.34999…, which is still 35%).
    const double percent = std::trunc(volume * 100 + (volume >= 0 ? 1e-6 : -1e-6));
    return QString::number(qint64(percent)) + QLatin1Char('%');
}

void SoundPreferencesModel::chooseVolumeSteps(int steps)
{
    m_settings.setAudioCueVolume(volumeAt(steps));
}

void SoundPreferencesModel::previewStart()
{
    if (canPreviewStart())
        m_cuePlayer.preview(m_settings.startSoundCue(), float(m_settings.audioCueVolume()));
}

void SoundPreferencesModel::previewStop()
{
    if (canPreviewStop())
        m_cuePlayer.preview(m_settings.stopSoundCue(), float(m_settings.audioCueVolume()));
}
