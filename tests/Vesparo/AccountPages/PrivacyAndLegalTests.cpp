// The Privacy page's statements and permissions, and the Legal page.
#include "AccountPages/LegalPage.h"
#include "AccountPages/PrivacyPage.h"
#include "AccountPages/PrivacyPageModel.h"

#include "Integration/PermissionCenter.h"
#include "Integration/RepeatingTimer.h"
#include "Platform/InMemoryPreferencesStore.h"
#include "Platform/PermissionProbes.h"
#include "Settings/AppSettings.h"
#include "Writing/RewriteProvider.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Each answer is a plain field that the test can change while the center is running. Turning on
// accessibility flips its own field, so the next reading reports it as granted. The other two
// permissions change only when a test writes to them.
struct FakeProbes final : PermissionProbes {
    bool microphone = false;
    bool accessibility = false;
    bool inputMonitoring = false;
    bool microphoneAvailable() override { return microphone; }
    bool accessibilityEnabled() override { return accessibility; }
    bool inputMonitoringAvailable() override { return inputMonitoring; }
    void enableAccessibility() override { accessibility = true; }
};

// The callback is dropped, so no tick ever arrives and the center gets no periodic refresh from
// this timer. A permission that changes during a test was therefore picked up through the test's
// own action, such as a click.
struct IdleTimer final : RepeatingTimer {
    void start(std::chrono::milliseconds, std::function<void()>) override { active = true; }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    bool active = false;
};

// A handled event can queue another one, so several passes give such follow-ups a chance to run
// before the checks.
void drain()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

class PrivacyTest : public ::testing::Test {
protected:
    // Builds the center with the three starting answers and returns a reference to it. The fixture
    // keeps the ownership, so a second call would destroy the first center and leave earlier
    // references to it dangling.
    PermissionCenter &center(bool microphone, bool accessibility, bool inputMonitoring)
    {
        auto fake = std::make_unique<FakeProbes>();
        fake->microphone = microphone;
        fake->accessibility = accessibility;
        fake->inputMonitoring = inputMonitoring;
        // The raw pointer has to be taken before the move below, which leaves the unique pointer
        // null. It stays valid for as long as the center keeps its probes.
        probes = fake.get();
        permissions = std::make_unique<PermissionCenter>(std::move(fake), std::make_unique<IdleTimer>());
        return *permissions;
    }

    // The settings are built on this store, so it is declared first and destroyed after them.
    InMemoryPreferencesStore store;
    AppSettings settings{store};
    // Null until center() has run; a test that uses it must build the center first.
    FakeProbes *probes = nullptr;
    std::unique_ptr<PermissionCenter> permissions;
};

TEST_F(PrivacyTest, RewritingNamesTheChosenProviderAndTurningItOffTakesItBack)
{
    // The model is built before the settings change, so the texts below show that it follows later
    // changes and doesn't just read the settings once.
    PrivacyPageModel model(settings, center(true, true, true));
    settings.setRewriteProvider(RewriteProvider::google);
    settings.setRewriteEnabled(true);
    EXPECT_EQ(model.subtitle(),
              "Dictation stays on this computer. Rewrite is on, so transcript text can be sent to Google when you ask "
              "for it.");
    PrivacyPageModel::Statement key = model.statements().at(1);
    EXPECT_EQ(key.symbol, "key");
    EXPECT_EQ(key.title, "Bring your own key");
    EXPECT_TRUE(key.detail.startsWith("Only the transcript text is sent, and only directly from this computer to Google"));
    EXPECT_TRUE(key.detail.endsWith(RewriteProvider(RewriteProvider::google).privacyPolicyURL()));

    // Counting starts after the provider was chosen and rewriting turned on, so only the switch
    // back is counted. At least one signal is required, not exactly one, because a single change
    // may be announced more than once.
    int changes = 0;
    QObject::connect(&model, &PrivacyPageModel::changed, [&] { ++changes; });
    settings.setRewriteEnabled(false);
    EXPECT_GE(changes, 1);
    EXPECT_EQ(model.subtitle(), "Your voice and text stay on this computer.");
    EXPECT_EQ(model.statements().at(1).symbol, "lock");
    EXPECT_EQ(model.statements().size(), 8);
    // The space after Mac keeps longer words such as Machine from matching, and macOS therefore
    // needs its own check.
    for (const PrivacyPageModel::Statement &statement : model.statements())
        EXPECT_FALSE(statement.detail.contains("Mac ") || statement.detail.contains("macOS")) << statement.title.toStdString();
}

