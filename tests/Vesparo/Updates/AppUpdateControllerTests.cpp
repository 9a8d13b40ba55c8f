#include "UpdateTestSupport.h"

#include "Shell/NavigationBus.h"
#include "Updates/LinuxUpdateBackend.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Phase = AppUpdateController::Phase;

namespace {

struct FeedCase {
    const char *name;
    QVariant feed;
    QVariant key;
};

} // namespace

TEST(AppUpdateController, WithoutAnHttpsFeedAndAKeyItStaysNotConfiguredAndMakesNoUpdater)
{
    const FeedCase cases[] = {
        {"http feed", QStringLiteral("http://updates.example.test/feed.xml"), QStringLiteral("key")},
        {"upper-case scheme", QStringLiteral("HTTPS://updates.example.test/feed.xml"), QStringLiteral("key")},
        {"no feed", QVariant(), QStringLiteral("key")},
        {"feed of another type", QByteArray("https://updates.example.test/feed.xml"), QStringLiteral("key")},
        {"empty key", QStringLiteral("https://updates.example.test/feed.xml"), QStringLiteral("")},
        {"no key", QStringLiteral("https://updates.example.test/feed.xml"), QVariant()},
        {"key of another type", QStringLiteral("https://updates.example.test/feed.xml"), 42},
    };
    for (const FeedCase &c : cases) {
        ControllerRig rig;
        rig.engine.feed = c.feed;
        rig.engine.key = c.key;
        AppUpdateController &updates = rig.make();
        updates.start();
        EXPECT_EQ(updates.phase(), Phase::notConfigured) << c.name;
        EXPECT_TRUE(updates.statusMessage().isEmpty()) << c.name;
        EXPECT_FALSE(updates.feedConfigured()) << c.name;
        EXPECT_EQ(rig.engine.updatersMade, 0) << c.name;

        updates.checkForUpdates();
        EXPECT_EQ(updates.phase(), Phase::notConfigured) << c.name;
        EXPECT_FALSE(rig.noticeSeen()) << c.name;
    }
}

TEST(AppUpdateController, StartMakesTheUpdaterOnceAndMirrorsItsFlags)
{
    // Never checked before: both options are turned on, then a background check.
    {
        ControllerRig rig;
        AppUpdateController &updates = rig.make();
        updates.start();
        EXPECT_EQ(updates.phase(), Phase::upToDate);
        EXPECT_TRUE(updates.automaticChecksEnabled());
        EXPECT_TRUE(updates.automaticDownloadsEnabled());
        EXPECT_EQ(rig.engine.calls, (QStringList{"profile=0", "start", "checks=1", "downloads=1", "background"}));
        EXPECT_EQ(updates.statusMessage(), QString()) << "a signed release has nothing to say";

        updates.start();
        EXPECT_EQ(rig.engine.updatersMade, 1);
        EXPECT_EQ(rig.engine.calls.count("start"), 1);
    }
    // Checked before: the stored choices stay, and no background check when off.
    {
        ControllerRig rig;
        rig.engine.lastCheckDate = fixedNow().addDays(-2);
        rig.engine.automaticallyChecks = false;
        rig.engine.automaticallyDownloads = true;
        AppUpdateController &updates = rig.make();
        updates.start();
        EXPECT_FALSE(updates.automaticChecksEnabled());
        EXPECT_TRUE(updates.automaticDownloadsEnabled());
        EXPECT_EQ(updates.lastCheck(), rig.engine.lastCheckDate);
        EXPECT_FALSE(rig.engine.calls.contains("background"));
        EXPECT_FALSE(rig.engine.calls.contains("checks=1"));
    }
    // An unsigned copy says it can only check.
    {
        ControllerRig rig;
        rig.engine.signedRelease = false;
        AppUpdateController &updates = rig.make();
        updates.start();
        EXPECT_EQ(updates.phase(), Phase::upToDate);
        EXPECT_EQ(updates.statusMessage(), AppUpdateController::localCopyMessage);
    }
}

TEST(AppUpdateController, AnUpdaterThatCannotStartFailsWithItsErrorAndIsNotRetried)
{
    ControllerRig rig;
    rig.engine.startError = QStringLiteral("The feed's signature could not be read.");
    AppUpdateController &updates = rig.make();
    updates.start();
    EXPECT_EQ(updates.phase(), Phase::failed);
    EXPECT_EQ(updates.statusMessage(), *rig.engine.startError);
    updates.start();
    EXPECT_EQ(rig.engine.calls.count("start"), 1);
}

