#include "LeftoverProcesses.h"

#include "Common/SharedObjectScope.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Tests never need a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nor a session bus they did not start: without an address, the bus
    // library would start one of its own for any display it finds, and
    // nothing would ever end it.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quilvo-tests-start-their-own-bus");
    ::testing::InitGoogleTest(&argc, argv);
    LeftoverProcesses::install();
    QApplication app(argc, argv);
    SharedObjectScope sharedObjects;
    const int status = RUN_ALL_TESTS();
    return status != 0 ? status : LeftoverProcesses::anyLeft() ? 1 : 0;
}
