#pragma once

#include "Preferences/AppearancePreferencesModel.h"
#include "Preferences/PreferencesControls.h"

#include <QPixmap>

class AccentColorPalettePicker;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class ThemeHUDPresentationCanvas;
class ThemePresentationCard;

// The mascot artwork scaled and faded as the size and opacity sliders say,
// inside a fixed 56 x 64 frame (a larger scale overflows it).
class MascotPreviewImage : public QWidget {
    Q_OBJECT
public:
    explicit MascotPreviewImage(const QPixmap &artwork, QWidget *parent = nullptr);
    void setLook(double scale, double opacity);
    double scale() const { return m_scale; }
    QSize sizeHint() const override { return {56, 64}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_artwork;
    double m_scale = 1;
    double m_opacity = 1;
};

// The Look tab: one "Presentation & Appearance" card.
class AppearancePreferencesView : public PreferencesTabBody {
    Q_OBJECT
public:
    explicit AppearancePreferencesView(AppSettings &settings, QWidget *parent = nullptr);

    AppearancePreferencesModel &model() { return m_model; }
    // The mascot's artwork; null when it cannot be made.
    static QPixmap mascotArtwork();

private:
    void refresh();

    AppSettings &m_settings;
    AppearancePreferencesModel m_model;
    QList<ThemePresentationCard *> m_cards;
    QButtonGroup *m_presence = nullptr;
    QLabel *m_presenceCaption = nullptr;
    QWidget *m_mascotPreview = nullptr;
    MascotPreviewImage *m_mascotImage = nullptr;
    QWidget *m_fineTuning = nullptr;
    QWidget *m_pillPreview = nullptr;
    QLabel *m_pillCaption = nullptr;
    QWidget *m_positionRow = nullptr;
    QComboBox *m_position = nullptr;
    QComboBox *m_animation = nullptr;
    QCheckBox *m_blink = nullptr;
    QCheckBox *m_smile = nullptr;
    QCheckBox *m_badge = nullptr;
    QList<QSlider *> m_sliders;
    QList<QLabel *> m_sliderTexts;
};