TEST(AppUpdateController, AFoundUpdateIsAnsweredByItsStageTheSignatureAndTheDownloadOption)
{
    struct Case {
        const char *name;
        bool signedRelease;
        bool automaticDownloads;
        UpdateStage stage;
        bool informationOnly;
        Phase phase;
        QString message;
        QList<UpdateChoice> answers;
        bool waits;
    };
    const QString unchanged = QStringLiteral("(unchanged)");
    const Case cases[] = {
        {"automatic download", true, true, UpdateStage::notDownloaded, false, Phase::downloading, unchanged,
         {UpdateChoice::install}, false},
        {"waits for the user", true, false, UpdateStage::notDownloaded, false, Phase::updateAvailable,
         AppUpdateController::waitingMessage, {}, true},
        {"unsigned copy declines", false, true, UpdateStage::notDownloaded, false, Phase::updateAvailable,
         AppUpdateController::cannotInstallMessage, {UpdateChoice::dismiss}, false},
        {"information only", true, true, UpdateStage::notDownloaded, true, Phase::updateAvailable,
         AppUpdateController::informationalMessage, {UpdateChoice::dismiss}, false},
        {"already downloaded", true, true, UpdateStage::downloaded, false, Phase::readyToRestart,
         AppUpdateController::downloadedMessage, {}, true},
        {"already installing", false, false, UpdateStage::installing, false, Phase::readyToRestart,
         AppUpdateController::downloadedMessage, {}, true},
    };
    for (const Case &c : cases) {
        ControllerRig rig;
        rig.engine.signedRelease = c.signedRelease;
        AppUpdateController &updates = rig.started();
        updates.setAutomaticDownloads(c.automaticDownloads);
        rig.reports().userInitiatedCheckStarted({});
        const QString before = updates.statusMessage();
        ReplyRecord reply;
        rig.reports().updateFound({QStringLiteral("1.5.0"), QStringLiteral("<p>Faster</p>"), c.informationOnly}, c.stage,
                                  reply.reply());
        EXPECT_EQ(updates.phase(), c.phase) << c.name;
        EXPECT_EQ(updates.statusMessage(), c.message == unchanged ? before : c.message) << c.name;
        EXPECT_EQ(reply.answers, c.answers) << c.name;
        EXPECT_EQ(updates.hasPendingChoice(), c.waits) << c.name;
        EXPECT_EQ(updates.availableVersion(), QStringLiteral("1.5.0")) << c.name;
        EXPECT_EQ(updates.releaseNotes(), QStringLiteral("Faster")) << c.name;
        EXPECT_EQ(updates.lastCheck(), fixedNow()) << c.name;
        if (c.phase == Phase::downloading) {
            EXPECT_EQ(updates.downloadProgress(), 0.0) << c.name;
        }
    }
}

TEST(AppUpdateController, AWaitingUpdateDownloadsOnCheckNowOrWhenAutomaticDownloadsTurnOn)
{
    for (const bool throughSwitch : {false, true}) {
        ControllerRig rig;
        AppUpdateController &updates = rig.started();
        updates.setAutomaticDownloads(false);
        ReplyRecord reply;
        rig.reports().updateFound({QStringLiteral("1.5.0"), std::nullopt, false}, UpdateStage::notDownloaded,
                                  reply.reply());
        ASSERT_EQ(updates.phase(), Phase::updateAvailable);
        rig.engine.calls.clear();

        if (throughSwitch)
            updates.setAutomaticDownloads(true);
        else
            updates.checkForUpdates();
        EXPECT_EQ(reply.answers, QList<UpdateChoice>{UpdateChoice::install}) << throughSwitch;
        EXPECT_EQ(updates.phase(), Phase::downloading) << throughSwitch;
        EXPECT_EQ(updates.downloadProgress(), 0.0) << throughSwitch;
        EXPECT_FALSE(updates.hasPendingChoice());
        EXPECT_FALSE(rig.engine.calls.contains("check")) << "no second check";
        EXPECT_EQ(rig.noticeSeen(), !throughSwitch);

        // The reply is spent: asking again starts a real check.
        updates.checkForUpdates();
        EXPECT_EQ(reply.answers.size(), 1);
    }
}

