/*
 * Checks the texts, badge, buttons and switches of the updates page for given controller states,
 * first on the pane model and then on real widgets. PaneRig puts a model on top of the scripted
 * engine: a test sets the engine state, lets pane() start the controller, sends reports as the
 * engine would and reads the model. The view tests build UpdatesView directly on the settings and
 * the controller and find its widgets by object name. Where a case needs a program without an
 * update feed, the Linux backend takes the place of the fake one.
 */
#include "UpdateTestSupport.h"

#include "Updates/LinuxUpdateBackend.h"
#include "Updates/UpdatesPaneModel.h"
#include "Updates/UpdatesView.h"

#include "Localization/LocalizedStrings.h"
#include "Settings/AppSettings.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

using Phase = AppUpdateController::Phase;
using Tone = UpdatesPaneModel::BadgeTone;

namespace {

// Looks the text up with the language given outright, so the expected words do not depend on any
// settings object.
QString english(const char *key)
{
    return LocalizedStrings::tr(QString::fromLatin1(key), AppInterfaceLanguage::english);
}

// A pane model on the fake engine, in English.
struct PaneRig : ControllerRig {
    // Apart from the controller's preferences in the base class, and declared before settings,
    // which is built on it.
    InMemoryPreferencesStore settingsStore;
    AppSettings settings{settingsStore};
    QList<QUrl> opened;
    std::unique_ptr<UpdatesPaneModel> model;

    PaneRig() { settings.setInterfaceLanguage(AppInterfaceLanguage::english); }
    // Each call builds a new model and destroys the one before, so a reference from an earlier
    // call no longer holds. Later looks at the same model go through the model member.
    UpdatesPaneModel &pane()
    {
        // A controller the test has already made is kept. This lets a test reach a phase first, or
        // put in a controller with another backend.
        if (!controller)
            started();
        // Records the address and reports success, so no browser opens during the tests.
        model = std::make_unique<UpdatesPaneModel>(settings, *controller, [this](const QUrl &url) {
            opened << url;
            return true;
        });
        return *model;
    }
};

} // namespace

TEST(UpdatesPane, EachPhaseShowsItsBadgeSentenceAndButtons)
{
    struct Case {
        const char *name;
        // Runs before the model exists. The model therefore has to take its first values from the
        // controller's present state, not from a change it saw happen.
        std::function<void(PaneRig &)> reach;
        const char *badgeKey;
        Tone tone;
        QString sentence;
        UpdatesPaneModel::Progress progress;
        bool restartShown, restartEnabled, downloadShown, checkEnabled;
    };
    using P = UpdatesPaneModel::Progress;
    const Case cases[] = {
        {"not configured",
         [](PaneRig &rig) {
             // An invalid variant stands for a missing feed. The release stays signed here, so the
             // missing feed alone leads to the package manager texts.
             rig.engine.feed = QVariant();
             rig.make().start();
         },
         "statusPackageManager", Tone::secondary, english("updatesFromPackageManager"), P::none, false, false, false,
         false},
        {"up to date despite a message",
         [](PaneRig &rig) {
             // The unsigned release must not disturb the status of an idle controller, which still
             // reads as up to date.
             rig.engine.signedRelease = false;
             rig.make().start();
         },
         "statusUpToDate", Tone::green, QStringLiteral("Quilvo is up to date."), P::none, false, false, false, true},
        {"checking", [](PaneRig &rig) { rig.started(); rig.reports().userInitiatedCheckStarted({}); },
         "statusChecking", Tone::accent, english("updatesChecking"), P::indeterminate, false, false, false, false},
        {"waiting for the user",
         [](PaneRig &rig) {
             // Switched off first so that the update found next is one the user has to accept,
             // which is why this row expects the download button.
             rig.started().setAutomaticDownloads(false);
             rig.reports().updateFound({QStringLiteral("2.0"), {}, false}, UpdateStage::notDownloaded, [](UpdateChoice) {});
         },
         "statusUpdateAvailable", Tone::orange, AppUpdateController::waitingMessage, P::none, false, false, true, true},
        {"downloading with a length",
         [](PaneRig &rig) {
             rig.started();
             rig.reports().downloadStarted({});
         },
         "statusDownloading", Tone::accent, english("updatesDownloading"), P::bar, false, false, false, false},
        {"extracting",
         [](PaneRig &rig) {
             // Shares its badge with downloading, but has its own sentence and a progress without
             // a measure in place of the bar.
             rig.started();
             rig.reports().extractionStarted();
         },
         "statusDownloading", Tone::accent, AppUpdateController::preparingMessage, P::indeterminate, false, false, false,
         false},
        {"ready to restart",
         [](PaneRig &rig) {
             rig.started();
             rig.reports().readyToInstallAndRelaunch([](UpdateChoice) {});
         },
         "statusReadyToRestart", Tone::orange, AppUpdateController::downloadedMessage, P::none, true, true, false, true},
        {"installing",
         [](PaneRig &rig) {
             // The restart button stays in view but can no longer be pressed, in contrast to the
             // row before, where it is both shown and enabled.
             rig.started();
             rig.reports().installing(true, {});
         },
         "statusInstalling", Tone::accent, AppUpdateController::installingMessage, P::none, true, false, false, false},
        {"failed with the engine's words",
         [](PaneRig &rig) {
             // The engine's sentence is passed on word for word, and the check button is enabled
             // so that the user can try again.
             rig.started();
             rig.reports().updaterError(QStringLiteral("The feed is not signed."), {});
         },
         "statusFailed", Tone::secondary, QStringLiteral("The feed is not signed."), P::none, false, false, false, true},
    };
    for (const Case &c : cases) {
        // A new rig for each row keeps the phase and stored choices of one case out of the next.
        PaneRig rig;
        c.reach(rig);
        UpdatesPaneModel &pane = rig.pane();
        EXPECT_EQ(pane.statusLabel(), english(c.badgeKey)) << c.name;
        EXPECT_EQ(pane.badgeTone(), c.tone) << c.name;
        EXPECT_EQ(pane.statusText(), c.sentence) << c.name;
        EXPECT_EQ(pane.progress(), c.progress) << c.name;
        EXPECT_EQ(pane.showsRestartButton(), c.restartShown) << c.name;
        EXPECT_EQ(pane.restartButtonEnabled(), c.restartEnabled) << c.name;
        EXPECT_EQ(pane.showsDownloadButton(), c.downloadShown) << c.name;
        EXPECT_EQ(pane.checkButtonEnabled(), c.checkEnabled) << c.name;
    }
}

