#pragma once

#include "Overlays/OverlayClock.h"
#include "Overlays/RecordingHUDPanelPort.h"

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
// Always dark. Main thread only; settings, expansion and clock outlive it.
class RecordingHUDView : public QWidget {
    Q_OBJECT
public:
    static constexpr int margin = 10;
    static constexpr double collapseDelay = 0.18;
    static constexpr int compactMinimumWidth = 72;
    static constexpr int expandedWidth = 408;
    static constexpr int expandedWidthWithPhrases = 448;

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
    // The pill's rectangle inside this view, and its corner radius.
    QRect pillRect() const;
    double pillRadius() const;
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

private:
    void rebuild();
    void refreshLive();
    void pendingHover(bool inside);
    void placePill();

    AppSettings &m_settings;
    RecordingHUDExpansion &m_expansion;
    OverlayClock &m_clock;
    std::optional<RecordingHUDContent> m_content;
    bool m_builtExpanded = false;
    QPointer<RecordingHUDPill> m_pill;
    QPointer<QuilvoListeningWaveform> m_liveWaveform;
    QPointer<QWidget> m_leadLine; // a ShrinkingLine
    std::unique_ptr<OverlayClock::Pending> m_collapseTask;
    int m_buildCount = 0;
};
