/*
 * Checks the home page through its models, called directly, and through the built page, whose
 * child widgets are looked up by object name. The fixture takes settings, stores, an installer and
 * an update source from WindowRig and adds window state and one Readiness shared by models and
 * pages. A test changes one of these sources, then reads texts or visibility. Model files are
 * checked off the main thread, so tests that touch them must run the event loop through spinUntil
 * before they compare.
 */
#include "BuildConfiguration.h"
#include "../MainWindow/WindowTestSupport.h"

#include "Home/HomePage.h"
#include "Home/HomePageModel.h"
#include "Home/HomeUpdateBannerModel.h"
#include "Home/LanguageCardModel.h"
#include "Home/ModelIntegrityCheck.h"
#include "MainWindow/MainWindowState.h"
#include "Recognition/ModelLoadRecord.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using UpdatePhase = UpdateStatusSource::Phase;

namespace {

// Runs the event loop until the condition holds or the time is up.
bool spinUntil(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    // The condition is tested before the clock, so one that already holds returns true without
    // running the event loop. The limit is checked only between rounds of at most about 20 ms, so
    // a slow event handler can stretch the wait beyond timeoutMs.
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace

// WindowRig is a base class, so its permissions, settings and installer exist before `readiness`
// is built from them and outlive it. GoogleTest makes a new fixture for each test.
class HomeTest : public ::testing::Test, public WindowRig {
protected:
    MainWindowState state;
    Readiness readiness{*permissions, settings(), installer};

    void SetUp() override { settings().setInterfaceLanguage(AppInterfaceLanguage::english); }
    std::unique_ptr<HomePageModel> model(NoteStore *noteStore)
    {
        return std::make_unique<HomePageModel>(settings(), store, readiness, updates, state, noteStore);
    }
};

TEST_F(HomeTest, TheUpdateBannerShowsOnlyWhileDownloadingOrWaitingForARestart)
{
    const auto home = model(&notes);
    for (const UpdatePhase phase : {UpdatePhase::notConfigured, UpdatePhase::upToDate, UpdatePhase::checking,
                                    UpdatePhase::updateAvailable, UpdatePhase::downloading, UpdatePhase::readyToRestart,
                                    UpdatePhase::installing, UpdatePhase::failed}) {
        updates.set(phase);
        // Of the eight phases only these two are expected to show the banner: checking gives
        // false, downloading gives true. The page's model and the banner's static rule are held to
        // the same answer.
        const bool shown = phase == UpdatePhase::downloading || phase == UpdatePhase::readyToRestart;
        EXPECT_EQ(home->showsUpdateBanner(), shown) << int(phase);
        EXPECT_EQ(HomeUpdateBannerModel::isShown(phase), shown) << int(phase);
    }
}

TEST_F(HomeTest, TheWelcomeBannerStaysDismissedAcrossLaunches)
{
    // Each of the three models here is a temporary that dies at the end of its statement, which
    // acts out a new launch. The dismissal can reach the last one only through what the rig keeps,
    // here the key checked in the store.
    EXPECT_TRUE(model(&notes)->showsWelcomeBanner()) << "a fresh preferences store shows it";
    model(&notes)->dismissWelcomeBanner();
    EXPECT_EQ(store.value(QStringLiteral("hasDismissedWelcomeBanner")), PreferenceValue(true));
    grant(false, false, false);
    EXPECT_FALSE(model(&notes)->showsWelcomeBanner()) << "not even when setup is incomplete again";
}

TEST_F(HomeTest, SavingANoteStoresItAndShowsNotes)
{
    const auto home = model(&notes);
    home->saveNote(QStringLiteral("Call the bank tomorrow"));
    ASSERT_EQ(notes.notes().size(), 1);
    EXPECT_EQ(notes.notes().first().body, QStringLiteral("Call the bank tomorrow"));
    EXPECT_EQ(state.selection(), AppSection::notes);

    home->openUpdates();
    EXPECT_EQ(state.selection(), AppSection::updates);
}

TEST_F(HomeTest, TheFooterShowsTheVersionAndABuildNumberOnlyWhenThereIsOne)
{
    const auto home = model(&notes);
    // The application version is global to the process, so it is kept here and put back below. The
    // checks in between are EXPECTs, which do not return early and so cannot skip the restore.
    const QString running = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(home->versionText(), QStringLiteral("Quilvo 0.3.0"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.4.2"));
    EXPECT_EQ(home->versionText(), QStringLiteral("Quilvo 1.4.2"));
    QCoreApplication::setApplicationVersion(running);

    EXPECT_FALSE(home->buildText().has_value());
    updates.build = QStringLiteral("412");
    EXPECT_EQ(home->buildText(), QStringLiteral("Build 412"));
    // The same page as the Updates page's link: the release-notes setting.
    EXPECT_EQ(HomePageModel::releaseNotesUrl(), QUrl(QStringLiteral(QUILVO_BUILT_IN_RELEASE_NOTES_URL)));
}

TEST_F(HomeTest, TheSetupStepsShowUntilTheSystemIsReadyAndTheLivePanelTakesTheSlot)
{
    int panels = 0;
    HomePageModel *handed = nullptr;
    ModelIntegrityCheck integrity(settings());
    grant(true, true, true);
    // The last argument makes the live panel. The test keeps the model it receives in `handed` to
    // read readiness later, and uses that pointer only while `page` is alive.
    HomePage page(objects(), state, readiness, integrity, [&](HomePageModel &home, const MainWindowObjects &) {
        ++panels;
        handed = &home;
        auto *panel = new QLabel(QStringLiteral("live"));
        panel->setObjectName(QStringLiteral("livePanel"));
        return panel;
    });
    EXPECT_EQ(panels, 1);
    ASSERT_NE(page.findChild<QLabel *>(QStringLiteral("livePanel")), nullptr);
    // The page itself is never shown, so isVisible() would be false for its children.
    // isVisibleTo(&page) tells whether the child would appear if the page did.
    EXPECT_TRUE(page.livePanel()->isVisibleTo(&page));
    EXPECT_TRUE(page.setupSteps()->isVisibleTo(&page)) << "no model yet";
    EXPECT_FALSE(handed->isReady());
    // modelHealth() is empty until the first look at the files has a result. Waiting for it keeps
    // that look from overlapping the installation below, where it could see half the files.
    ASSERT_TRUE(spinUntil([&] { return readiness.modelHealth().has_value(); }));

    installModel();
    emit readiness.changed(); // as the installer does when its download ends
    // The files are looked at again off the main thread.
    spinUntil([&] { return handed->isReady(); });
    EXPECT_FALSE(page.setupSteps()->isVisibleTo(&page));
    EXPECT_TRUE(handed->isReady());

    // With the model still in place, withdrawing one of the three grants is enough to bring the
    // setup steps back.
    grant(true, false, true);
    EXPECT_TRUE(page.setupSteps()->isVisibleTo(&page));
    EXPECT_FALSE(page.updateBanner()->isVisibleTo(&page));
    updates.set(UpdatePhase::downloading);
    EXPECT_TRUE(page.updateBanner()->isVisibleTo(&page));
}

TEST_F(HomeTest, AModelPutInPlaceByHandIsSeenByEveryViewOfReadiness)
{
    // The missing-model hint sends users to put the file there themselves;
    // the installer then says nothing.
    for (const bool refreshByHand : {true, false}) {
        SCOPED_TRACE(refreshByHand ? "Refresh Status" : "the models folder changes");
        // Each round has its own rig, so the second starts without the model the first one
        // installed. Everything built on the rig is declared after it and is therefore destroyed
        // before it.
        WindowRig t;
        MainWindowState windowState;
        Readiness rule(*t.permissions, t.settings(), t.installer);
        ModelIntegrityCheck integrity(t.settings());
        t.grant(true, true, true);
        HomePage page(t.objects(), windowState, rule, integrity, {});
        // The app has looked at the files once already and found no model.
        ASSERT_TRUE(spinUntil([&] { return rule.modelHealth().has_value(); }));
        // Counting starts only once the first look has a result, so that look is not taken for the
        // change the installed model has to cause.
        int changes = 0;
        QObject::connect(&rule, &Readiness::changed, [&] { ++changes; });
        ASSERT_TRUE(page.setupSteps()->isVisibleTo(&page));

        t.installModel();
        // In the second round nothing is clicked: the page can become ready only if the change in
        // the models folder is noticed by itself.
        if (refreshByHand) {
            auto *refresh = page.findChild<QPushButton *>(QStringLiteral("setupRefreshStatus"));
            ASSERT_NE(refresh, nullptr);
            refresh->click();
        }
        // The files are checked off the main thread; with the watcher they
        // land one after the other, and the first change may still see the
        // folder half done.
        spinUntil([&] { return changes > 0 && page.model().isReady(); });
        // The sidebar and the live panel follow the same signal.
        EXPECT_GE(changes, 1);
        EXPECT_FALSE(page.setupSteps()->isVisibleTo(&page));
        EXPECT_TRUE(page.model().isReady());
    }
}

TEST_F(HomeTest, WithoutALivePanelTheCardHoldsAPlaceholder)
{
    ModelIntegrityCheck integrity(settings());
    HomePage page(objects(), state, readiness, integrity, {});
    EXPECT_NE(page.findChild<QWidget *>(QStringLiteral("homeLivePanelPlaceholder")), nullptr);
}

TEST_F(HomeTest, TheBannerSaysWhatTheUpdateIsDoing)
{
    int opened = 0;
    HomeUpdateBannerModel banner(updates, settings(), [&] { ++opened; });
    const QString downloading = QStringLiteral("Downloading the signed update. Dictation will not be interrupted.");
    struct Case {
        const char *name;
        UpdatePhase phase;
        QString message;
        std::optional<QString> version;
        std::optional<double> fraction;
        QString title;
        QString detail;
        // What the progress bar should get, which is not always the source's fraction: 0.25 while
        // downloading stays 0.25, but 1.0 once ready to restart gives no value.
        std::optional<double> progress;
        QString action;
    };
    const Case cases[] = {
        {"downloading", UpdatePhase::downloading, {}, std::nullopt, std::nullopt, QStringLiteral("Downloading"),
         downloading, std::nullopt, QStringLiteral("Updates")},
        {"downloading a version", UpdatePhase::downloading, {}, QStringLiteral("2.1.0"), 0.25,
         QStringLiteral("Downloading"), QStringLiteral("Version 2.1.0 · ") + downloading, 0.25,
         QStringLiteral("Updates")},
        {"ready", UpdatePhase::readyToRestart, {}, QStringLiteral("2.1.0"), 1.0, QStringLiteral("Ready to restart"),
         QStringLiteral("The update is downloaded. Restart Quilvo to install it. Dictation must be finished first."),
         std::nullopt, QStringLiteral("Restart to update")},
        {"restart refused", UpdatePhase::readyToRestart,
         QStringLiteral("Finish dictation and save note changes before restarting to update."), std::nullopt, 1.0,
         QStringLiteral("Ready to restart"),
         QStringLiteral("Finish dictation and save note changes before restarting to update."), std::nullopt,
         QStringLiteral("Restart to update")},
    };
    // The inputs are overwritten for each case, with nullopt too. Otherwise the refused restart
    // would still carry version 2.1.0 from the case before it.
    for (const Case &c : cases) {
        updates.message = c.message;
        updates.version = c.version;
        updates.fraction = c.fraction;
        updates.set(c.phase);
        EXPECT_EQ(banner.title(), c.title) << c.name;
        EXPECT_EQ(banner.detail(), c.detail) << c.name;
        EXPECT_EQ(banner.progress(), c.progress) << c.name;
        EXPECT_EQ(banner.actionTitle(), c.action) << c.name;
    }

    // One action, two outcomes by phase. Reading both counters shows that downloading only calls
    // the open callback and that a restart does not call it as well.
    updates.set(UpdatePhase::downloading);
    banner.runAction();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(updates.restarts, 0);
    updates.set(UpdatePhase::readyToRestart);
    banner.runAction();
    EXPECT_EQ(updates.restarts, 1);
    EXPECT_EQ(opened, 1);
}

TEST_F(HomeTest, TheLanguageCardOffersTheWrittenLanguageOnlyForAutomatic)
{
    LanguageCardModel card(settings());
    const SpeechLanguage automatic = SpeechLanguage::automatic;
    const SpeechLanguage french = SpeechLanguage::french;
    const AutomaticOutputLanguage spoken = AutomaticOutputLanguage::spoken;

    card.chooseSpokenLanguage(automatic);
    EXPECT_TRUE(card.isAutomatic());
    EXPECT_TRUE(card.explanation().startsWith(QStringLiteral("English is the default.")));
    card.chooseWrittenLanguage(spoken);
    EXPECT_EQ(settings().automaticOutputLanguage(), spoken);

    card.chooseSpokenLanguage(french);
    EXPECT_EQ(settings().selectedLanguage(), french);
    EXPECT_FALSE(card.isAutomatic());
    EXPECT_TRUE(card.explanation().startsWith(QStringLiteral("Choose the language you are speaking.")));
    EXPECT_EQ(card.writtenLanguage(), spoken) << "the hidden choice keeps its value";

    // The same card is asked again after the switch, so its caption has to follow the current
    // interface language and cannot be fixed at construction. heading() is static and does not see
    // this card's settings.
    settings().setInterfaceLanguage(AppInterfaceLanguage::french);
    EXPECT_NE(card.spokenCaption(), QStringLiteral("Spoken language"));
    EXPECT_EQ(LanguageCardModel::heading(), QStringLiteral("Language"));
}

TEST_F(HomeTest, ModelFilesThatCannotServeATakeAreNotReadyAndTheCardOffersTheFix)
{
    const QString speech = AppPaths::modelsDirectory() + QLatin1Char('/') + ModelInstaller::starterModelFileName;
    const QString vad = AppPaths::modelsDirectory() + QLatin1Char('/') + ModelManager::vadModelFileName;
    // Replaces the whole file; the QFile closes as the lambda returns, so the bytes are written
    // out before the next recheck. A failed ASSERT in here leaves only the lambda, not the test.
    const auto overwrite = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    const QString damagedSpeech = QStringLiteral(
        "The speech model ggml-small-q5_1.bin could not be loaded; it may be damaged. Download it again");
    const QString damagedVad =
        QStringLiteral("The voice detection model could not be loaded; it may be damaged. Download it again");
    // One way to spoil a complete installation, with what the card must then say and offer. The
    // button differs by cause: a damaged file gets "Download again", a missing one "Download". The
    // last field is how the installer's first status must begin.
    const struct {
        const char *name;
        std::function<void()> damage;
        QString detail;
        QString action;
        QString download;
    } cases[] = {
        {"random bytes for the speech model", [&] { overwrite(speech, QByteArray(2000, 'r')); }, damagedSpeech,
         QStringLiteral("Download again"), QStringLiteral("Downloading ggml-small-q5_1.bin")},
        {"an empty speech model", [&] { overwrite(speech, {}); }, damagedSpeech, QStringLiteral("Download again"),
         QStringLiteral("Downloading ggml-small-q5_1.bin")},
        {"an empty voice detector", [&] { overwrite(vad, {}); }, damagedVad, QStringLiteral("Download again"),
         QStringLiteral("Downloading the voice detector")},
        {"no voice detector", [&] { QFile::remove(vad); },
         QStringLiteral("The voice detection model is missing. Download it again"), QStringLiteral("Download"),
         QStringLiteral("Downloading the voice detector")},
        // Last: the record holds until the file changes.
        {"a speech model of the right kind that did not load",
         [&] { ModelLoadRecord::shared().recordFailure(speech); }, damagedSpeech, QStringLiteral("Download again"),
         QStringLiteral("Downloading ggml-small-q5_1.bin")},
    };
    grant(true, true, true);
    // Nothing answers there: a download only has to start.
    installer.setModelHost(QUrl(QStringLiteral("http://127.0.0.1:9/")));
    ModelIntegrityCheck integrity(settings());
    HomePage page(objects(), state, readiness, integrity, {});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts good files back first, so each round fails for its own damage alone. The wait for a
        // ready state also proves that readiness recovers from the round before.
        installModel();
        readiness.recheck();
        ASSERT_TRUE(spinUntil([&] { return readiness.modelHealth() && readiness.isModelReady(); }));
        EXPECT_FALSE(page.setupSteps()->isVisibleTo(&page));

        c.damage();
        readiness.recheck();
        // The files are checked off the main thread, so the old ready state may hold for a while
        // after recheck(); without this wait the page could be read too early.
        ASSERT_TRUE(spinUntil([&] { return !readiness.isModelReady(); }));
        EXPECT_FALSE(page.model().isReady());
        EXPECT_TRUE(page.setupSteps()->isVisibleTo(&page));
        QStringList details;
        for (const QLabel *label : page.setupSteps()->findChildren<QLabel *>(QStringLiteral("setupStepDetail")))
            details << label->text();
        EXPECT_TRUE(details.contains(c.detail)) << details.join(QStringLiteral(" | ")).toStdString();
        // Keeps the last button that has the expected text and would appear on the page. A hidden
        // button with the right text does not count, and a mismatch leaves an earlier find in
        // place.
        QPushButton *fix = nullptr;
        for (QPushButton *button : page.setupSteps()->findChildren<QPushButton *>(QStringLiteral("setupStepAction")))
            fix = button->text() == c.action && button->isVisibleTo(&page) ? button : fix;
        ASSERT_NE(fix, nullptr);
        QStringList statuses;
        const QMetaObject::Connection seen = QObject::connect(
            &installer, &ModelInstaller::statusTextChanged, [&] { statuses << installer.statusText(); });
        fix->click();
        // The attempt must be over before the next round rewrites the files. The disconnect
        // matters as well: the handler writes to `statuses`, which ends with this round, while the
        // installer lives on.
        ASSERT_TRUE(spinUntil([&] { return !installer.isRunning(); }, 20000));
        QObject::disconnect(seen);
        EXPECT_TRUE(!statuses.isEmpty() && statuses.first().startsWith(c.download))
            << statuses.join(QStringLiteral(" | ")).toStdString();
    }
}
