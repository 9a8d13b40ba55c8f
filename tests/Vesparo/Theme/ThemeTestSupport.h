#pragma once

#include "Platform/InMemoryPreferencesStore.h"
#include "Settings/AppSettings.h"
#include "Theme/ColorThemeBridge.h"
#include "Theme/DesktopColorScheme.h"
#include "Theme/ThemeStyle.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPalette>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

// Runs the event loop until `done()` holds or the time is up; whether it held.
template <typename Predicate>
bool waitUntil(Predicate done, int timeoutMs = 5000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

inline void spinFor(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// Whether two colours differ by at most `tolerance` in every channel.
inline bool closeTo(const QColor &a, const QColor &b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

// The window colour of our palette for a scheme.
inline QColor windowColorOf(ColorScheme scheme)
{
    return themePalette(scheme, QColor(10, 132, 255)).color(QPalette::Window);
}

// Settings in memory, and a desktop that answers `scheme` until the test
// ends; the application's appearance goes back to `system` afterwards.
class ThemeTest : public ::testing::Test {
protected:
    void useDesktop(ColorScheme scheme)
    {
        DesktopColorScheme::installShared(std::make_unique<DesktopColorScheme>(scheme));
    }
    void SetUp() override { useDesktop(ColorScheme::light); }
    void TearDown() override
    {
        useDesktop(ColorScheme::light);
        ColorThemeBridge::applyAppearance(AppAppearanceMode::system);
    }

    InMemoryPreferencesStore store;
    AppSettings settings{store};
};
