#include "HomeUpdateBannerModel.h"

#include "Localization/LocalizedStrings.h"
#include "Settings/AppSettings.h"

#include <algorithm>
#include <cmath>

HomeUpdateBannerModel::HomeUpdateBannerModel(UpdateStatusSource &updates, AppSettings &settings,
                                             std::function<void()> onOpenUpdates, QObject *parent)
    : QObject(parent), m_updates(updates), m_settings(settings), m_onOpenUpdates(std::move(onOpenUpdates))
{
    connect(&updates, &UpdateStatusSource::changed, this, &HomeUpdateBannerModel::changed);
}

bool HomeUpdateBannerModel::isShown(UpdateStatusSource::Phase phase)
{
    return phase == UpdateStatusSource::Phase::downloading || phase == UpdateStatusSource::Phase::readyToRestart;
}

bool HomeUpdateBannerModel::isReady() const
{
    return m_updates.phase() == UpdateStatusSource::Phase::readyToRestart;
}

QString HomeUpdateBannerModel::text(const char *key) const
{
    return LocalizedStrings::tr(QLatin1String(key), m_settings.interfaceLanguage());
}

QString HomeUpdateBannerModel::symbol() const
{
    return isReady() ? QStringLiteral("arrow.clockwise.circle.fill") : QStringLiteral("arrow.down.circle.fill");
}

QString HomeUpdateBannerModel::title() const
{
    return text(isReady() ? "statusReadyToRestart" : "statusDownloading");
}

QString HomeUpdateBannerModel::detail() const
{
    if (isReady()) {
        const QString message = m_updates.statusMessage();
        return message.isEmpty() ? text("updatesReady") : message;
    }
    if (const std::optional<QString> version = m_updates.availableVersion()) {
        return LocalizedStrings::tr(QStringLiteral("updateAvailableVersion"), m_settings.interfaceLanguage(), {*version})
            + QStringLiteral(" \u00B7 ") + text("updatesDownloading");
    }
    return text("updatesDownloading");
}

std::optional<double> HomeUpdateBannerModel::progress() const
{
    if (m_updates.phase() != UpdateStatusSource::Phase::downloading)
        return std::nullopt;
    const std::optional<double> fraction = m_updates.downloadProgress();
    if (!fraction)
        return std::nullopt;
    // A bar cannot show a value outside its range.
    return std::isfinite(*fraction) ? std::clamp(*fraction, 0.0, 1.0) : 0.0;
}

QString HomeUpdateBannerModel::actionTitle() const
{
    return text(isReady() ? "restartToUpdate" : "updates");
}

void HomeUpdateBannerModel::runAction()
{
    if (isReady())
        m_updates.restartToUpdate();
    else if (m_onOpenUpdates)
        m_onOpenUpdates();
}
