#include "SessionBus.h"
#include "TestConfig.h"
#include "ThemeTestSupport.h"

#include <QApplication>
#include <QStyle>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QWidget>

#include <memory>

namespace {

QColor appWindowColor()
{
    return QGuiApplication::palette().color(QPalette::Window);
}

// The fake portal on a private bus, driven line by line.
class FakePortal {
public:
    FakePortal(const SessionBus &bus, const QStringList &options)
    {
        m_process.start(QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/quilvo-fake-portal"),
                        QStringList{QStringLiteral("--address"), bus.address()} + options, bus.environment(), {},
                        true);
        m_ready = m_process.readLine(10000) == "ready";
    }
    bool isReady() const { return m_ready; }
    bool send(const QByteArray &command)
    {
        m_process.process()->write(command + '\n');
        m_process.process()->waitForBytesWritten(2000);
        return m_process.readLine(5000) == "ok";
    }

private:
    DaemonProcess m_process;
    bool m_ready = false;
};

class PortalTest : public ThemeTest {
protected:
    void SetUp() override
    {
        ThemeTest::SetUp();
        if (!bus.isRunning())
            QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("no private session bus: ") + bus.error());
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("theme-test-client")));
        ASSERT_TRUE(connection->isConnected());
    }
    void TearDown() override
    {
        ThemeTest::TearDown();
        connection.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("theme-test-client"));
    }

    // A desktop following the portal, installed for the whole application.
    DesktopColorScheme &followPortal(ColorScheme platform)
    {
        auto desktop = std::make_unique<DesktopColorScheme>(*connection, themePalette(platform, QColor()));
        DesktopColorScheme *raw = desktop.get();
        DesktopColorScheme::installShared(std::move(desktop));
        return *raw;
    }

    SessionBus bus;
    std::unique_ptr<QDBusConnection> connection;
};

} // namespace

TEST_F(PortalTest, SystemFollowsThePortalAndItsChanges)
{
    FakePortal portal(bus, {QStringLiteral("--scheme"), QStringLiteral("1")});
    ASSERT_TRUE(portal.isReady());
    DesktopColorScheme &desktop = followPortal(ColorScheme::light);
    // Asked without waiting: the answer comes through the event loop.
    ASSERT_TRUE(waitUntil([&] { return desktop.portalScheme() == ColorScheme::dark; }));

    QWidget window;
    ColorThemeBridge::applyAppearance(AppAppearanceMode::system);
    EXPECT_EQ(appWindowColor(), windowColorOf(ColorScheme::dark));
    EXPECT_TRUE(ColorThemeBridge::isDarkActive(settings));

    ASSERT_TRUE(portal.send("set 2"));
    ASSERT_TRUE(waitUntil([&] { return desktop.scheme() == ColorScheme::light; }));
    EXPECT_EQ(appWindowColor(), windowColorOf(ColorScheme::light));
    EXPECT_EQ(window.palette().color(QPalette::Window), windowColorOf(ColorScheme::light));

    // An explicit mode is not moved by the desktop.
    ColorThemeBridge::applyAppearance(AppAppearanceMode::light);
    ASSERT_TRUE(portal.send("set 1"));
    ASSERT_TRUE(waitUntil([&] { return desktop.scheme() == ColorScheme::dark; }));
    EXPECT_EQ(appWindowColor(), windowColorOf(ColorScheme::light));

    // "No preference" hands over to the platform palette (light here);
    // other keys change nothing.
    int changes = 0;
    QObject::connect(&desktop, &DesktopColorScheme::schemeChanged, [&] { ++changes; });
    ASSERT_TRUE(portal.send("other"));
    ASSERT_TRUE(portal.send("set 0"));
    ASSERT_TRUE(waitUntil([&] { return changes == 1; }));
    EXPECT_EQ(desktop.portalScheme(), std::nullopt);
    EXPECT_EQ(desktop.scheme(), ColorScheme::light);
    EXPECT_EQ(changes, 1);
}

TEST_F(PortalTest, WithoutAnAnswerThePlatformPaletteDecides)
{
    // Nobody owns the portal's name.
    EXPECT_EQ(DesktopColorScheme(*connection, themePalette(ColorScheme::dark, QColor())).scheme(), ColorScheme::dark);
    EXPECT_EQ(DesktopColorScheme(*connection, themePalette(ColorScheme::light, QColor())).scheme(), ColorScheme::light);

    // A portal without the setting.
    FakePortal portal(bus, {QStringLiteral("--no-scheme")});
    ASSERT_TRUE(portal.isReady());
    const DesktopColorScheme desktop(*connection, themePalette(ColorScheme::dark, QColor()));
    waitUntil([] { return false; }, 300); // its answer
    EXPECT_EQ(desktop.portalScheme(), std::nullopt);
    EXPECT_EQ(desktop.scheme(), ColorScheme::dark);

    // No bus at all.
    EXPECT_EQ(DesktopColorScheme(QDBusConnection(QStringLiteral("not-connected")),
                                 themePalette(ColorScheme::dark, QColor()))
                  .scheme(),
              ColorScheme::dark);
}

