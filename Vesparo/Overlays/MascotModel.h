#pragma once

#include "Coordinator/DictationStatus.h"
#include "Settings/TuvoAnimationStyle.h"

#include <QColor>
#include <QObject>
#include <QString>

// What the mascot is doing, from the take's status.
enum class TuvoMascotMood { idle, listening, transcribing, happy };

// The shared vocabulary of the moods and the bounds the views draw within.
namespace MascotMood {

// ready and failed (whatever the message) are idle.
TuvoMascotMood fromStatus(const DictationStatus &status);
// The level the activity badge shows: the live level while recording, a
// fixed 0.32 while transcribing, 0.08 otherwise.
double displayedLevel(const DictationStatus &status, double liveLevel);
// "TUVO", "Listening", "Transcribing", "Ready".
QString badgeText(TuvoMascotMood mood);
// The name badge's capsule fill.
QColor capsuleColor(TuvoMascotMood mood, const QColor &accent);
// Listening and transcribing show the badge above the figure.
bool showsActivityBadge(TuvoMascotMood mood);
// Listening and happy smile at every turn of the expression loop.
bool alwaysSmiles(TuvoMascotMood mood);

// The model stores what it is given; these are applied where it is drawn.
// A value that is not a number takes the default.
double drawnSizeScale(double value);    // 0.7...1.6
double drawnOpacity(double value);      // 0.4...1.0
double drawnGlow(double value);         // 0...2, presence and limb glow

} // namespace MascotMood

// Everything the mascot's views draw. The controller writes the status and
// the settings into it, the panel writes the dragging flag, the views and
// the menu read it. Each property publishes its own change after storing
// it (nothing is published when the value stays the same), and `changed`
// follows any of them. Main thread only.
class TuvoMascotModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(TuvoMascotMood mood READ mood WRITE setMood NOTIFY moodChanged)
    Q_PROPERTY(double audioLevel READ audioLevel WRITE setAudioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY accentChanged)
    Q_PROPERTY(TuvoAnimationStyle animationStyle READ animationStyle WRITE setAnimationStyle NOTIFY animationStyleChanged)
    Q_PROPERTY(bool blinkEnabled READ blinkEnabled WRITE setBlinkEnabled NOTIFY blinkEnabledChanged)
    Q_PROPERTY(bool smileEnabled READ smileEnabled WRITE setSmileEnabled NOTIFY smileEnabledChanged)
    Q_PROPERTY(double sizeScale READ sizeScale WRITE setSizeScale NOTIFY sizeScaleChanged)
    Q_PROPERTY(double presenceGlow READ presenceGlow WRITE setPresenceGlow NOTIFY presenceGlowChanged)
    Q_PROPERTY(double limbGlow READ limbGlow WRITE setLimbGlow NOTIFY limbGlowChanged)
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity NOTIFY opacityChanged)
    Q_PROPERTY(bool showNameBadge READ showNameBadge WRITE setShowNameBadge NOTIFY showNameBadgeChanged)
    Q_PROPERTY(bool isDragging READ isDragging WRITE setDragging NOTIFY isDraggingChanged)
public:
    explicit TuvoMascotModel(QObject *parent = nullptr);

    TuvoMascotMood mood() const { return m_mood; }
    double audioLevel() const { return m_audioLevel; }
    QColor accent() const { return m_accent; }
    TuvoAnimationStyle animationStyle() const { return m_animationStyle; }
    bool blinkEnabled() const { return m_blinkEnabled; }
    bool smileEnabled() const { return m_smileEnabled; }
    double sizeScale() const { return m_sizeScale; }
    double presenceGlow() const { return m_presenceGlow; }
    double limbGlow() const { return m_limbGlow; }
    double opacity() const { return m_opacity; }
    bool showNameBadge() const { return m_showNameBadge; }
    bool isDragging() const { return m_isDragging; }

    void setMood(TuvoMascotMood value);
    void setAudioLevel(double value);
    void setAccent(const QColor &value);
    void setAnimationStyle(const TuvoAnimationStyle &value);
    void setBlinkEnabled(bool value);
    void setSmileEnabled(bool value);
    void setSizeScale(double value);
    void setPresenceGlow(double value);
    void setLimbGlow(double value);
    void setOpacity(double value);
    void setShowNameBadge(bool value);
    void setDragging(bool value);

signals:
    void moodChanged();
    void audioLevelChanged();
    void accentChanged();
    void animationStyleChanged();
    void blinkEnabledChanged();
    void smileEnabledChanged();
    void sizeScaleChanged();
    void presenceGlowChanged();
    void limbGlowChanged();
    void opacityChanged();
    void showNameBadgeChanged();
    void isDraggingChanged();
    // After any of the above.
    void changed();

private:
    template <typename T>
    void assign(T &field, const T &value, void (TuvoMascotModel::*signal)());

    TuvoMascotMood m_mood = TuvoMascotMood::idle;
    double m_audioLevel = 0;
    QColor m_accent;
    TuvoAnimationStyle m_animationStyle = TuvoAnimationStyle::playful;
    bool m_blinkEnabled = true;
    bool m_smileEnabled = true;
    double m_sizeScale = 1.0;
    double m_presenceGlow = 1.0;
    double m_limbGlow = 1.0;
    double m_opacity = 1.0;
    bool m_showNameBadge = true;
    bool m_isDragging = false;
};
