#pragma once

#include "Overlays/MascotMenu.h"

#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

// The mascot's floating window as the controller drives it. Coordinates
// are device-independent pixels with y growing downwards. Main thread only.
class MascotPanelPort {
public:
    virtual ~MascotPanelPort() = default;

    // What the menu's items do.
    virtual void setActions(const MascotMenuActions &actions) = 0;
    // The size the content needs now (the model is read synchronously).
    virtual QSizeF fittingSize() = 0;
    // Called on the main thread whenever fittingSize() changes: after a
    // model change, or later by itself when an animation ends.
    virtual void setFittingSizeChangedHandler(std::function<void()> handler) = 0;
    // The work area (without panels and docks) of the active screen: that
    // of the focused window, else the one under the pointer, else the
    // primary; none without a screen.
    virtual std::optional<QRectF> activeScreenArea() const = 0;
    virtual QRectF frame() const = 0;
    virtual void setFrame(const QRectF &frame) = 0;
    // Maps the window if needed and raises it above others without ever
    // taking the focus.
    virtual void orderFront() = 0;
    // Unmaps the window; a drag in progress ends.
    virtual void orderOut() = 0;
};
