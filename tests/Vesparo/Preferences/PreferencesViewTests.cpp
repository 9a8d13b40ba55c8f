/*
 * Drives the whole Preferences page through its tabs, buttons and key events and looks at what is
 * shown and stored. The fixture builds the page over in-memory settings and secrets, a loopback
 * server and temporary folders, and shows it, so the first tab has already appeared when a test
 * begins. A tab's body exists only while its tab is selected, and the old one goes through the
 * event loop. Tests therefore settle after a switch before they count or search widgets, and
 * pointers into a body are good only until the next switch.
 */
#include "PreferencesTestSupport.h"

#include "../../VesparoCore/Writing/RewriteTestServer.h"
#include "Home/ModelIntegrityCheck.h"
#include "IsolatedFolders.h"
#include "Platform/InMemorySecretStore.h"
#include "Preferences/AppearancePreferencesView.h"
#include "Preferences/LanguagePreferencesView.h"
#include "Preferences/PreferenceCard.h"
#include "Preferences/PreferencesView.h"
#include "Preferences/ShortcutPreferencesView.h"
#include "Preferences/SoundPreferencesView.h"
#include "Settings/RecognitionSettingsBridge.h"
#include "Localization/LocalizedStrings.h"
#include "TestConfig.h"
#include "Theme/ColorThemeBridge.h"
#include "Stores/AppStyleStore.h"
#include "Writing/RewriteClient.h"
#include "Coordinator/RewriteSession.h"

#include <QAbstractButton>
#include <QDir>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The Preferences page over in-memory and temporary services, shown
// offscreen.
class PreferencesViewTest : public SettingsTest {
protected:
    // The order matters: the client needs the transport, the session needs the client, and the
    // page takes references to the services, so it comes last.
    PreferencesViewTest()
    {
        installer.manager().setBundledModelDirectory(std::nullopt);
        transport = RewriteTransportTesting::loopback(server.port(), 1s);
        client = std::make_unique<RewriteClient>(*transport);
        session = std::make_unique<RewriteSession>(*client, keys);
        styles = std::make_unique<AppStyleStore>(folders.path("app-styles.json"));
        page = std::make_unique<PreferencesView>(PreferencesServices{settings, installer, integrity, *styles, *session,
                                                                     keys, cues});
        page->resize(900, 700);
        // Showing the page makes the Language tab appear, which accounts for the first model file
        // check the tests count.
        page->show();
        settle();
    }

    // Asks whether a card would show if the page did, so cards hidden by a setting are left out
    // even while the page itself is hidden. Call settle() after a tab switch, or the old body's
    // cards may still be found.
    QStringList cardTitles() const
    {
        QStringList titles;
        for (const PreferenceCard *card : page->findChildren<PreferenceCard *>())
            if (card->isVisibleTo(page.get()))
                titles.append(card->titleLabel()->text());
        return titles;
    }

    QStringList segmentTitles() const
    {
        QStringList titles;
        for (const QAbstractButton *button : page->tabButtons())
            titles.append(button->text());
        return titles;
    }

    IsolatedFolders folders;
    RecognitionSettingsBridge selection{settings};
    ModelInstaller installer{selection};
    // Declared before the check whose function counts it up, so it is set to 0 before any call.
    int checks = 0;
    // Every check finishes at once with no findings, so the counter gives the number of checks
    // started.
    ModelIntegrityCheck integrity{settings, [this] {
                                      ++checks;
                                      return QtFuture::makeReadyFuture(QList<ModelIntegrityResult>{});
                                  }};
    RewriteTestServer server;
    std::unique_ptr<RewriteTransport> transport;
    std::unique_ptr<RewriteClient> client;
    InMemorySecretStore secrets;
    RewriteKeyStore keys{secrets};
    std::unique_ptr<RewriteSession> session;
    std::unique_ptr<AppStyleStore> styles;
    // Declared last and so destroyed first, while the services it refers to are still there.
    std::unique_ptr<PreferencesView> page;
};

} // namespace

