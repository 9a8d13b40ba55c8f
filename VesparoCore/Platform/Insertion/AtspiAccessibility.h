#pragma once

#include "Platform/InsertionPlatform.h"

#include <QObject>
#include <QString>

#include <optional>

struct _AtspiAccessible;
struct _AtspiEventListener;
struct _AtspiEvent;

// Other applications' elements through AT-SPI 2 (libatspi). Main thread only.
// libatspi's events arrive through the GLib main context, which Qt's GLib
// event loop serves; every call to an application is bounded by
// atspi_set_timeout, so a hung application costs a bounded wait, never a
// freeze. Offsets are converted between AT-SPI's characters (code points) and
// the UTF-16 units the inserter counts in. A password field (the password-text
// role, or an element whose role cannot be read) is never read or written.
class AtspiAccessibility : public QObject {
    Q_OBJECT
public:
    explicit AtspiAccessibility(QObject *parent = nullptr);
    ~AtspiAccessibility() override;

    // Connects to the accessibility bus and follows focus changes from then
    // on. Tried once; false when there is no accessibility bus.
    bool start();
    // The desktop's accessibility switch is on and the registry answers.
    bool enabled();

    // The focused element of the application: the latest focus event's
    // element while it keeps the focus, else a bounded search of its tree.
    AccessibleElementRef focusedElement(qint64 pid);
    bool isSecure(const AccessibleElement &element);
    std::optional<QString> value(const AccessibleElement &element);
    std::optional<TextRange> selection(const AccessibleElement &element);
    std::optional<QRect> bounds(const AccessibleElement &element);
    std::optional<QString> selectedText(const AccessibleElement &element);
    bool isTextLike(const AccessibleElement &element);
    bool replaceText(const AccessibleElement &element, TextRange range, const QString &text);
    void focus(const AccessibleElement &element);

    // The application of the latest focus event (the front one on Wayland).
    std::optional<qint64> focusedApplicationPid() const { return m_focusPid; }
    // The toolkit's name of a running application's accessibility root.
    std::optional<QString> applicationName(qint64 pid);

signals:
    // An element of another application took the focus.
    void focusMovedToApplication(qint64 pid);

private:
    static void onEvent(_AtspiEvent *event, void *self);
    void handleFocus(_AtspiAccessible *source);
    _AtspiAccessible *findApplication(qint64 pid);

    bool m_tried = false;
    bool m_started = false;
    _AtspiEventListener *m_listener = nullptr;
    AccessibleElementRef m_lastFocus;
    std::optional<qint64> m_focusPid;
};
