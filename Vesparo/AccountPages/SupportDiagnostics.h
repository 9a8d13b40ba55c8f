#pragma once

#include <QString>

// What goes with every support ticket besides the user's words: the
// application's version, the operating system and the hardware model. Never
// anything from the account session or the environment.
namespace SupportDiagnostics {

// Where the hardware model is read; tests point these at their own files.
struct ModelSources {
    QString vendorPath = QStringLiteral("/sys/class/dmi/id/sys_vendor");
    QString productPath = QStringLiteral("/sys/class/dmi/id/product_name");
    QString deviceTreeModelPath = QStringLiteral("/proc/device-tree/model");
};

// The firmware's vendor and product name, else the device tree's model,
// else "Linux PC". Never fails.
QString machineModel(const ModelSources &sources = {});
// This program's version, "0.0.0" when it has none.
QString installedVersion();
// The operating system's name and version.
QString operatingSystemVersion();

// "Attached automatically: Quilvo <version> · <system> · <model>", empty
// parts left out.
QString diagnosticLine(const QString &appVersion, const QString &osVersion, const QString &model);

} // namespace SupportDiagnostics
