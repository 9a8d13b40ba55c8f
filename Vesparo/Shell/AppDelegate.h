#pragma once

#include <QObject>
#include <memory>

class JsonFilePreferencesStore;
class QMenu;
class QSystemTrayIcon;
class MainWindow;
class UnixSignalWatcher;

// Owns the long-lived objects of the application from start to quit. SIGTERM
// and SIGINT quit the application through the event loop, so the same
// shutdown runs for them as for Quit in the tray menu.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();
    // Runs when the application is about to quit (tray menu, SIGTERM,
    // session end): writes what is still pending to disk.
    void applicationWillTerminate();

    MainWindow *mainWindow() const { return m_mainWindow.get(); }
    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }
    JsonFilePreferencesStore &preferences() const { return *m_preferences; }

    void showApp();

private:
    void configureTrayIcon();

    std::unique_ptr<JsonFilePreferencesStore> m_preferences;
    UnixSignalWatcher *m_signalWatcher = nullptr;
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<QMenu> m_trayMenu;
    QSystemTrayIcon *m_trayIcon = nullptr;
};
