#include "WindowTestSupport.h"

#include "MainWindow/MainWindowState.h"
#include "MainWindow/SidebarModel.h"
#include "MainWindow/SidebarView.h"

#include "Localization/LocalizedStrings.h"
#include "Theme/ProudlyCanadianStamp.h"

#include <gtest/gtest.h>

TEST(SidebarInitialsTest, FirstCharactersOfTheFirstTwoPiecesUpperCased)
{
    const std::pair<const char *, const char *> cases[] = {
        {"alpha beta", "AB"},
        {"alpha beta gamma", "AB"},
        {"  alpha   beta  ", "AB"},
        {"alpha", "A"},
        {"élan vital", "ÉV"},
        {"first@example.org", "FE"},
        {"alpha\tbeta", "A"},
        {"alpha\nbeta gamma", "AG"},
        {"", ""},
        {"  @ ", ""},
        // A letter with a combining accent stays whole.
        {"e\u0301mile zola", "E\u0301Z"},
    };
    for (const auto &[name, initials] : cases)
        EXPECT_EQ(SidebarModel::userInitials(QString::fromUtf8(name)), QString::fromUtf8(initials)) << name;
}

class SidebarTest : public ::testing::Test, public WindowRig {
protected:
    MainWindowState state;
    int modelChecks = 0;
    bool modelReady = true;
    Readiness readiness{*permissions, [this] {
                            ++modelChecks;
                            return modelReady;
                        }};
};

TEST_F(SidebarTest, ReadyNeedsTheThreePermissionsAndThenAModel)
{
    struct Case {
        bool microphone, accessibility, inputMonitoring, model;
        bool ready;
        bool modelChecked;
    };
    const Case cases[] = {
        {true, true, true, true, true, true},
        {true, true, true, false, false, true},
        {false, true, true, true, false, false},
        {true, false, true, true, false, false},
        {true, true, false, true, false, false},
    };
    SidebarModel sidebar(settings(), readiness, state, [] { return false; });
    for (const Case &c : cases) {
        grant(c.microphone, c.accessibility, c.inputMonitoring);
        modelReady = c.model;
        modelChecks = 0;
        EXPECT_EQ(sidebar.isReady(), c.ready);
        EXPECT_EQ(modelChecks > 0, c.modelChecked) << "the model is looked at only with every permission granted";
        EXPECT_EQ(sidebar.statusTitle(), c.ready ? QStringLiteral("Ready to dictate") : QStringLiteral("Setup required"));
        EXPECT_EQ(sidebar.statusSymbol(), c.ready ? QStringLiteral("checkmark.circle.fill")
                                                  : QStringLiteral("exclamationmark.circle.fill"));
    }
}

TEST_F(SidebarTest, APermissionChangeAsksTheViewsToEvaluateAgain)
{
    grant(true, true, true);
    SidebarModel sidebar(settings(), readiness, state, [] { return false; });
    int changes = 0;
    QObject::connect(&sidebar, &SidebarModel::changed, [&] { ++changes; });
    grant(true, false, true);
    EXPECT_GE(changes, 1);
    EXPECT_FALSE(sidebar.isReady());
}

TEST_F(SidebarTest, TheProfileCardFollowsTheSignedInUserAndOpensTheAccount)
{
    SidebarModel sidebar(settings(), readiness, state, [] { return false; });
    EXPECT_FALSE(sidebar.profileName().has_value());
    sidebar.setProfileName(QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(sidebar.profileAccessibleName(), QStringLiteral("Profile, Ada Lovelace"));
    sidebar.openProfile();
    EXPECT_EQ(state.selection(), AppSection::account);
    sidebar.setProfileName(std::nullopt);
    EXPECT_FALSE(sidebar.profileName().has_value());
}

TEST_F(SidebarTest, TheBrandNamesTheStampOnlyInItsRegion)
{
    settings().setInterfaceLanguage(AppInterfaceLanguage::english);
    bool canada = false;
    SidebarModel sidebar(settings(), readiness, state, [&] { return canada; });
    EXPECT_EQ(sidebar.brandAccessibleName(), QStringLiteral("quilvo"));
    canada = true;
    EXPECT_EQ(sidebar.brandAccessibleName(), QStringLiteral("quilvo, Proudly Canadian"));
}

TEST_F(SidebarTest, TheStampSpeaksTheInterfaceLanguageChosenLater)
{
    settings().setInterfaceLanguage(AppInterfaceLanguage::english);
    SidebarModel sidebar(settings(), readiness, state, [] { return true; });
    SidebarView view(sidebar, state, {});
    auto *stamp = view.findChild<ProudlyCanadianStamp *>();
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(stamp->primaryText(), QStringLiteral("Proudly Canadian"));
    settings().setInterfaceLanguage(AppInterfaceLanguage::french);
    EXPECT_EQ(stamp->primaryText(), LocalizedStrings::tr(QStringLiteral("proudlyCanadian"), AppInterfaceLanguage::french));
    EXPECT_EQ(stamp->accessibleName(), stamp->primaryText());
}