TEST(AppUpdateController, CheckNowStartsAUserCheckAndStoresTheNoticeFlag)
{
    ControllerRig rig;
    AppUpdateController &updates = rig.started();
    updates.checkForUpdates();
    EXPECT_EQ(rig.engine.calls, QStringList{"check"});
    EXPECT_TRUE(rig.noticeSeen());

    rig.reports().userInitiatedCheckStarted([] {});
    EXPECT_EQ(updates.phase(), Phase::checking);
    EXPECT_TRUE(updates.statusMessage().isEmpty());

    // Nothing found: the updater's date, or now when it has none.
    rig.engine.lastCheckDate = fixedNow().addSecs(-30);
    int acknowledged = 0;
    rig.reports().noUpdateFound(QStringLiteral("none"), [&] { ++acknowledged; });
    EXPECT_EQ(updates.phase(), Phase::upToDate);
    EXPECT_EQ(updates.lastCheck(), rig.engine.lastCheckDate);
    EXPECT_EQ(updates.availableVersion(), std::nullopt);
    EXPECT_EQ(acknowledged, 1);

    rig.engine.lastCheckDate.reset();
    rig.reports().noUpdateFound(QString(), [&] { ++acknowledged; });
    EXPECT_EQ(updates.lastCheck(), fixedNow());

    rig.reports().updaterError(QStringLiteral("The feed could not be read."), [&] { ++acknowledged; });
    EXPECT_EQ(updates.phase(), Phase::failed);
    EXPECT_EQ(updates.statusMessage(), QStringLiteral("The feed could not be read."));
    EXPECT_EQ(acknowledged, 3);
}

TEST(AppUpdateController, DownloadProgressIsAFractionOfTheAnnouncedLengthAndNeverLeavesZeroToOne)
{
    ControllerRig rig;
    AppUpdateController &updates = rig.started();
    rig.reports().downloadStarted({});
    EXPECT_EQ(updates.phase(), Phase::downloading);
    rig.reports().dataReceived(400);
    EXPECT_EQ(updates.downloadProgress(), 0.0) << "no length known yet";
    rig.reports().expectedContentLength(1000);
    rig.reports().dataReceived(100);
    EXPECT_DOUBLE_EQ(*updates.downloadProgress(), 0.5);
    rig.reports().dataReceived(1000);
    EXPECT_EQ(updates.downloadProgress(), 1.0);

    // A new download counts from zero again.
    rig.reports().downloadStarted({});
    rig.reports().dataReceived(std::numeric_limits<quint64>::max());
    rig.reports().dataReceived(5);
    EXPECT_EQ(updates.downloadProgress(), 1.0) << "the count saturates instead of wrapping";

    rig.reports().extractionStarted();
    EXPECT_EQ(updates.phase(), Phase::downloading);
    EXPECT_EQ(updates.downloadProgress(), std::nullopt);
    EXPECT_EQ(updates.statusMessage(), AppUpdateController::preparingMessage);

    const std::pair<double, double> fractions[] = {
        {0.25, 0.25}, {1.7, 1.0}, {-0.2, 0.0}, {std::nan(""), 0.0}, {std::numeric_limits<double>::infinity(), 1.0}};
    for (const auto &[given, shown] : fractions) {
        rig.reports().extractionProgress(given);
        EXPECT_EQ(updates.downloadProgress(), shown) << given;
    }
}

TEST(AppUpdateController, RestartInstallsOnlyAWaitingDownloadAndOnlyWhenNothingIsInFlight)
{
    ControllerRig rig;
    AppUpdateController &updates = rig.started();
    bool busy = true;
    updates.setCanInstall([&] { return !busy; });

    updates.restartToUpdate();
    EXPECT_EQ(updates.phase(), Phase::upToDate) << "nothing waits: nothing happens";

    ReplyRecord reply;
    rig.reports().readyToInstallAndRelaunch(reply.reply());
    EXPECT_EQ(updates.phase(), Phase::readyToRestart);
    EXPECT_EQ(updates.downloadProgress(), 1.0);
    EXPECT_EQ(updates.statusMessage(), AppUpdateController::downloadedMessage);

    updates.restartToUpdate();
    EXPECT_EQ(updates.phase(), Phase::readyToRestart);
    EXPECT_EQ(updates.statusMessage(), AppUpdateController::busyMessage);
    EXPECT_TRUE(reply.answers.isEmpty());
    EXPECT_TRUE(updates.hasPendingChoice());

    busy = false;
    updates.restartToUpdate();
    EXPECT_EQ(updates.phase(), Phase::installing);
    EXPECT_EQ(updates.statusMessage(), AppUpdateController::restartingMessage);
    EXPECT_EQ(reply.answers, QList<UpdateChoice>{UpdateChoice::install});
    updates.restartToUpdate();
    EXPECT_EQ(reply.answers.size(), 1) << "a reply is called once";

    // The engine's installing report says whether the guard holds.
    for (const auto &[terminated, guardBusy, message] :
         {std::tuple{false, true, AppUpdateController::busyMessage},
          std::tuple{true, true, AppUpdateController::installingMessage},
          std::tuple{false, false, AppUpdateController::installingMessage}}) {
        busy = guardBusy;
        int retried = 0;
        rig.reports().installing(terminated, [&] { ++retried; });
        EXPECT_EQ(updates.phase(), Phase::installing);
        EXPECT_EQ(updates.statusMessage(), message) << terminated << guardBusy;
        EXPECT_EQ(retried, 0);
    }
}

