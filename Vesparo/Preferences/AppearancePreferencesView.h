#pragma once

#include "Preferences/AppearancePreferencesModel.h"
#include "Overlays/OverlayClock.h"
#include "Preferences/PreferencesControls.h"
#include "Theme/AnimatedValue.h"

#include <QPixmap>

class AccentColorPalettePicker;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class SteppedSlider;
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

// The Look tab: one "Presentation & Appearance" card. Every control writes
// its setting at once; a few changes are then drawn moving: a chosen
// appearance card takes the highlight with a spring, the theme reset moves
// it with the standard ease and the mascot reset glides the sliders (and
// the preview that follows them) with a quick ease. Frames come from
// `clock`, which must outlive the view.
class AppearancePreferencesView : public PreferencesTabBody {
    Q_OBJECT
public:
    static MotionCurve cardCurve() { return MotionCurve::spring(0.35, 0.7); }
    static MotionCurve themeResetCurve() { return MotionCurve::standard(); }
    static MotionCurve mascotResetCurve() { return MotionCurve::easeInOut(0.2); }

    explicit AppearancePreferencesView(AppSettings &settings, OverlayClock &clock = SystemOverlayClock::shared(),
                                       QWidget *parent = nullptr);

    AppearancePreferencesModel &model() { return m_model; }
    // The mascot's artwork; null when it cannot be made.
    static QPixmap mascotArtwork();

private:
    void refresh();
    void refreshPreview();
    // Runs `change` so that what it changes on screen moves along `curve`.
    void withMotion(const MotionCurve &curve, const std::function<void()> &change);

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
    QList<SteppedSlider *> m_sliders;
    QList<QLabel *> m_sliderTexts;
    // The curve of the change being made now; immediate outside withMotion.
    MotionCurve m_motion;
};