TEST(DesktopColorScheme, PortalValues)
{
    const auto wrapped = [](const QVariant &value) { return QVariant::fromValue(QDBusVariant(value)); };
    EXPECT_EQ(DesktopColorScheme::schemeFromPortalValue(QVariant::fromValue(1u)), ColorScheme::dark);
    EXPECT_EQ(DesktopColorScheme::schemeFromPortalValue(QVariant::fromValue(2u)), ColorScheme::light);
    EXPECT_EQ(DesktopColorScheme::schemeFromPortalValue(wrapped(wrapped(QVariant::fromValue(1u)))), ColorScheme::dark);
    EXPECT_EQ(DesktopColorScheme::schemeFromPortalValue(QVariant::fromValue(0u)), std::nullopt);
    EXPECT_EQ(DesktopColorScheme::schemeFromPortalValue(QVariant::fromValue(3u)), std::nullopt);
    EXPECT_EQ(DesktopColorScheme::schemeFromPortalValue(QVariant(QStringLiteral("dark"))), std::nullopt);
}

TEST_F(ThemeTest, ToggleLeavesSystemForTheOppositeOfWhatIsShown)
{
    struct Case {
        ColorScheme desktop;
        AppAppearanceMode stored;
        AppAppearanceMode expected;
    };
    const Case cases[] = {
        {ColorScheme::dark, AppAppearanceMode::system, AppAppearanceMode::light},
        {ColorScheme::light, AppAppearanceMode::system, AppAppearanceMode::dark},
        {ColorScheme::dark, AppAppearanceMode::dark, AppAppearanceMode::light},
        {ColorScheme::light, AppAppearanceMode::dark, AppAppearanceMode::light},
        {ColorScheme::dark, AppAppearanceMode::light, AppAppearanceMode::dark},
    };
    for (const Case &c : cases) {
        useDesktop(c.desktop);
        settings.setAppearanceMode(c.stored);
        ColorThemeBridge::toggleTheme(settings);
        EXPECT_EQ(settings.appearanceMode().rawValue(), c.expected.rawValue()) << c.stored.rawValue().toStdString();
        EXPECT_EQ(store.value(QStringLiteral("appearanceMode"))->toString(), c.expected.rawValue());
        EXPECT_EQ(appWindowColor(), windowColorOf(ColorThemeBridge::effectiveScheme(c.expected)));
    }
}

TEST_F(ThemeTest, SystemAfterDarkRestoresTheDesktopEverywhere)
{
    QWidget first;
    QWidget second;
    QWidget child(&second);
    first.show();
    second.show();

    ColorThemeBridge::applyAppearance(AppAppearanceMode::dark);
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    for (QWidget *widget : {&first, &second, &child})
        EXPECT_EQ(widget->palette().color(QPalette::Window), windowColorOf(ColorScheme::dark));

    ColorThemeBridge::applyAppearance(AppAppearanceMode::system);
    for (QWidget *widget : {&first, &second, &child})
        EXPECT_EQ(widget->palette().color(QPalette::Window), windowColorOf(ColorScheme::light));
    QWidget later;
    EXPECT_EQ(later.palette().color(QPalette::Window), windowColorOf(ColorScheme::light));
    EXPECT_FALSE(ColorThemeBridge::isDarkActive(settings));
}

TEST_F(ThemeTest, IsDarkActiveFollowsTheModeThenTheDesktop)
{
    useDesktop(ColorScheme::dark);
    EXPECT_TRUE(ColorThemeBridge::isDarkActive(settings)); // system
    settings.setAppearanceMode(AppAppearanceMode::light);
    EXPECT_FALSE(ColorThemeBridge::isDarkActive(settings));
    useDesktop(ColorScheme::light);
    settings.setAppearanceMode(AppAppearanceMode::dark);
    EXPECT_TRUE(ColorThemeBridge::isDarkActive(settings));
}

TEST_F(ThemeTest, ABridgingViewAppliesItsModeInAndOutOfAWindow)
{
    QWidget window;
    auto *loose = new AppearanceBridgingView;
    loose->setMode(AppAppearanceMode::dark);
    EXPECT_EQ(appWindowColor(), windowColorOf(ColorScheme::dark));

    ColorThemeBridge::applyAppearance(AppAppearanceMode::light);
    loose->setParent(&window); // moving into a window applies again
    EXPECT_EQ(window.palette().color(QPalette::Window), windowColorOf(ColorScheme::dark));
}

TEST_F(ThemeTest, TheAccentTintsHighlightsWithoutChangingTheMode)
{
    ColorThemeBridge::applyAppearance(AppAppearanceMode::dark);
    ColorThemeBridge::setAccentTint(QColor(48, 209, 88));
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Highlight), QColor(48, 209, 88));
    EXPECT_EQ(appWindowColor(), windowColorOf(ColorScheme::dark));
    ColorThemeBridge::setAccentTint(QColor(10, 132, 255));
}
