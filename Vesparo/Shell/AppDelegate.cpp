#include "AppDelegate.h"

#include "MainWindow.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {

QIcon trayIcon()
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
{
}

AppDelegate::~AppDelegate()
{
    if (m_statusItem)
        m_statusItem->hide();
}

void AppDelegate::applicationDidFinishLaunching()
{
    m_mainWindow = std::make_unique<MainWindow>();
    configureStatusItem();
    showApp();
}

void AppDelegate::configureStatusItem()
{
    m_statusMenu = std::make_unique<QMenu>();
    m_statusMenu->addAction(tr("Open Quilvo"), this, &AppDelegate::showApp);
    m_statusMenu->addSeparator();
    m_statusMenu->addAction(tr("Quit Quilvo"), qApp, &QApplication::quit);

    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_statusItem = new QSystemTrayIcon(trayIcon(), this);
    m_statusItem->setToolTip(QStringLiteral("Quilvo"));
    m_statusItem->setContextMenu(m_statusMenu.get());
    m_statusItem->show();
}

void AppDelegate::showApp()
{
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}