TEST(AppUpdateController, ADismissalEndsTheSessionWithoutLeavingADeadRestartButton)
{
    struct Case {
        const char *name;
        std::function<void(ControllerRig &, ReplyRecord &)> reach;
        Phase after;
    };
    const Case cases[] = {
        {"checking", [](ControllerRig &rig, ReplyRecord &) { rig.reports().userInitiatedCheckStarted({}); },
         Phase::upToDate},
        {"downloading", [](ControllerRig &rig, ReplyRecord &) { rig.reports().downloadStarted({}); },
         Phase::upToDate},
        {"installing", [](ControllerRig &rig, ReplyRecord &) { rig.reports().installing(true, {}); }, Phase::upToDate},
        {"failed", [](ControllerRig &rig, ReplyRecord &) { rig.reports().updaterError(QStringLiteral("x"), {}); },
         Phase::failed},
        {"ready to restart",
         [](ControllerRig &rig, ReplyRecord &reply) { rig.reports().readyToInstallAndRelaunch(reply.reply()); },
         Phase::updateAvailable},
    };
    for (const Case &c : cases) {
        ControllerRig rig;
        AppUpdateController &updates = rig.started();
        rig.reports().updateFound({QStringLiteral("1.5.0"), std::nullopt, false}, UpdateStage::notDownloaded,
                                  [](UpdateChoice) {});
        ReplyRecord reply;
        c.reach(rig, reply);
        rig.reports().dismissInstallation();
        EXPECT_EQ(updates.phase(), c.after) << c.name;
        EXPECT_EQ(updates.downloadProgress(), std::nullopt) << c.name;
        EXPECT_FALSE(updates.hasPendingChoice()) << c.name;
        EXPECT_TRUE(reply.answers.isEmpty()) << c.name << ": a dropped reply is not called";
    }

    // After a dismissed download the offer stays, and downloading means a new check.
    ControllerRig rig;
    AppUpdateController &updates = rig.started();
    ReplyRecord reply;
    rig.reports().updateFound({QStringLiteral("1.5.0"), std::nullopt, false}, UpdateStage::downloaded, reply.reply());
    rig.reports().dismissInstallation();
    EXPECT_EQ(updates.availableVersion(), QStringLiteral("1.5.0"));
    EXPECT_TRUE(updates.statusMessage().isEmpty());
    updates.restartToUpdate();
    EXPECT_EQ(updates.phase(), Phase::updateAvailable);
    updates.checkForUpdates();
    EXPECT_EQ(rig.engine.calls.last(), QStringLiteral("check"));
    EXPECT_TRUE(reply.answers.isEmpty());
}

TEST(AppUpdateController, ReleaseNotesBecomeOnePlainLine)
{
    const std::pair<const char *, const char *> cases[] = {
        {"<p>Fixes &amp; improvements</p>\n\n<li>Faster</li>", "Fixes & improvements Faster"},
        {"&amp;lt;b&amp;gt; stays", "<b> stays"},
        {"  one\t\ttwo\r\nthree  ", "one two three"},
        {"&quot;kept&quot; &#39;too&#39;", "&quot;kept&quot; &#39;too&#39;"},
        {"<br/><br/>", ""},
    };
    for (const auto &[html, plain] : cases)
        EXPECT_EQ(AppUpdateController::plainText(QString::fromUtf8(html)), QString::fromUtf8(plain)) << html;
}

