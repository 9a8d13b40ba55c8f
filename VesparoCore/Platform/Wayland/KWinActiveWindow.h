#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QDBusMessage;
class QTemporaryFile;

// Which window KWin has active, for a Wayland session on Plasma, where no
// window may ask the compositor which other one has the focus. KWin runs
// scripts on request over D-Bus, and its script interface follows window
// activation: a small script of ours reports every activation, and the
// window active when it starts, to this object over the session bus. Reports
// from anyone but KWin are ignored. Nothing here waits on KWin: the script
// is loaded by asynchronous calls, and until its first report (or without
// KWin) nothing is known. GUI thread only.
class KWinActiveWindow : public QObject {
    Q_OBJECT
public:
    struct Window {
        qint64 pid = 0;
        QString resourceClass; // the Wayland app id or X11 window class
        QString desktopFileName;
        bool operator==(const Window &) const = default;
    };

    explicit KWinActiveWindow(const QDBusConnection &bus, QObject *parent = nullptr);
    ~KWinActiveWindow() override;

    // Loads the script where KWin runs on the bus.
    void start();
    // KWin has reported since the script started and still runs.
    bool isLive() const { return m_live; }
    // The active window as last reported; none when no window is active.
    std::optional<Window> active() const { return m_active; }

    // The object path reports arrive at.
    static QString reportPath();

signals:
    void activated(const std::optional<KWinActiveWindow::Window> &window);

private:
    class Receiver;

    // A report of the script; false when it is none.
    bool report(const QDBusMessage &message);
    void loadScript(const QString &kwinOwner);
    void runScript(int id);
    void unload();

    QDBusConnection m_bus;
    std::unique_ptr<Receiver> m_receiver;
    QString m_pluginName;
    QString m_kwinOwner;
    std::unique_ptr<QTemporaryFile> m_script;
    bool m_loaded = false;
    bool m_live = false;
    std::optional<Window> m_active;
};
