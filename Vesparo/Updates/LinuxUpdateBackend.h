#pragma once

#include "Updates/UpdateBackend.h"

// The update engine of the Linux build: there is no self-installing updater
// here (programs come from the distribution or from a package the user
// installs), so no feed is configured and the controller stays "not
// configured". The versions are the build's own: the project version and
// the QUILVO_BUILD_VERSION build setting (default empty).
class LinuxUpdateBackend final : public UpdateBackend {
public:
    QVariant feedAddress() const override { return {}; }
    QVariant publicKey() const override { return {}; }
    QVariant shortVersion() const override;
    QVariant buildVersion() const override;
    bool isReleaseSigned() const override { return false; }
    // Never asked for while the feed is not configured; an updater that
    // cannot start, should it be.
    std::unique_ptr<Updater> makeUpdater(UpdateReports &reports) override;
};
