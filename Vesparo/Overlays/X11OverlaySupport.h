#pragma once

#include <QObject>
#include <QPoint>
#include <QWidget>

#include <memory>
#include <optional>

class QSocketNotifier;
class X11Connection;

// What the floating overlays need of an X11 desktop, beyond Qt. Every
// function does nothing (or answers none) when the application does not
// run on X11. Main thread only.
namespace X11OverlaySupport {

// Whether Qt draws on an X server.
bool isX11();
// Marks a created but unmapped top-level window sticky (every workspace),
// skipped by taskbars and pagers, and above others. Qt merges these states
// with its own when it maps the window; window managers drop them when it
// is withdrawn, so this runs before every mapping.
void prepareForMapping(QWidget *window);
// Makes the window a notification (then a utility window, for window
// managers that do not know notifications). Qt writes the type list from
// its window flags whenever they change, so this runs again after each
// change of the flags.
void setNotificationType(QWidget *window);
// Whether a compositing manager owns this screen's selection (without one,
// transparent pixels of a window show black).
bool compositingManagerRunning();

} // namespace X11OverlaySupport

// Follows the focused window and the current workspace of the X desktop
// on a connection of its own, and tells where the focused window is.
class X11DesktopWatcher : public QObject {
    Q_OBJECT
public:
    explicit X11DesktopWatcher(QObject *parent = nullptr);
    ~X11DesktopWatcher() override;

    bool isWatching() const;
    // The centre of the focused window in root coordinates (device pixels);
    // none when no window has the focus or it cannot be read.
    std::optional<QPoint> activeWindowCenter();

signals:
    // _NET_ACTIVE_WINDOW or _NET_CURRENT_DESKTOP changed.
    void desktopChanged();

private:
    void readEvents();

    std::unique_ptr<X11Connection> m_connection;
    QSocketNotifier *m_notifier = nullptr;
    unsigned long m_activeWindowAtom = 0;
    unsigned long m_currentDesktopAtom = 0;
};
