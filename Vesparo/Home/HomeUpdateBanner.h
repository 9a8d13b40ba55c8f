#pragma once

#include "MainWindow/WindowWidgets.h"

#include <functional>

class AppSettings;
class HomeUpdateBannerModel;
class QLabel;
class QProgressBar;
class QPushButton;
class SymbolView;
class UpdateStatusSource;

// The Home page's update notice (see HomeUpdateBannerModel), redrawn on
// every change of the update status. Needs the update status and the
// settings; `onOpenUpdates` shows the Updates section.
class HomeUpdateBanner : public TintedPanel {
    Q_OBJECT
public:
    HomeUpdateBanner(UpdateStatusSource &updates, AppSettings &settings, std::function<void()> onOpenUpdates,
                     QWidget *parent = nullptr);

    HomeUpdateBannerModel &model() const { return *m_model; }

private:
    void refresh();

    AppSettings &m_settings;
    HomeUpdateBannerModel *m_model = nullptr;
    SymbolView *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_detail = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_action = nullptr;
};
