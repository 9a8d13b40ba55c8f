#include "Preferences/AppearancePreferencesModel.h"

#include "Preferences/PreferenceCases.h"
#include "Theme/ColorThemeBridge.h"

#include <algorithm>
#include <cmath>

namespace {

using PreferenceCases::caseAt;
using PreferenceCases::displayNames;

} // namespace

AppearancePreferencesModel::AppearancePreferencesModel(AppSettings &settings, AppearanceApplier applier,
                                                       QObject *parent)
    : QObject(parent), m_settings(settings),
      m_apply(applier ? std::move(applier) : AppearanceApplier(&ColorThemeBridge::applyAppearance))
{
    connect(&settings, &AppSettings::settingsChanged, this, &AppearancePreferencesModel::changed);
}

void AppearancePreferencesModel::chooseAppearance(AppAppearanceMode mode)
{
    m_settings.setAppearanceMode(mode);
    m_apply(mode);
}

QStringList AppearancePreferencesModel::presenceRows() { return displayNames<ListeningPresenceMode>(); }
QStringList AppearancePreferencesModel::positionRows() { return displayNames<HUDPosition>(); }
QStringList AppearancePreferencesModel::animationRows() { return displayNames<TuvoAnimationStyle>(); }

int AppearancePreferencesModel::presenceIndex() const
{
    return ListeningPresenceMode::allCases().indexOf(m_settings.listeningPresenceMode());
}

void AppearancePreferencesModel::choosePresence(int row)
{
    if (const auto value = caseAt<ListeningPresenceMode>(row))
        m_settings.setListeningPresenceMode(*value);
}

int AppearancePreferencesModel::positionIndex() const
{
    return HUDPosition::allCases().indexOf(m_settings.hudPosition());
}

void AppearancePreferencesModel::choosePosition(int row)
{
    if (const auto value = caseAt<HUDPosition>(row))
        m_settings.setHudPosition(*value);
}

int AppearancePreferencesModel::animationIndex() const
{
    return TuvoAnimationStyle::allCases().indexOf(m_settings.tuvoAnimationStyle());
}

void AppearancePreferencesModel::chooseAnimation(int row)
{
    if (const auto value = caseAt<TuvoAnimationStyle>(row))
        m_settings.setTuvoAnimationStyle(*value);
}

AppearancePreferencesModel::Slider AppearancePreferencesModel::slider(MascotSlider which)
{
    switch (which) {
    case MascotSlider::size:
        return {QStringLiteral("Size"), 0.7, 1.6, false};
    case MascotSlider::presenceGlow:
        return {QStringLiteral("Presence glow"), 0, 2, true};
    case MascotSlider::limbGlow:
        return {QStringLiteral("Hand & foot glow"), 0, 2, true};
    case MascotSlider::opacity:
        return {QStringLiteral("Opacity"), 0.4, 1.0, false};
    }
    return {};
}

double AppearancePreferencesModel::sliderValue(MascotSlider which) const
{
    switch (which) {
    case MascotSlider::size:
        return m_settings.tuvoSizeScale();
    case MascotSlider::presenceGlow:
        return m_settings.tuvoPresenceGlow();
    case MascotSlider::limbGlow:
        return m_settings.tuvoLimbGlow();
    case MascotSlider::opacity:
        return m_settings.tuvoOpacity();
    }
    return 0;
}

void AppearancePreferencesModel::setSliderValue(MascotSlider which, double value)
{
    const Slider range = slider(which);
    if (!std::isfinite(value))
        return;
    value = std::clamp(value, range.minimum, range.maximum);
    switch (which) {
    case MascotSlider::size:
        m_settings.setTuvoSizeScale(value);
        break;
    case MascotSlider::presenceGlow:
        m_settings.setTuvoPresenceGlow(value);
        break;
    case MascotSlider::limbGlow:
        m_settings.setTuvoLimbGlow(value);
        break;
    case MascotSlider::opacity:
        m_settings.setTuvoOpacity(value);
        break;
    }
}

int AppearancePreferencesModel::stepCount(MascotSlider which)
{
    const Slider range = slider(which);
    return int(std::lround((range.maximum - range.minimum) / sliderStep));
}

int AppearancePreferencesModel::sliderSteps(MascotSlider which) const
{
    const double value = sliderValue(which);
    if (!std::isfinite(value))
        return 0;
    const Slider range = slider(which);
    return std::clamp(int(std::lround((value - range.minimum) / sliderStep)), 0, stepCount(which));
}

void AppearancePreferencesModel::setSliderSteps(MascotSlider which, int steps)
{
    const Slider range = slider(which);
    steps = std::clamp(steps, 0, stepCount(which));
    // Whole hundredths, so 0.7 + 3 steps is stored as 0.85, not 0.8499….
    setSliderValue(which, std::round((range.minimum + steps * sliderStep) * 100) / 100);
}

double AppearancePreferencesModel::valueAtSteps(MascotSlider which, double steps)
{
    return slider(which).minimum + steps * sliderStep;
}

QString AppearancePreferencesModel::valueText(MascotSlider which, double value)
{
    if (slider(which).offAtZero && value == 0)
        return QStringLiteral("Off");
    return QString::asprintf("%.0f%%", value * 100);
}

void AppearancePreferencesModel::resetTheme()
{
    m_settings.resetThemeToDefaults();
    m_apply(AppAppearanceMode::system);
}

void AppearancePreferencesModel::resetMascot()
{
    m_settings.resetTuvoAppearanceToDefaults();
}
