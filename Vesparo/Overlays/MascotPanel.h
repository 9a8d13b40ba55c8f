#pragma once

#include "Overlays/MascotPanelPort.h"
#include "Overlays/OverlayClock.h"
#include "Overlays/MascotView.h"

#include <QPointF>
#include <QRegion>
#include <QThreadPool>
#include <QWidget>

#include <memory>
#include <optional>

class MascotArtwork;
class TuvoMascotModel;
class WaylandOverlayRole;
class X11DesktopWatcher;

// The mascot's floating window: frameless, above other windows on every
// workspace, out of taskbars and pagers, never focused (not on showing,
// not on a click), holding the mascot view. It takes the pointer: a left
// drag anywhere in it moves the window with the cursor (our own moves, so
// the window manager never focuses it), a right-click on the figure or a
// badge opens the menu. Shown, it is raised again at most as often as the
// pill (the controller orders it front on every level update). A drag ends on release, when the button is no
// longer held, when the mouse grab is lost and when the window is hidden.
// Without a compositing manager the window is cut to the drawn figure. On
// Wayland it has Plasma's notification role (WaylandOverlayRole), or is never
// shown where the compositor offers none.
// Main thread only; model and clock outlive it.
class MascotPanel : public QWidget, public MascotPanelPort {
    Q_OBJECT
public:
    MascotPanel(TuvoMascotModel &model, TuvoMascotView::Options options,
                OverlayClock &clock = SystemOverlayClock::shared(), QWidget *parent = nullptr);
    ~MascotPanel() override;

    void setActions(const MascotMenuActions &actions) override;
    QSizeF fittingSize() override;
    void setFittingSizeChangedHandler(std::function<void()> handler) override;
    std::optional<QRectF> activeScreenArea() const override;
    QRectF frame() const override;
    void setFrame(const QRectF &frame) override;
    void orderFront() override;
    void orderOut() override;

    TuvoMascotView *view() const { return m_view; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;

private:
    void endDrag();
    void updateShape();
    void prepareArtwork();

    TuvoMascotModel &m_model;
    OverlayClock &m_clock;
    TuvoMascotView *m_view;
    std::optional<double> m_raisedAt;
    std::function<void()> m_fittingSizeChanged;
    mutable X11DesktopWatcher *m_desktop = nullptr;
    std::unique_ptr<WaylandOverlayRole> m_wayland;
    std::optional<QPointF> m_dragStartMouse;
    std::optional<QPointF> m_dragStartOrigin;
    std::optional<bool> m_composited;
    bool m_shaped = false;
    bool m_wanted = false; // shown once its artwork is prepared
    bool m_preparing = false;
    QThreadPool m_preparer; // its own thread: nothing queues behind the blurs
    QRegion m_shape;
};
