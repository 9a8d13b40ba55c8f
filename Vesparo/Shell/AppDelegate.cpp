#include "AppDelegate.h"

#include "MainWindow.h"
#include "UnixSignalWatcher.h"

#include "Platform/JsonFilePreferencesStore.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {

QIcon drawnTrayIcon()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x4F, 0x6B, 0xFF));
    painter.drawRoundedRect(QRectF(8, 4, 48, 56), 24, 24);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(26, 14, 12, 24), 6, 6);
    return QIcon(pixmap);
}

} // namespace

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
    m_trayIcon = new QSystemTrayIcon(drawnTrayIcon(), this);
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
