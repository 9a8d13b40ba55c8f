#pragma once

#include "Overlays/OverlayClock.h"
#include "Overlays/RecordingHUDPanelPort.h"

#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <memory>

class AppSettings;
class QPropertyAnimation;
class RecordingHUDExpansion;
class RecordingHUDView;
class WaylandOverlayRole;
class X11DesktopWatcher;

// The HUD's floating window: a frameless top-level widget that floats above
// other windows on every workspace, never takes the focus (not on showing,
// not on a click), lets clicks through on demand without being remapped,
// and holds the pill view. On X11 it is a notification window, sticky,
// above, skipped by taskbars and pagers, shaped to the pill when no
// compositing manager draws its transparency. On Wayland it has Plasma's
// notification role (WaylandOverlayRole), which also places it; where the
// compositor offers no role that stays out of the focus, it is never shown.
// Main thread only.
class RecordingHUDPanel : public QWidget, public RecordingHUDPanelPort {
    Q_OBJECT
public:
    static constexpr int resizeAnimationMs = 220;
    // A shown window is raised again at most this often: the controller
    // asks on every level update, and each raise costs a round of X events.
    static constexpr double raiseInterval = 0.5;

    RecordingHUDPanel(AppSettings &settings, RecordingHUDExpansion &expansion,
                      OverlayClock &clock = SystemOverlayClock::shared(), QWidget *parent = nullptr);
    ~RecordingHUDPanel() override;

    void present(const RecordingHUDContent &content) override;
    QSizeF fittingSize() override;
    std::optional<QRectF> activeScreenArea() const override;
    void setFrame(const QRectF &frame, bool animated) override;
    void setMouseTransparent(bool transparent) override;
    void raise() override;
    void hide() override;
    void setDesktopChangedHandler(std::function<void()> handler) override;

    RecordingHUDView *view() const { return m_view; }
    bool isMouseTransparent() const { return windowFlags().testFlag(Qt::WindowTransparentForInput); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void updateShape();
    void forgetDesktop();
    std::optional<QRectF> readActiveScreenArea() const;

    OverlayClock &m_clock;
    RecordingHUDView *m_view;
    std::optional<double> m_raisedAt; // forgotten when the desktop changes
    QPropertyAnimation *m_frameAnimation;
    X11DesktopWatcher *m_desktop = nullptr;
    std::unique_ptr<WaylandOverlayRole> m_wayland;
    std::function<void()> m_desktopChanged;
    // What the desktop looked like when last asked; read again when the
    // window is mapped or the desktop changes, not on every level update.
    mutable std::optional<QRectF> m_screenArea;
    mutable bool m_screenAreaKnown = false;
    std::optional<bool> m_composited;
    bool m_shaped = false;
    QRegion m_shape;
    QRect m_shapePill;
    double m_shapeRadius = 0;
};