TEST(UpdatesPane, AnUnsignedCopyShowsTheLocalCopyNoteAndCannotDownload)
{
    PaneRig rig;
    // Has to come before pane(), which starts the controller on the engine state as it is then.
    rig.engine.signedRelease = false;
    UpdatesPaneModel &pane = rig.pane();
    EXPECT_TRUE(pane.showsLocalCopyNote());
    rig.reports().updateFound({QStringLiteral("2.0"), {}, false}, UpdateStage::notDownloaded, [](UpdateChoice) {});
    EXPECT_EQ(rig.controller->phase(), Phase::updateAvailable);
    EXPECT_EQ(pane.statusText(), AppUpdateController::cannotInstallMessage);
    // The button stays visible and is disabled, so the page still shows that there is an update
    // while the sentence tells why it cannot be installed.
    EXPECT_TRUE(pane.showsDownloadButton());
    EXPECT_FALSE(pane.downloadButtonEnabled());
    EXPECT_EQ(pane.availableVersionLine(), QStringLiteral("Version 2.0"));

    PaneRig linux;
    // Filled in before pane() is called, so that the rig does not start a controller on the fake
    // backend. The fake engine has no part in this half, and reports() has nothing to return.
    linux.controller =
        std::make_unique<AppUpdateController>(std::make_unique<LinuxUpdateBackend>(), linux.preferences);
    linux.controller->start();
    EXPECT_FALSE(linux.pane().showsLocalCopyNote()) << "no feed, no note";
    EXPECT_EQ(linux.model->availableVersionLine(), std::nullopt);
}

