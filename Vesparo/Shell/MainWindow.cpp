#include "MainWindow.h"

#include "MainWindow/SettingsView.h"

MainWindow::MainWindow(const MainWindowObjects &objects, MainWindowPages pages, QWidget *parent)
    : QMainWindow(parent)
{
    // Window managers and the desktop tests know the window by this title;
    // the page's own title shows above the page.
    setWindowTitle(QStringLiteral("Quilvo"));
    setObjectName(QStringLiteral("main"));
    setMinimumSize(minimumContentSize);
    resize(defaultSize);
    m_content = new SettingsView(objects, std::move(pages), this);
    setCentralWidget(m_content);
}
