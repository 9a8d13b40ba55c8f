#pragma once

#include "Coordinator/DictationTakeMode.h"
#include "Overlays/RecordingHUDState.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

// What the pill is built from.
struct RecordingHUDContent {
    RecordingHUDState state;
    DictationTakeMode sessionMode = DictationTakeMode::dictate;
    QString targetApp;
    std::function<void(const QString &)> onPhrase; // may be empty
    std::function<void()> onCycleTranslator;       // may be empty
};

// The floating window as the HUD controller drives it. Coordinates are
// device-independent pixels with y growing downwards. Main thread only.
class RecordingHUDPanelPort {
public:
    virtual ~RecordingHUDPanelPort() = default;

    // Shows the content in the pill; a content that differs only in level or
    // time repaints what is there.
    virtual void present(const RecordingHUDContent &content) = 0;
    // The size the window needs for the pill (its transparent margin included).
    virtual QSizeF fittingSize() = 0;
    // The work area (without panels and docks) of the active screen: that
    // of the focused window, else the one under the pointer, else the
    // primary; none without a screen.
    virtual std::optional<QRectF> activeScreenArea() const = 0;
    // Places the window; `animated` eases into it over 0.22 s.
    virtual void setFrame(const QRectF &frame, bool animated) = 0;
    // Lets clicks pass through to the windows below, or takes the mouse.
    virtual void setMouseTransparent(bool transparent) = 0;
    // Maps the window if needed and raises it above others without ever
    // taking the focus.
    virtual void raise() = 0;
    virtual void hide() = 0;
    // Called whenever the desktop changes under the window (workspace or
    // focused window switched); the callback runs on the main thread.
    virtual void setDesktopChangedHandler(std::function<void()> handler) = 0;
};
