#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct wl_display;

// A connection of our own to the Wayland compositor, served on a thread of
// its own, so that no wait on the compositor or on another client ever holds
// the GUI thread. It follows the seat's keyboard map (sent to every client
// with a keyboard, focused or not) and, where the compositor offers its
// clipboard-manager protocol (zwlr_data_control_manager_v1: KWin, wlroots
// compositors), the clipboard: the formats of the current selection, reading
// one of them, and offering our own. Every member may be called from any
// thread; none of them waits for the compositor.
class WaylandSeatConnection {
public:
    // One read of the current selection, filled in by the connection's
    // thread. `done` turns true once, after the other fields are final.
    struct Transfer {
        std::atomic<bool> done = false;
        bool ok = false;       // read to its end within the limits
        QByteArray data;
    };

    // None when there is no compositor to connect to.
    static std::unique_ptr<WaylandSeatConnection> open();
    ~WaylandSeatConnection();
    WaylandSeatConnection(const WaylandSeatConnection &) = delete;
    WaylandSeatConnection &operator=(const WaylandSeatConnection &) = delete;

    // The first exchange with the compositor is over (globals, first
    // selection and keyboard map known), or the connection failed.
    bool isReady() const { return m_ready.load(); }
    bool isConnected() const { return m_connected.load(); }
    // The compositor offers its clipboard-manager protocol.
    bool hasDataControl() const { return m_dataControl.load(); }

    // The keyboard map in XKB's text form, as the compositor last sent it.
    std::optional<QByteArray> keymap() const;

    // Moves on with every change of the selection, ours included.
    quint64 selectionSerial() const { return m_selectionSerial.load(); }
    // The formats (MIME types) of the current selection, in offered order.
    QStringList selectionFormats() const;
    // Starts reading the current selection in this format. The transfer
    // ends, not ok, when the owner sends more than `maxBytes` or has not
    // finished within `timeoutMs`.
    std::shared_ptr<Transfer> read(const QString &format, qint64 maxBytes, int timeoutMs);
    // Makes these formats the selection, offered by this connection for as
    // long as no other client replaces them. `confirmed` turns true once the
    // compositor has handled the request and told us the selection it made.
    std::shared_ptr<std::atomic<bool>> offer(const QList<QPair<QString, QByteArray>> &formats);

    // Internal: the protocol listeners' state, on the connection's thread.
    struct State;

private:
    explicit WaylandSeatConnection(wl_display *display);
    void post(std::function<void()> work);
    void run();

    wl_display *m_display;
    int m_wake = -1;
    std::unique_ptr<State> m_state; // the connection thread's alone
    std::atomic<bool> m_stop = false;
    std::atomic<bool> m_ready = false;
    std::atomic<bool> m_connected = true;
    std::atomic<bool> m_dataControl = false;
    std::atomic<quint64> m_selectionSerial = 0;

    mutable std::mutex m_mutex; // guards the fields below
    std::vector<std::function<void()>> m_posted;
    std::optional<QByteArray> m_keymap;
    QStringList m_formats;

    std::thread m_thread;

    friend struct State;
};
