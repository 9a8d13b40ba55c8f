#pragma once

#include "Home/UpdateStatusSource.h"

#include <QObject>

#include <functional>

class AppSettings;

// The Home page's notice of an update being downloaded or waiting for a
// restart, read from the update status on every change. `ready` means the
// phase readyToRestart; every other phase reads as downloading. Main thread.
class HomeUpdateBannerModel : public QObject {
    Q_OBJECT
public:
    HomeUpdateBannerModel(UpdateStatusSource &updates, AppSettings &settings, std::function<void()> onOpenUpdates,
                          QObject *parent = nullptr);

    // Whether the Home page shows the banner in this phase.
    static bool isShown(UpdateStatusSource::Phase phase);

    bool isReady() const;
    QString symbol() const;
    QString title() const;
    QString detail() const;
    // The progress bar's value; none hides the bar.
    std::optional<double> progress() const;
    QString actionTitle() const;
    // Restart when ready, else open the Updates section.
    void runAction();

signals:
    void changed();

private:
    QString text(const char *key) const;

    UpdateStatusSource &m_updates;
    AppSettings &m_settings;
    std::function<void()> m_onOpenUpdates;
};
