#include "AppDelegate.h"

#include "MainWindow.h"
#include "UnixSignalWatcher.h"

#include "Platform/JsonFilePreferencesStore.h"
#include "Theme/DesktopColorScheme.h"
#include "Theme/QuilvoBrand.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
    , m_preferences(std::make_unique<JsonFilePreferencesStore>())
    , m_signalWatcher(new UnixSignalWatcher({SIGTERM, SIGINT}, this))
{
    connect(m_signalWatcher, &UnixSignalWatcher::signalReceived, qApp, [] { QApplication::quit(); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
}

AppDelegate::~AppDelegate()
{
    if (m_trayIcon)
        m_trayIcon->hide();
}

void AppDelegate::applicationDidFinishLaunching()
{
    m_mainWindow = std::make_unique<MainWindow>();
    configureTrayIcon();
    showApp();
}

void AppDelegate::applicationWillTerminate()
{
    m_preferences->flush();
}

void AppDelegate::configureTrayIcon()
{
    m_trayMenu = std::make_unique<QMenu>();
    m_trayMenu->addAction(tr("Open Quilvo"), this, &AppDelegate::showApp);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(tr("Quit Quilvo"), qApp, &QApplication::quit);

    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_trayIcon = new QSystemTrayIcon(QuilvoBrand::menuBarImage(DictationStatus::ready()), this);
    // Trays do not tint: the image is redrawn when the desktop changes scheme.
    connect(&DesktopColorScheme::shared(), &DesktopColorScheme::schemeChanged, m_trayIcon,
            [this] { m_trayIcon->setIcon(QuilvoBrand::menuBarImage(DictationStatus::ready())); });
    m_trayIcon->setToolTip(QStringLiteral("Quilvo"));
    m_trayIcon->setContextMenu(m_trayMenu.get());
    m_trayIcon->show();
}

void AppDelegate::showApp()
{
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}
