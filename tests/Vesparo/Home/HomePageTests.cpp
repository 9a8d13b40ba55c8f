#include "BuildConfiguration.h"
#include "../MainWindow/WindowTestSupport.h"

#include "Home/HomePage.h"
#include "Home/HomePageModel.h"
#include "Home/HomeUpdateBannerModel.h"
#include "Home/LanguageCardModel.h"
#include "Home/ModelIntegrityCheck.h"
#include "MainWindow/MainWindowState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using UpdatePhase = UpdateStatusSource::Phase;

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
        const bool shown = phase == UpdatePhase::downloading || phase == UpdatePhase::readyToRestart;
        EXPECT_EQ(home->showsUpdateBanner(), shown) << int(phase);
        EXPECT_EQ(HomeUpdateBannerModel::isShown(phase), shown) << int(phase);
    }
}

TEST_F(HomeTest, TheWelcomeBannerStaysDismissedAcrossLaunches)
{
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
    HomePage page(objects(), state, readiness, integrity, [&](HomePageModel &home, const MainWindowObjects &) {
        ++panels;
        handed = &home;
        auto *panel = new QLabel(QStringLiteral("live"));
        panel->setObjectName(QStringLiteral("livePanel"));
        return panel;
    });
    EXPECT_EQ(panels, 1);
    ASSERT_NE(page.findChild<QLabel *>(QStringLiteral("livePanel")), nullptr);
    EXPECT_TRUE(page.livePanel()->isVisibleTo(&page));
    EXPECT_TRUE(page.setupSteps()->isVisibleTo(&page)) << "no model yet";
    EXPECT_FALSE(handed->isReady());

    installModel();
    emit readiness.changed(); // as the installer does when its download ends
    EXPECT_FALSE(page.setupSteps()->isVisibleTo(&page));
    EXPECT_TRUE(handed->isReady());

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
        WindowRig t;
        MainWindowState windowState;
        Readiness rule(*t.permissions, t.settings(), t.installer);
        ModelIntegrityCheck integrity(t.settings());
        t.grant(true, true, true);
        HomePage page(t.objects(), windowState, rule, integrity, {});
        int changes = 0;
        QObject::connect(&rule, &Readiness::changed, [&] { ++changes; });
        ASSERT_TRUE(page.setupSteps()->isVisibleTo(&page));

        t.installModel();
        if (refreshByHand) {
            auto *refresh = page.findChild<QPushButton *>(QStringLiteral("setupRefreshStatus"));
            ASSERT_NE(refresh, nullptr);
            refresh->click();
        } else {
            QElapsedTimer waited;
            waited.start();
            while (changes == 0 && waited.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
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

    settings().setInterfaceLanguage(AppInterfaceLanguage::french);
    EXPECT_NE(card.spokenCaption(), QStringLiteral("Spoken language"));
    EXPECT_EQ(LanguageCardModel::heading(), QStringLiteral("Language"));
}
