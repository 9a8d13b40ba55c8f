#pragma once

#include "Preferences/PreferencesControls.h"
#include "Preferences/SoundPreferencesModel.h"

class PreferenceCard;
class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QToolButton;

// The Sound tab's two cards: the cues with their theme, sounds, previews
// and volume, and the background-audio switches.
class SoundPreferencesView : public PreferencesTabBody {
    Q_OBJECT
public:
    SoundPreferencesView(AppSettings &settings, AudioCuePlayer &cuePlayer, QWidget *parent = nullptr);

    SoundPreferencesModel &model() { return m_model; }

private:
    void refresh();

    AppSettings &m_settings;
    SoundPreferencesModel m_model;
    PreferenceCard *m_cuesCard = nullptr;
    QCheckBox *m_cues = nullptr;
    QLabel *m_cuesCaption = nullptr;
    QWidget *m_cueControls = nullptr;
    QComboBox *m_theme = nullptr;
    QComboBox *m_start = nullptr;
    QComboBox *m_stop = nullptr;
    QToolButton *m_previewStart = nullptr;
    QToolButton *m_previewStop = nullptr;
    QSlider *m_volume = nullptr;
    QLabel *m_volumeText = nullptr;
    QCheckBox *m_silence = nullptr;
    QCheckBox *m_delivery = nullptr;
};
