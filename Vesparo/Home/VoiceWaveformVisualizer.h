#pragma once

#include "Home/RollingDigits.h"
#include "Overlays/OverlayClock.h"
#include "Theme/AnimationFrames.h"
#include "Theme/SpringValue.h"

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <array>

// How the nine level bars of the recording indicator move: each bar rises
// from a base height by its multiplier of the level, and the bases of even
// and odd bars swap back and forth (the idle breathing) whether or not
// anyone speaks. Level changes follow a quick spring with a small overshoot.
// Advanced by the caller's clock; no timers, no drawing.
class VoiceWaveformMotion {
public:
    static constexpr std::array<double, 9> multipliers{0.32, 0.52, 0.74, 0.92, 1.0, 0.92, 0.74, 0.52, 0.32};
    static constexpr double frameHeight = 32;
    static constexpr double breathingPeriod = 1.4; // seconds per swap
    static constexpr double springResponse = 0.12;
    static constexpr double springDamping = 0.65;

    // Height of bar `index` at `level` with the breathing at `breath`
    // (0: even bars rest at 8 and odd ones at 5; 1: swapped). Never below
    // the bar's base, never above the frame.
    static double barHeight(int index, double level, double breath);
    // The bars' glow: faint up to a level of 0.05, strong above.
    static double shadowOpacity(double level);
    // A level that is not a number counts as silence.
    static double usableLevel(double level);

    // A new appearance: breathing starts from 0 and the bars stand at `level`.
    void restart(double level);
    void setLevel(double level);
    // Moves `seconds` ahead.
    void advance(double seconds);

    double level() const { return m_level; }
    double displayedLevel() const { return m_spring.value(); }
    // 0...1 with an ease in and out, reversing every breathing period.
    double breath() const;
    std::array<double, 9> heights() const;

private:
    double m_level = 0;
    double m_time = 0;
    SpringValue m_spring;
};

// The compact recording indicator of the home panel: a translucent capsule
// with an optional "REC" badge, the nine level bars and the elapsed time.
// The bars animate at most 30 times a second, and only while shown; the
// time's digits roll when it changes while shown, with frames from `clock`
// that run only during a roll. Main thread only.
class VoiceWaveformVisualizer : public QWidget {
    Q_OBJECT
public:
    static constexpr int frameIntervalMs = 33;

    explicit VoiceWaveformVisualizer(QWidget *parent = nullptr);
    // `clock` must outlive the view.
    explicit VoiceWaveformVisualizer(OverlayClock &clock, QWidget *parent = nullptr);

    void setAudioLevel(double level);
    void setDurationText(const QString &text);
    void setTintColor(const QColor &color);
    void setShowRecBadge(bool show);

    double audioLevel() const { return m_motion.level(); }
    QString durationText() const { return m_durationText; }
    bool showsRecBadge() const { return m_showRecBadge; }
    const VoiceWaveformMotion &motion() const { return m_motion; }
    const RollingDigits &timeDigits() const { return m_timeDigits; }
    bool isRollingTime() const { return m_timeFrames.isRunning(); }

    // "Recording in progress", with ", duration <time>" when a time is shown.
    static QString accessibilityLabel(const QString &durationText);
    // Left and right padding of the capsule's row.
    static int sidePadding(bool showRecBadge);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void frame();
    void contentChanged();

    VoiceWaveformMotion m_motion;
    QString m_durationText;
    RollingDigits m_timeDigits;
    AnimationFrames m_timeFrames;
    QColor m_tint{0xFF, 0x3B, 0x30};
    bool m_showRecBadge = true;
    QTimer m_frames;
    qint64 m_lastFrameMs = 0;
};