TEST_F(PreferencesViewTest, OpensOnLanguageAndKeepsTheChosenTabAcrossSections)
{
    EXPECT_EQ(page->selectedTab(), PreferencesTab::language);
    EXPECT_NE(qobject_cast<LanguagePreferencesView *>(page->body()), nullptr);
    EXPECT_EQ(checks, 1) << "the Language tab checks the model file when it appears";
    EXPECT_EQ(segmentTitles(), (QStringList{"Language", "Writing", "Rewrite", "Sound", "Look", "Shortcut"}));

    // Buttons follow the titles above, counted from 0: 3 is Sound and 4 is Look.
    page->tabButtons().at(3)->click();
    settle();
    EXPECT_EQ(page->selectedTab(), PreferencesTab::sound);
    EXPECT_EQ(page->findChildren<PreferencesTabBody *>().size(), 1) << "only the selected tab's body exists";
    // Hiding and showing the page is what happens when another section is opened and left again.
    page->hide();
    page->show();
    settle();
    EXPECT_EQ(page->selectedTab(), PreferencesTab::sound);
    EXPECT_NE(qobject_cast<SoundPreferencesView *>(page->body()), nullptr);

    page->selectTab(PreferencesTab::language);
    settle();
    // One check came from the page's first showing and one from this return. Hiding and showing on
    // the Sound tab added none.
    EXPECT_EQ(checks, 2) << "coming back to the tab checks again";
    page->selectTab(PreferencesTab::appearance);
    settle();
    EXPECT_EQ(cardTitles(), QStringList{"Presentation & Appearance"});
    EXPECT_TRUE(page->tabButtons().at(4)->isChecked());
    EXPECT_FALSE(AppearancePreferencesView::mascotArtwork().isNull()) << "the mascot preview has its picture";
}

TEST_F(PreferencesViewTest, NavigationRequestsOpenTheirTabWhateverWasShown)
{
    using Destination = NavigationBus::Destination;
    struct Case {
        Destination destination;
        // Empty for a destination that does not lead into Preferences.
        std::optional<PreferencesTab> tab;
    };
    const Case cases[] = {
        {Destination::preferences, PreferencesTab::sound},
        {Destination::preferencesAppearance, PreferencesTab::appearance},
        {Destination::home, std::nullopt},
        {Destination::updates, std::nullopt},
    };
    for (const Case &c : cases) {
        // Starts each case from a tab that none of them asks for, so a request that did nothing
        // would be noticed.
        page->selectTab(PreferencesTab::shortcut);
        const auto tab = PreferencesView::tabFor(c.destination);
        EXPECT_EQ(tab, c.tab) << NavigationBus::name(c.destination).toStdString();
        if (tab) {
            page->selectTab(*tab);
            EXPECT_EQ(page->selectedTab(), *tab);
        }
    }
}

TEST_F(PreferencesViewTest, TheInterfaceLanguageRetitlesKeyedCardsButNotTheSegments)
{
    // Taken before the language changes, to compare with afterwards.
    const QStringList segments = segmentTitles();
    page->selectTab(PreferencesTab::writing);
    settle();
    EXPECT_EQ(cardTitles(), QStringList{"Text output"});
    settings.setInterfaceLanguage(AppInterfaceLanguage::french);
    settle();
    EXPECT_EQ(cardTitles(), QStringList{LocalizedStrings::tr(QStringLiteral("textOutput"), AppInterfaceLanguage::french)});
    EXPECT_EQ(segmentTitles(), segments);

    page->selectTab(PreferencesTab::sound);
    settle();
    // The second card has no translation key here and keeps its English title beside the French
    // one.
    EXPECT_EQ(cardTitles(), (QStringList{LocalizedStrings::tr(QStringLiteral("audioCues"), AppInterfaceLanguage::french),
                                         "Background audio"}));
}