TEST(UpdatesPane, VersionAndLastCheckLines)
{
    PaneRig rig;
    UpdatesPaneModel &pane = rig.pane();
    EXPECT_EQ(pane.installedVersionLine(), QStringLiteral("Quilvo 1.4.2"));
    EXPECT_EQ(pane.buildLine(), QStringLiteral("Build 142"));
    EXPECT_EQ(pane.publisherLine(), english("developerTitle"));
    EXPECT_EQ(pane.lastCheckLine(), std::nullopt);

    // Built in the machine's own time zone and handed over as UTC, as a stored date might be. The
    // line must come back to 09:41 local time, whatever zone the test runs in.
    const QDateTime local(QDate(2025, 3, 5), QTime(9, 41));
    rig.engine.lastCheckDate = local.toUTC();
    // Changing the engine's date sends no signal by itself, so the end of a check is reported
    // after it.
    rig.reports().noUpdateFound(QString(), {});
    // Fixes the order and the month name of the expected date, which would otherwise follow the
    // machine's locale.
    pane.setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(pane.lastCheckLine(), QStringLiteral("Last check: 5 Mar 2025 09:41"));

    PaneRig noBuild;
    noBuild.engine.build = QStringLiteral("");
    EXPECT_EQ(noBuild.pane().buildLine(), std::nullopt);
    EXPECT_EQ(noBuild.model->publisherLine(), english("developerTitle"));
}

TEST(UpdatesPane, SwitchesReleaseNotesLinkAndNoticeFlag)
{
    PaneRig rig;
    UpdatesPaneModel &pane = rig.pane();

    // Automatic checks off greys out the downloads switch but keeps its value.
    pane.setAutomaticChecks(false);
    EXPECT_FALSE(pane.automaticChecksOn());
    EXPECT_FALSE(pane.automaticDownloadsSwitchEnabled());
    EXPECT_TRUE(pane.automaticDownloadsOn());
    pane.setAutomaticDownloads(false);
    EXPECT_FALSE(rig.engine.automaticallyDownloads);

    EXPECT_FALSE(pane.showsReleaseNotes());
    // The notes arrive as HTML bytes and are shown as plain text: the paragraph tags go and the
    // entity becomes an ampersand.
    rig.reports().releaseNotesDownloaded("<p>Faster &amp; calmer</p>");
    EXPECT_TRUE(pane.showsReleaseNotes());
    EXPECT_EQ(pane.releaseNotes(), QStringLiteral("Faster & calmer"));

    EXPECT_TRUE(pane.openReleaseNotesPage());
    ASSERT_EQ(rig.opened.size(), 1);
    // Checks the scheme and leaves the address itself open, so the page can move without breaking
    // the test.
    EXPECT_EQ(rig.opened.first().scheme(), QStringLiteral("https"));

    // Making the model and using its switches does not count as seeing the page; pageShown()
    // stores the flag.
    EXPECT_FALSE(rig.noticeSeen());
    pane.pageShown();
    EXPECT_TRUE(rig.noticeSeen());
}

TEST(UpdatesPane, FollowsTheInterfaceLanguageAndTheController)
{
    PaneRig rig;
    UpdatesPaneModel &pane = rig.pane();
    int changed = 0;
    QObject::connect(&pane, &UpdatesPaneModel::changed, [&] { ++changed; });
    rig.settings.setInterfaceLanguage(AppInterfaceLanguage::german);
    // A lower bound, because one language change may be announced more than once.
    EXPECT_GE(changed, 1);
    EXPECT_EQ(pane.statusLabel(), LocalizedStrings::tr(QStringLiteral("statusUpToDate"), AppInterfaceLanguage::german));
    // Counted from here, so that the language change above does not blur the exact count for a
    // single report.
    const int before = changed;
    rig.reports().userInitiatedCheckStarted({});
    EXPECT_EQ(changed, before + 1);
    rig.settings.setCustomAccentHex(QStringLiteral("#FF2D55"));
    // The report brought the count to before + 1, so anything above that comes from the accent
    // colour.
    EXPECT_GT(changed, before + 1) << "the accent colour redraws the page";
}

