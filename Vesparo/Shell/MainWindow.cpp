#include "MainWindow.h"

#include "MainWindow/SettingsView.h"

#include "Settings/AppSettings.h"
#include "Theme/ColorThemeBridge.h"

#include <QHideEvent>

MainWindow::MainWindow(const MainWindowObjects &objects, MainWindowPages pages, QWidget *parent)
    : QMainWindow(parent), m_objects(objects), m_pages(std::move(pages))
{
    // Window managers and the desktop tests know the window by this title;
    // the page's own title shows above the page.
    setWindowTitle(QStringLiteral("Quilvo"));
    setObjectName(QStringLiteral("main"));
    setMinimumSize(minimumContentSize);
    resize(defaultSize);
    buildContent();
    // The palette's highlight is the accent every standard control draws
    // with (sliders, check boxes, progress bars, selections).
    const auto tint = [this] { ColorThemeBridge::setAccentTint(m_objects.settings.effectiveAccentColor()); };
    connect(&m_objects.settings, &AppSettings::effectiveColorsChanged, this, tint);
    tint();
}

void MainWindow::buildContent()
{
    // The window deletes the content it replaces.
    m_content = new SettingsView(m_objects, m_pages, this);
    setCentralWidget(m_content);
}

void MainWindow::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    // A hide the window system made (minimising) is not a close.
    if (!event->spontaneous())
        buildContent();
}
