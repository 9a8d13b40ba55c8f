#pragma once

#include "Platform/InsertionPlatform.h"

#include <functional>
#include <optional>

class WaylandSeatConnection;

// The clipboard of a Wayland session through the compositor's
// clipboard-manager protocol, which works without the keyboard focus (a
// client's own clipboard requests count only while it has it). Backup of the
// formats another client offers, replacement by plain text, restore, a read
// of the text the clipboard holds now (to check that it holds ours), and a
// count of its changes. Every wait is bounded and serves the caller's event
// loop; what did not arrive in time is left out. Main thread only.
class WaylandClipboard {
public:
    // `connection` must outlive this object; `wait` serves the event loop for
    // the given milliseconds.
    WaylandClipboard(WaylandSeatConnection &connection, std::function<void(int)> wait);

    // The compositor offers the protocol (waits for the connection's first
    // exchange, briefly, the first time).
    bool isAvailable();

    ClipboardBackup backup();
    // Replaces the clipboard with every format of the backup; an empty
    // backup leaves the clipboard as it is.
    void restore(const ClipboardBackup &backup);
    void setText(const QString &text);
    // The text the clipboard holds, as its owner gives it now; none when it
    // holds no text or did not give it in time.
    std::optional<QString> readText();
    quint64 changeCount() const;

private:
    bool waitUntil(const std::function<bool()> &done, int timeoutMs);
    void offer(const QList<QPair<QString, QByteArray>> &formats);

    WaylandSeatConnection &m_connection;
    std::function<void(int)> m_wait;
};
