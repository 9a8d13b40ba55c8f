#pragma once

#include "Settings/AppSettings.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// The Look tab: the window appearance, which listening indicator shows while
// dictating, the pill's position, the accent (edited by the palette picker
// itself) and the mascot's fine tuning, with two resets. Every control
// writes its setting at once. Main thread only.
class AppearancePreferencesModel : public QObject {
    Q_OBJECT
public:
    // Puts an appearance mode into effect for the whole application.
    using AppearanceApplier = std::function<void(AppAppearanceMode)>;

    // One of the four mascot sliders.
    struct Slider {
        QString title;
        double minimum;
        double maximum;
        bool offAtZero;
    };
    enum class MascotSlider { size, presenceGlow, limbGlow, opacity };
    static constexpr double sliderStep = 0.05;

    // `settings` must outlive the model. Without an applier the colour theme
    // bridge applies the mode.
    explicit AppearancePreferencesModel(AppSettings &settings, AppearanceApplier applier = {},
                                        QObject *parent = nullptr);

    // An appearance card was pressed: stores its mode (also the same one
    // again) and applies it.
    void chooseAppearance(AppAppearanceMode mode);
    // The caption over the pill preview.
    QString appearanceCaption() const { return m_settings.appearanceMode().displayName(); }

    static QStringList presenceRows();
    int presenceIndex() const;
    void choosePresence(int row);
    QString presenceCaption() const { return m_settings.listeningPresenceMode().detail(); }
    bool showsMascotBoxes() const { return m_settings.showsTuvoCompanion(); }
    bool showsPillPreview() const { return m_settings.showsListeningHUD(); }

    static QStringList positionRows();
    int positionIndex() const;
    void choosePosition(int row);

    static QStringList animationRows();
    int animationIndex() const;
    void chooseAnimation(int row);

    static Slider slider(MascotSlider which);
    double sliderValue(MascotSlider which) const;
    void setSliderValue(MascotSlider which, double value);
    // Whole steps from the slider's minimum, for a stepped slider control.
    static int stepCount(MascotSlider which);
    int sliderSteps(MascotSlider which) const;
    void setSliderSteps(MascotSlider which, int steps);
    // The value at a (possibly fractional) step position of the slider.
    static double valueAtSteps(MascotSlider which, double steps);
    // "Off" at exactly 0 for the glows, else the value as a percentage.
    static QString valueText(MascotSlider which, double value);
    QString sliderText(MascotSlider which) const { return valueText(which, sliderValue(which)); }

    // The mascot preview's scale about its centre, and its opacity.
    double previewScale() const { return previewScale(m_settings.tuvoSizeScale()); }
    static double previewScale(double sizeScale) { return 0.15 + 0.85 * sizeScale; }
    double previewOpacity() const { return m_settings.tuvoOpacity(); }

    void resetTheme();
    void resetMascot();

signals:
    void changed();

private:
    AppSettings &m_settings;
    AppearanceApplier m_apply;
};
