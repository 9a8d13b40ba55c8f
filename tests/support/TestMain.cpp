#include "LeftoverProcesses.h"
#include "SessionBus.h"

#include "Common/SharedObjectScope.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Tests never need a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nor a session bus they did not start.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", noSessionBusAddress().toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    LeftoverProcesses::install();
    QApplication app(argc, argv);
    SharedObjectScope sharedObjects;
    const int status = RUN_ALL_TESTS();
    return status != 0 ? status : LeftoverProcesses::anyLeft() ? 1 : 0;
}