TEST_F(PreferencesViewTest, LeavingTheShortcutTabDisarmsTheRecorder)
{
    page->selectTab(PreferencesTab::shortcut);
    settle();
    auto *shortcuts = qobject_cast<ShortcutPreferencesView *>(page->body());
    ASSERT_NE(shortcuts, nullptr);
    shortcuts->model().startRecording();
    // No settling before the next line: the recorder must be off by the time hide() returns, not
    // some events later.
    page->hide();
    EXPECT_FALSE(shortcuts->model().isRecording()) << "another section was shown";
    page->show();
    settle();

    shortcuts->model().startRecording();
    // Switches tabs with the recorder armed. The body is destroyed once the loop has run, so
    // shortcuts must not be used below this.
    page->selectTab(PreferencesTab::rewrite);
    settle();
    EXPECT_EQ(page->findChildren<ShortcutPreferencesView *>().size(), 0);
    // A key typed in the window now is no shortcut.
    const ShortcutConfiguration before = settings.shortcutConfig();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, 45, 0, 0, QStringLiteral("k"));
    // sendEvent() delivers the key before it returns; settling then gives a late change to the
    // shortcut time to show.
    QCoreApplication::sendEvent(page.get(), &press);
    settle();
    EXPECT_EQ(settings.shortcutConfig(), before);
}

TEST_F(PreferencesViewTest, TheRecorderTakesAKeyPressedInTheWindow)
{
    page->selectTab(PreferencesTab::shortcut);
    settle();
    auto *record = page->findChild<QPushButton *>(QStringLiteral("recordShortcut"));
    ASSERT_NE(record, nullptr);
    record->click();
    settle();
    // While recording, the cancel button takes the place of the record button.
    EXPECT_FALSE(record->isVisibleTo(page.get()));
    EXPECT_TRUE(page->findChild<QPushButton *>(QStringLiteral("cancelRecording"))->isVisibleTo(page.get()));

    // K (X11 key code 45) with Ctrl held, as the window system delivers it.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier, 45, 0, 0, QStringLiteral("k"));
    // The key goes to the record button, hidden though it is, and still has to reach the recorder.
    QCoreApplication::sendEvent(record, &press);
    // Waits because the stored shortcut may change only after further events. The title joins the
    // held modifier and the key: Ctrl and K give "Ctrl+K".
    ASSERT_TRUE(waitUntil([this] { return settings.shortcutConfig().shownTitle() == "Ctrl+K"; }));
    EXPECT_EQ(settings.shortcutConfig().triggerType, ShortcutConfiguration::TriggerType::keyPress);
    EXPECT_TRUE(record->isVisibleTo(page.get()));
    auto *current = page->findChild<QLabel *>(QStringLiteral("currentShortcut"));
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text(), "Current: Ctrl+K");
}

TEST_F(PreferencesViewTest, EveryTabsCardsSpanTheColumnInLightAndDark)
{
    // The build directory must be a string literal, since it is joined to the rest when compiled.
    const QString folder = QStringLiteral(QUILVO_TEST_BUILD_DIR "/screenshots/PreferencesView");
    ASSERT_TRUE(QDir().mkpath(folder));
    settings.setListeningPresenceMode(ListeningPresenceMode::both);
    settings.setRewriteEnabled(true);
    for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
        ColorThemeBridge::applyAppearance(mode);
        for (const PreferencesTab &tab : PreferencesTab::allCases()) {
            page->selectTab(tab);
            // Twice the usual time, so the new body is laid out and the old one gone before
            // anything is measured.
            settle(60);
            const QList<PreferenceCard *> cards = page->body()->findChildren<PreferenceCard *>();
            // Without this, a body with no cards would pass, as the loop below would compare
            // nothing.
            ASSERT_FALSE(cards.isEmpty()) << tab.rawValue().toStdString();
            for (const PreferenceCard *card : cards) {
                EXPECT_EQ(card->width(), page->body()->width()) << tab.rawValue().toStdString();
                // The label may sit inside other widgets, so its top is mapped into the card
                // before it is compared with the padding.
                EXPECT_EQ(card->titleLabel()->mapTo(card, QPoint(0, 0)).y(), PreferenceCard::padding) << "title at the top";
            }
            // One picture for each tab and mode, named by the tab's raw value and "-light" or
            // "-dark". They are written for looking at; the test compares them with nothing.
            page->column()->grab().save(folder + QLatin1Char('/') + tab.rawValue() + QLatin1Char('-')
                                        + (mode == AppAppearanceMode::dark ? QStringLiteral("dark")
                                                                           : QStringLiteral("light"))
                                        + QStringLiteral(".png"));
        }
    }
    // The appearance was applied through a static call and not through the fixture's settings, so
    // it would stay dark for later tests in the same process.
    ColorThemeBridge::applyAppearance(AppAppearanceMode::system);
}