TEST(AppUpdateController, ReleaseNotesFromTheEngineAreKeptOnlyWhenTheyAreText)
{
    ControllerRig rig;
    AppUpdateController &updates = rig.started();
    rig.reports().releaseNotesDownloaded(QByteArray("<h1>Caf\xc3\xa9</h1>"));
    EXPECT_EQ(updates.releaseNotes(), QStringLiteral("Café"));
    rig.reports().releaseNotesDownloaded(QByteArray("\xff\xfe bad"));
    rig.reports().releaseNotesFailed(QStringLiteral("timed out"));
    EXPECT_EQ(updates.releaseNotes(), QStringLiteral("Café"));
    // An item without a description keeps the notes.
    rig.reports().updateFound({QStringLiteral("1.5.0"), std::nullopt, true}, UpdateStage::notDownloaded,
                              [](UpdateChoice) {});
    EXPECT_EQ(updates.releaseNotes(), QStringLiteral("Café"));
}

TEST(AppUpdateController, VersionsFallBackWhenTheProgramDoesNotSayThem)
{
    const std::tuple<QVariant, QVariant, QString, QString> cases[] = {
        {QStringLiteral("1.4.2"), QStringLiteral("142"), QStringLiteral("1.4.2"), QStringLiteral("142")},
        {QStringLiteral(""), QStringLiteral(""), QStringLiteral("0.0.0"), QString()},
        {QVariant(), QVariant(), QStringLiteral("0.0.0"), QString()},
        {1.5, 7, QStringLiteral("0.0.0"), QString()},
    };
    for (const auto &[shortVersion, build, installed, shownBuild] : cases) {
        ControllerRig rig;
        rig.engine.shortVersion = shortVersion;
        rig.engine.build = build;
        AppUpdateController &updates = rig.make();
        EXPECT_EQ(updates.installedVersion(), installed);
        EXPECT_EQ(updates.buildVersion(), shownBuild);
    }
}

TEST(AppUpdateController, PublishesEachChangeAndAnswersTheEnginesOtherRequests)
{
    ControllerRig rig;
    AppUpdateController &updates = rig.started();
    int changed = 0;
    QList<Phase> phases;
    QObject::connect(&updates, &AppUpdateController::changed, [&] { ++changed; });
    QObject::connect(&updates, &AppUpdateController::phaseChanged, [&](Phase phase) { phases << phase; });
    rig.reports().userInitiatedCheckStarted({});
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(phases, QList<Phase>{Phase::checking});
    rig.reports().expectedContentLength(10);
    EXPECT_EQ(changed, 1) << "no visible change, no signal";

    std::optional<std::pair<bool, bool>> permission;
    rig.reports().permissionRequested([&](bool checks, bool profile) { permission = {checks, profile}; });
    EXPECT_EQ(permission, std::make_pair(true, false));

    int acknowledged = 0;
    rig.reports().installedAndRelaunched(true, [&] { ++acknowledged; });
    EXPECT_EQ(acknowledged, 1);

    int shown = 0;
    QObject listener;
    QObject::connect(&NavigationBus::shared(), &NavigationBus::showUpdates, &listener, [&] { ++shown; });
    rig.reports().bringIntoFocus();
    EXPECT_EQ(shown, 1);

    // The automatic-checks switch reaches the updater and checks when turned on.
    updates.setAutomaticChecks(false);
    EXPECT_FALSE(updates.automaticChecksEnabled());
    EXPECT_FALSE(rig.engine.automaticallyChecks);
    rig.engine.calls.clear();
    updates.setAutomaticChecks(true);
    EXPECT_EQ(rig.engine.calls, (QStringList{"checks=1", "background"}));
}

TEST(AppUpdateController, TheLinuxBuildHasNoFeedAndSaysWhichVersionRuns)
{
    InMemoryPreferencesStore preferences;
    AppUpdateController updates(std::make_unique<LinuxUpdateBackend>(), preferences);
    updates.start();
    EXPECT_EQ(updates.phase(), Phase::notConfigured);
    EXPECT_FALSE(updates.hasUpdater());
    EXPECT_FALSE(updates.isReleaseSigned());
    updates.checkForUpdates();
    EXPECT_EQ(updates.phase(), Phase::notConfigured);
    const QString expected = QCoreApplication::applicationVersion().isEmpty() ? QStringLiteral("0.0.0")
                                                                              : QCoreApplication::applicationVersion();
    EXPECT_EQ(updates.installedVersion(), expected);

    // Without an updater the switches only change what is published.
    updates.setAutomaticChecks(false);
    updates.setAutomaticDownloads(false);
    EXPECT_FALSE(updates.automaticChecksEnabled());
    EXPECT_FALSE(updates.automaticDownloadsEnabled());
}