TEST_F(PrivacyTest, OnlyMissingPermissionsOfferTheirAction)
{
    // Only the microphone is missing, so the first row should offer an action and the other two
    // should not.
    PermissionCenter &permissionCenter = center(false, true, true);
    PrivacyPage page(settings, permissionCenter);
    const QList<PrivacyPageModel::Permission> rows = page.model().permissions();
    // The rows are read by index below, so a wrong count has to end the test here.
    ASSERT_EQ(rows.size(), 3);
    // A missing permission shows what it is for, here Capture speech, while a granted one shows
    // Allowed in the same place.
    EXPECT_FALSE(rows[0].granted);
    EXPECT_EQ(rows[0].status(), "Capture speech");
    EXPECT_EQ(rows[1].status(), "Allowed");
    EXPECT_EQ(rows[2].detail, "Detect Right Alt system-wide");

    auto *allow = page.findChild<QPushButton *>(QStringLiteral("grant-microphone"));
    ASSERT_NE(allow, nullptr);
    EXPECT_EQ(allow->text(), "Allow");
    // A granted row has no button at all, not even a disabled one, so the lookup by name gives
    // null.
    EXPECT_EQ(page.findChild<QPushButton *>(QStringLiteral("grant-accessibility")), nullptr);
    EXPECT_EQ(page.findChild<QPushButton *>(QStringLiteral("grant-inputMonitoring")), nullptr);

    // Once the system has a microphone, the request shows it as allowed.
    probes->microphone = true;
    allow->click();
    // The click may remove or replace the button through queued events, so they run before the
    // lookup is repeated. The old allow pointer must not be used after this.
    drain();
    EXPECT_TRUE(permissionCenter.microphoneGranted());
    EXPECT_EQ(page.findChild<QPushButton *>(QStringLiteral("grant-microphone")), nullptr);
    // The refresh button stays even when all three permissions are granted.
    EXPECT_NE(page.findChild<QPushButton *>(QStringLiteral("refreshPermissions")), nullptr);
}

class LegalTest : public ::testing::Test {
protected:
    InMemoryPreferencesStore store;
    AppSettings settings{store};
    QList<QUrl> opened;
    // Links end up in the opened list instead of a browser, and true reports success to the page.
    // The lambda captures the fixture, which outlives the pages because they are local to each
    // test.
    LegalPage::Opener open = [this](const QUrl &url) {
        opened.append(url);
        return true;
    };
};

TEST_F(LegalTest, TheNoticesCoverEveryComponentTheProgramsCarry)
{
    // Three notices are read by position below, so a shorter list must stop the test before that.
    const QList<OpenSourceNotice> notices = openSourceNotices();
    ASSERT_GE(notices.size(), 3);
    EXPECT_EQ(notices[0].title, "whisper.cpp (Speech Recognition Engine)");
    EXPECT_TRUE(notices[1].title.contains("JSON for Modern C++"));
    EXPECT_EQ(notices[2].title, "OpenAI Whisper Models");
    // What the build links or ships besides our own code.
    for (const char *component : {"whisper.cpp", "JSON for Modern C++", "Whisper Models", "Qt 6", "QtKeychain",
                                  "SQLite", "Silero VAD", "miniaudio", "stb_vorbis", "libsoxr", "Enchant"}) {
        // Titles carry extra words, as in whisper.cpp (Speech Recognition Engine), so a component
        // is found by a part of its title. The match depends on case.
        const auto notice = std::find_if(notices.begin(), notices.end(), [&](const OpenSourceNotice &each) {
            return each.title.contains(QLatin1String(component));
        });
        // The iterator is dereferenced next, so a component without a notice has to end the test
        // here, with its name in the message.
        ASSERT_NE(notice, notices.end()) << component;
        // More than 100 characters rules out an entry that gives just the name of its license
        // instead of the text.
        EXPECT_GT(notice->licenseText.size(), 100) << component;
        EXPECT_FALSE(notice->copyright.isEmpty()) << component;
    }
    EXPECT_TRUE(notices[0].licenseText.startsWith("MIT License"));
    EXPECT_TRUE(notices[2].licenseText.contains("Copyright (c) 2022 OpenAI"));
}

