#pragma once

#include "Audio/AudioCuePlayer.h"
#include "Settings/AppSettings.h"

#include <QObject>
#include <QString>
#include <QStringList>

// The Sound tab: the start and stop cues (by theme or one by one), their
// volume and preview, and the two background-audio switches. Writes every
// choice to the settings at once; the settings hand cues and volume to the
// shared cue player. Main thread only.
class SoundPreferencesModel : public QObject {
    Q_OBJECT
public:
    // The volume slider's range and step.
    static constexpr double minimumVolume = 0.1;
    static constexpr double maximumVolume = 1.0;
    static constexpr double volumeStep = 0.05;

    // Both must outlive the model; previews play on `cuePlayer`.
    SoundPreferencesModel(AppSettings &settings, AudioCuePlayer &cuePlayer, QObject *parent = nullptr);

    QString cuesCardTitle() const;
    QString cuesSwitchTitle() const;
    QString cuesCaption() const;

    // The theme, cue and volume controls show only while cues are on.
    bool showsCueControls() const { return m_settings.playAudioCues(); }
    void setPlayAudioCues(bool on) { m_settings.setPlayAudioCues(on); }

    static QStringList themeRows();
    static QStringList cueRows();
    int themeIndex() const;
    int startCueIndex() const;
    int stopCueIndex() const;
    // "Custom Sound..." writes nothing.
    void chooseTheme(int row);
    void chooseStartCue(int row);
    void chooseStopCue(int row);

    // The slider in whole steps: 2 (10%) to 20 (100%).
    static int volumeSteps(double volume);
    static double volumeAt(int steps);
    static QString percentText(double volume);
    int volumeSliderSteps() const { return volumeSteps(m_settings.audioCueVolume()); }
    QString volumeText() const { return percentText(m_settings.audioCueVolume()); }
    void chooseVolumeSteps(int steps);

    // A muted cue has nothing to preview.
    bool canPreviewStart() const { return !m_settings.startSoundCue().isMuted(); }
    bool canPreviewStop() const { return !m_settings.stopSoundCue().isMuted(); }
    void previewStart();
    void previewStop();

    void setPauseMediaWhileRecording(bool on) { m_settings.setPauseMediaWhileRecording(on); }
    void setShowDeliverySense(bool on) { m_settings.setShowDeliverySense(on); }

signals:
    void changed();

private:
    AppSettings &m_settings;
    AudioCuePlayer &m_cuePlayer;
};
