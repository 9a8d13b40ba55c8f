#pragma once

#include "Overlays/OverlayClock.h"
#include "Overlays/RecordingHUDPanelPort.h"
#include "Theme/SpringValue.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class AppSettings;
class QuilvoListeningWaveform;
class RecordingHUDExpansion;
class RecordingHUDPill;

// The content of the HUD window: a dark rounded pill, centred in a clear
// margin of 10 points. Compact it shows only a glyph (the live waveform, or
// a spinner with a dimmed waveform); expanded it adds the title, the lead
// line, a delivery summary, the edit phrases or the translator button.
// Results, failures and phrase lists are always expanded; a compact pill
// expands while the pointer rests on it and collapses 0.18 s after it left.
// Always dark. When the pill switches between compact and expanded while
// shown, its outline springs to the new size (the content is laid out at
// once and shows through the growing outline); frames come from the clock
// only while the spring moves. Main thread only; settings, expansion and
// clock outlive it.
class RecordingHUDView : public QWidget {
    Q_OBJECT
public:
    static constexpr int margin = 10;
    static constexpr double collapseDelay = 0.18;
    static constexpr int compactMinimumWidth = 72;
    static constexpr int expandedWidth = 408;
    static constexpr int expandedWidthWithPhrases = 448;
    static constexpr double layoutSpringResponse = 0.32;
    static constexpr double layoutSpringDamping = 0.84;
    static constexpr double layoutFrameInterval = 1.0 / 60.0;

    // Fixed colours of the pill.
    static QColor shellFill();
    static QColor lime();
    static QColor successGreen();
    static QColor warningOrange();
    static QColor amber();

    RecordingHUDView(AppSettings &settings, RecordingHUDExpansion &expansion, OverlayClock &clock,
                     QWidget *parent = nullptr);
    ~RecordingHUDView() override;

    // Rebuilds the pill when the layout changes; a new level or time only
    // repaints.
    void present(const RecordingHUDContent &content);
    const std::optional<RecordingHUDContent> &content() const { return m_content; }
    // The window size the pill needs, its margin included.
    QSize fittingSize() const;
    bool isShownExpanded() const;
    // The pill's rectangle inside this view, and its corner radius, as drawn
    // now. While the outline springs it stays inside the view.
    QRect pillRect() const;
    double pillRadius() const;
    // Whether the outline is springing to a new size (a frame is scheduled).
    bool isLayoutAnimating() const { return m_layoutFrame != nullptr; }
    // How many widgets the pill was built from so far (tests check that a
    // level change builds none).
    int buildCount() const { return m_buildCount; }

    QSize sizeHint() const override { return fittingSize(); }

signals:
    // The pill's outline moved or changed (for the window's shape).
    void pillGeometryChanged();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rebuild();
    void refreshLive();
    void pendingHover(bool inside);
    void placePill();
    QSize pillTargetSize() const;
    void startLayoutSpring(QSize from, double fromRadius, bool expandedChanged);
    void stepLayout();
    void settleLayout();

    AppSettings &m_settings;
    RecordingHUDExpansion &m_expansion;
    OverlayClock &m_clock;
    std::optional<RecordingHUDContent> m_content;
    bool m_builtExpanded = false;
    QPointer<RecordingHUDPill> m_pill;
    QPointer<QWidget> m_pillContent; // laid out at the pill's final size
    QPointer<QuilvoListeningWaveform> m_liveWaveform;
    QPointer<QWidget> m_leadLine; // a ShrinkingLine
    std::unique_ptr<OverlayClock::Pending> m_collapseTask;
    SpringValue m_pillWidth;
    SpringValue m_pillHeight;
    SpringValue m_pillCorner;
    std::unique_ptr<OverlayClock::Pending> m_layoutFrame;
    double m_lastLayoutStep = 0;
    int m_buildCount = 0;
};
