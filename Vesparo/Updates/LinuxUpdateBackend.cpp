/*
 * Supplies the build's version values and an updater whose checks do nothing. Its start() returns
 * a sentence, which the Updater interface treats as a failure to start; its setters discard their
 * argument and its getters answer false or none.
 */
#include "LinuxUpdateBackend.h"

#include "BuildConfiguration.h"

#include <QCoreApplication>

namespace {

class UnavailableUpdater final : public Updater {
public:
    std::optional<QString> start() override
    {
        return QStringLiteral("Updates are installed through your package manager on this system.");
    }
    bool automaticallyChecks() const override { return false; }
    void setAutomaticallyChecks(bool) override {}
    bool automaticallyDownloads() const override { return false; }
    void setAutomaticallyDownloads(bool) override {}
    void setSendsSystemProfile(bool) override {}
    std::optional<QDateTime> lastCheckDate() const override { return std::nullopt; }
    void checkForUpdates() override {}
    void checkInBackground() override {}
};

} // namespace

QVariant LinuxUpdateBackend::shortVersion() const
{
    return QCoreApplication::applicationVersion();
}

QVariant LinuxUpdateBackend::buildVersion() const
{
    return QStringLiteral(QUILVO_BUILT_IN_BUILD_VERSION);
}

std::unique_ptr<Updater> LinuxUpdateBackend::makeUpdater(UpdateReports &)
{
    // The report receiver is neither stored nor called, so no update session ever begins through
    // this updater.
    return std::make_unique<UnavailableUpdater>();
}