TEST(UpdatesPane, TheViewShowsTheModelAndActsThroughIt)
{
    PaneRig rig;
    rig.started().setAutomaticDownloads(false);
    // The view is given the settings and the controller, so the rig's own model is not made in
    // this test.
    UpdatesView view(rig.settings, *rig.controller, [](const QUrl &) { return true; });
    view.resize(900, 1400);
    // A child widget counts as visible only while its parents are shown, so the visibility checks
    // below need this.
    view.show();

    const auto label = [&](const char *name) { return view.findChild<QLabel *>(QString::fromLatin1(name)); };
    const auto button = [&](const char *name) { return view.findChild<QPushButton *>(QString::fromLatin1(name)); };
    // findChild gives null for a name it does not find, so these are checked before the lines
    // below use them.
    ASSERT_TRUE(label("statusBadge") && label("statusSentence") && button("checkForUpdates"));
    EXPECT_EQ(label("statusBadge")->text(), english("statusUpToDate"));
    EXPECT_EQ(label("statusBadge")->property("textKey").toString(), QStringLiteral("statusUpToDate"));
    EXPECT_TRUE(rig.noticeSeen()) << "showing the page stores the flag";

    ReplyRecord reply;
    rig.reports().updateFound({QStringLiteral("2.0"), QStringLiteral("<b>New</b>"), false}, UpdateStage::notDownloaded,
                              reply.reply());
    // Read without running the event loop: the label has to change during the report itself.
    EXPECT_EQ(label("statusBadge")->text(), english("statusUpdateAvailable"));
    EXPECT_TRUE(button("downloadUpdate")->isVisible());
    EXPECT_FALSE(button("restartToUpdate")->isVisible());
    EXPECT_TRUE(view.findChild<QWidget *>(QStringLiteral("releaseNotesCard"))->isVisible());
    EXPECT_EQ(label("releaseNotesText")->text(), QStringLiteral("New"));

    button("downloadUpdate")->click();
    // Comparing the whole list also proves that the reply was given once and not again.
    EXPECT_EQ(reply.answers, QList<UpdateChoice>{UpdateChoice::install});
    // The bar appears on the user's answer, before the engine has reported that a download
    // started.
    EXPECT_TRUE(view.findChild<QProgressBar *>(QStringLiteral("downloadProgress"))->isVisible());
    EXPECT_FALSE(button("checkForUpdates")->isEnabled());

    // The switch starts out on, so one click turns the checks off.
    view.findChild<QCheckBox *>(QStringLiteral("automaticUpdateChecksSwitch"))->click();
    EXPECT_FALSE(rig.controller->automaticChecksEnabled());
    EXPECT_FALSE(view.findChild<QCheckBox *>(QStringLiteral("automaticUpdateDownloadsSwitch"))->isEnabled());

    rig.settings.setInterfaceLanguage(AppInterfaceLanguage::french);
    EXPECT_EQ(label("updatePrivacyTitle")->text(),
              LocalizedStrings::tr(QStringLiteral("updatePrivacyTitle"), AppInterfaceLanguage::french));
    EXPECT_EQ(button("checkForUpdates")->text(),
              LocalizedStrings::tr(QStringLiteral("checkForUpdates"), AppInterfaceLanguage::french));
}

TEST(UpdatesPane, WithoutAFeedThePageSaysUpdatesComeFromThePackageManagerAndOffersNothingThatWouldNotWork)
{
    InMemoryPreferencesStore preferences;
    AppSettings settings(preferences);
    AppUpdateController linux(std::make_unique<LinuxUpdateBackend>(), preferences);
    linux.start();
    UpdatesView view(settings, linux, [](const QUrl &) { return true; });
    view.resize(980, 1400);
    view.show();

    // False for a widget that does not exist as well as for a hidden one, so the page may leave
    // these out or hide them.
    const auto shown = [&](const char *name) {
        QWidget *widget = view.findChild<QWidget *>(QString::fromLatin1(name));
        return widget && widget->isVisible();
    };
    for (const char *name : {"automaticUpdateChecksSwitch", "automaticUpdateDownloadsSwitch", "automaticUpdateChecksDesc",
                             "checkForUpdates", "downloadUpdate", "restartToUpdate"})
        EXPECT_FALSE(shown(name)) << name;
    EXPECT_EQ(view.findChild<QLabel *>("updatesSubtitle")->text(), english("updatesSubtitlePackageManager"));
    EXPECT_EQ(view.findChild<QLabel *>("statusSentence")->text(), english("updatesFromPackageManager"));
    EXPECT_EQ(view.findChild<QLabel *>("updatePrivacyBody")->text(), english("updatePrivacyPackageManager"));
    for (QLabel *label : view.findChildren<QLabel *>()) {
        // Hidden labels may keep texts meant for a program with a feed; what counts is what the
        // user can read.
        if (!label->isVisible())
            continue;
        EXPECT_FALSE(label->text().contains(LocalizedStrings::updateFeedAddress())) << label->objectName().toStdString();
        EXPECT_FALSE(label->text().contains(QStringLiteral("once a day"))) << label->objectName().toStdString();
    }
    EXPECT_TRUE(shown("releaseNotesLink")) << "the release notes stay one click away";
}