TEST_F(LegalTest, TheVersionBadgeFallsBackToZeros)
{
    // An empty version gives the zeros, and a real one gets the same v in front: 1.2.3 becomes
    // v1.2.3.
    EXPECT_EQ(LegalPage::versionBadgeText(QString()), "v0.0.0");
    LegalPage page(settings, nullptr, QStringLiteral("1.2.3"), [] { return false; }, open);
    EXPECT_EQ(page.findChild<QLabel *>(QStringLiteral("versionBadge"))->text(), "v1.2.3");
}

TEST_F(LegalTest, TheStampShowsOnlyInItsRegion)
{
    // The callback in the constructor decides the region, so both cases can be tested whatever the
    // machine's own region is.
    LegalPage outside(settings, nullptr, QStringLiteral("1.0"), [] { return false; }, open);
    EXPECT_EQ(outside.findChild<QWidget *>(QStringLiteral("originStamp")), nullptr);
    LegalPage inside(settings, nullptr, QStringLiteral("1.0"), [] { return true; }, open);
    EXPECT_NE(inside.findChild<QWidget *>(QStringLiteral("originStamp")), nullptr);
}

TEST_F(LegalTest, TheInterfaceLanguageChangesTheLinksButNotTheNames)
{
    LegalPage page(settings, nullptr, QStringLiteral("1.0"), [] { return false; }, open);
    // The label is looked up again on each call, because a language change may replace the labels
    // and leave a kept pointer dangling.
    auto linkText = [&](const char *key) {
        return page.findChild<QLabel *>(QStringLiteral("link-") + QLatin1String(key))->text();
    };
    EXPECT_TRUE(linkText("legalTerms").contains("Terms of Service"));
    const QString englishHeading = page.findChild<QLabel *>(QStringLiteral("openSourceHeading"))->text();
    EXPECT_EQ(englishHeading, "Open Source Licenses & Attributions");

    settings.setInterfaceLanguage(AppInterfaceLanguage::french);
    // The page may update its texts through queued events, so these run before the French texts
    // are read.
    drain();
    EXPECT_FALSE(linkText("legalTerms").contains("Terms of Service"));
    EXPECT_NE(page.findChild<QLabel *>(QStringLiteral("openSourceHeading"))->text(), englishHeading);
    EXPECT_NE(page.findChild<QWidget *>(QStringLiteral("aboutCard")), nullptr);
    EXPECT_EQ(page.findChild<QLabel *>(QStringLiteral("versionBadge"))->text(), "v1.0");

    // A link goes to its page through the opener.
    emit page.findChild<QLabel *>(QStringLiteral("link-legalPrivacy"))->linkActivated(QString());
    // The signal was sent with an empty string, so the address can only come from the page's own
    // link entry. The first entry of legalLinks() is the one behind legalPrivacy.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], legalLinks().at(0).url);
}

TEST_F(LegalTest, NoticesOpenOneAtATime)
{
    LegalPage page(settings, nullptr, QStringLiteral("1.0"), [] { return false; }, open);
    page.resize(900, 700);
    // A child widget counts as visible only while its window is shown. Without this line the texts
    // would stay invisible even after a click.
    page.show();
    const QList<QToolButton *> toggles = page.findChildren<QToolButton *>(QStringLiteral("disclosure"));
    const QList<QPlainTextEdit *> texts = page.findChildren<QPlainTextEdit *>(QStringLiteral("licenseText"));
    // Buttons and texts are paired by position below, so both lists must be as long as the list of
    // notices.
    ASSERT_EQ(toggles.size(), openSourceNotices().size());
    ASSERT_EQ(texts.size(), toggles.size());
    for (QPlainTextEdit *text : texts)
        EXPECT_FALSE(text->isVisible());
    // Only the fourth text may open. The loop checks the others too, so a click that opened
    // several would fail.
    toggles[3]->click();
    for (qsizetype i = 0; i < texts.size(); ++i)
        EXPECT_EQ(texts[i]->isVisible(), i == 3) << i;
    // The license is much longer than the box, which keeps a height of 120.
    EXPECT_EQ(texts[3]->height(), 120);
    EXPECT_TRUE(texts[3]->toPlainText().contains("GNU LESSER GENERAL PUBLIC LICENSE"));
}

} // namespace
