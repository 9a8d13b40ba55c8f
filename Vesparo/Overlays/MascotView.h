#pragma once

#include "Overlays/MascotExpressions.h"
#include "Overlays/MascotMenu.h"
#include "Overlays/MascotMotion.h"
#include "Overlays/MascotTransitions.h"
#include "Overlays/OverlayClock.h"

#include <QMenu>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class MascotArtwork;
class TuvoMascotModel;

// The mascot's content: a column of the activity badge (while listening
// or transcribing), the figure (aura, floor glow, limb glow, artwork and
// eyelids, moving by the animation style) and the name badge, drawn scaled
// by the size scale about its centre (the measured size does not change)
// at the model's opacity, in a clear margin of 20 points.
//
// The activity badge springs in from the top edge and back out to it,
// fading; it keeps its place in the layout until it has gone, so the
// fitted size shrinks only then. The name badge's fill springs between
// the moods' colours. Hidden, the view ends these springs at once.
//
// It redraws at most 30 times a second and only while something moves:
// the style's idle motion, a blink or smile, the activity badge, a spring.
// Hidden, dragged or at rest with the `still` style it runs no frame
// timer; the blink-and-smile loop runs only while the view is on screen.
// Main thread only; model, clock and artwork outlive it.
class TuvoMascotView : public QWidget {
    Q_OBJECT
public:
    static constexpr double padding = 20;
    static constexpr double spacing = 10;
    static constexpr double figureWidth = 188;
    static constexpr double figureHeight = 210;
    static constexpr int frameIntervalMs = 33;

    struct Options {
        // Whether dark mode is in effect; read when drawing.
        std::function<bool()> isDark;
        // Seconds since 1 January 2001 UTC, for the idle motion.
        std::function<double()> referenceTime;
        // Uniform numbers in [0, 1) for the expressions.
        MascotExpressionLoop::Random random;
    };

    TuvoMascotView(TuvoMascotModel &model, OverlayClock &clock, MascotArtwork &artwork, Options options,
                   QWidget *parent = nullptr);
    ~TuvoMascotView() override;

    void setActions(const MascotMenuActions &actions) { m_actions = actions; }
    const MascotMenuActions &actions() const { return m_actions; }

    // The size the content needs, its margin included; the size scale
    // does not change it.
    QSize fittingSize() const;
    QSize sizeHint() const override { return fittingSize(); }

    // The unscaled rectangles of the column's parts, in this view. The
    // activity badge's stays while it leaves.
    QRectF figureRect() const;
    std::optional<QRectF> activityBadgeRect() const;
    std::optional<QRectF> nameBadgeRect() const;
    // Whether a point of this view lies on drawn content (the figure's
    // whole rectangle or a badge, as scaled), where a right-click opens the
    // menu.
    bool hitsContent(const QPointF &point) const;
    // Whether the next frame would draw its glows on this thread first.
    bool needsArtwork() const;
    MascotArtwork &artwork() const { return m_artwork; }
    bool drawsDark() const { return m_options.isDark(); }
    // The figure's pose now.
    MascotMotion::Pose pose() const;
    // The region the opaque drawing covers now (the artwork's shape as
    // posed, and the badges), for windows that cannot show transparency.
    QRegion paintedRegion() const;

    // Opens the menu at a global position.
    void showContextMenu(const QPoint &globalPosition);
    QMenu *openMenu() const { return m_menu; }

    MascotExpressionLoop &expressions() { return m_expressions; }
    // The name badge's fill as drawn now.
    QColor nameBadgeColor() { return m_transitions.capsuleColor(m_clock.now()); }
    bool isAnimating() const { return m_frames.isActive(); }

signals:
    // The layout's size changed.
    void fittingSizeChanged();
    // A frame was drawn or the layout changed: what paintedRegion() covers
    // may have moved.
    void paintedRegionChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void relayout();
    void followModel();
    void frame();
    void refreshFrames();
    bool needsFrames();
    double contentScale() const;
    QTransform contentTransform() const;
    void paintActivityBadge(QPainter &painter, const QRectF &rect, double now);
    void paintFigure(QPainter &painter, const MascotMotion::Pose &pose);
    void paintNameBadge(QPainter &painter, const QRectF &rect);
    QSizeF activityBadgeSize() const;
    QSizeF nameBadgeSize() const;
    const QRegion &artworkRegion();

    TuvoMascotModel &m_model;
    OverlayClock &m_clock;
    MascotArtwork &m_artwork;
    Options m_options;
    MascotExpressionLoop m_expressions;
    MascotMenuActions m_actions;
    QTimer m_frames;
    MascotTransitions m_transitions;
    double m_spinStart = 0;
    // Whether the layout holds the activity badge (shown or leaving).
    bool m_badgeShown = false;
    QSize m_fittingSize;
    std::optional<QRegion> m_artworkRegion;
    QPointer<QMenu> m_menu;
};
