#pragma once

#include <QObject>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class MainWindow;

// Owns the long-lived objects of the application from start to quit.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    void applicationDidFinishLaunching();

    MainWindow *mainWindow() const { return m_mainWindow.get(); }
    QSystemTrayIcon *statusItem() const { return m_statusItem; }

    void showApp();

private:
    void configureStatusItem();

    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<QMenu> m_statusMenu;
    QSystemTrayIcon *m_statusItem = nullptr;
};
