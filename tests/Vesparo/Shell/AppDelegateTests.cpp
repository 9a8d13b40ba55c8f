#include "ShellRig.h"

#include "Shell/AppDelegate.h"
#include "Shell/MainWindow.h"
#include "Shell/NavigationBus.h"
#include "Shell/QuitGuard.h"
#include "Shell/StatusIcons.h"
#include "Shell/StatusMenu.h"
#include "Theme/QuilvoBrand.h"

#include "IsolatedFolders.h"
#include "MainWindow/StartupNotices.h"
#include "Persistence/LocalDatabase.h"
#include "Platform/AppPaths.h"
#include "Platform/JsonFilePreferencesStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <csignal>

#include <gtest/gtest.h>

namespace {

std::optional<QString> languageOnDisk()
{
    QFile file(AppPaths::preferencesFile());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto values = JsonFilePreferencesStore::decode(file.readAll());
    if (!values || !values->contains("selectedLanguage"))
        return std::nullopt;
    return values->constFind("selectedLanguage")->toString();
}

QAction *menuItem(QMenu *menu, const QString &name)
{
    for (QAction *action : menu->actions()) {
        if (action->objectName() == name)
            return action;
    }
    return nullptr;
}

// A window of ours that counts the keys it is given.
class KeyCountingWidget : public QWidget {
public:
    int escapes = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape)
            ++escapes;
        QWidget::keyPressEvent(event);
    }
};

void pressEscapeIn(QWidget &widget)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

class AppDelegateTest : public ::testing::Test, public ShellRig {};

} // namespace

// Logout and shutdown end the app with SIGTERM: a setting changed a moment
// before, still waiting for its coalesced write, reaches the disk.
TEST(AppDelegate, SigtermQuitsAndWritesPendingSettings)
{
    IsolatedFolders folders;
    AppDelegate delegate;
    delegate.preferences().setString("selectedLanguage", "fr");
    delegate.preferences().setString("selectedLanguage", "de");
    ASSERT_EQ(languageOnDisk(), QStringLiteral("fr")) << "the second change waits for its write";

    bool quitInTime = true;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [&] {
        quitInTime = false;
        QApplication::quit();
    });
    guard.start(10000);
    ASSERT_EQ(::raise(SIGTERM), 0);
    QApplication::exec();

    EXPECT_TRUE(quitInTime);
    EXPECT_EQ(languageOnDisk(), QStringLiteral("de"));
}

TEST_F(AppDelegateTest, ConstructionBuildsTheSharedObjectsInOrderAndNothingElse)
{
    make();
    EXPECT_EQ(log, (QStringList{"preferences", "dictionaryStore", "historyStore", "noteStore", "appStyleStore",
                                "permissionCenter", "account"}));
    EXPECT_FALSE(d().hasCoordinator());
    EXPECT_EQ(d().trayIcon(), nullptr);
    EXPECT_EQ(d().mainWindow(), nullptr);
    EXPECT_EQ(d().shortcutMonitor(), nullptr);
}

TEST_F(AppDelegateTest, LaunchRunsItsStepsInOrderAndEverySubscriptionStartsFromTheCurrentValue)
{
    make();
    settings().setHistoryRetention(HistoryRetention::week);
    log.clear();
    d().applicationDidFinishLaunching();

    // The main window comes a turn of the event loop after the launch, so the
    // status subscription made the coordinator; the retention prunes once by
    // itself and once more as its subscription starts.
    EXPECT_EQ(log, (QStringList{"appearance:system", "shortcutMonitor", "hud", "history:prune:week",
                                "history:prune:week", "updates:start", "coordinator", "hud:update"}));
    EXPECT_EQ(d().mainWindow(), nullptr);
    EXPECT_EQ(mascot, nullptr) << "the mascot comes a turn of the event loop after the launch";
    settle();
    EXPECT_EQ(log.mid(8), (QStringList{"mascot", "mascot:update"}));

    ASSERT_NE(d().mainWindow(), nullptr);
    EXPECT_TRUE(d().mainWindow()->isVisible());
    ASSERT_NE(d().trayIcon(), nullptr);
    EXPECT_EQ(d().trayIcon()->icon().cacheKey(), QuilvoBrand::trayIconImage(DictationStatus::ready()).cacheKey());
    EXPECT_EQ(d().trayIcon()->contextMenu(), d().statusMenu());
    ASSERT_NE(d().shortcutMonitor(), nullptr);
    EXPECT_TRUE(d().shortcutMonitor()->isRunning());
    EXPECT_FALSE(d().shortcutMonitor()->isEscapeCancelArmed());
    EXPECT_EQ(d().shortcutMonitor()->translateConfiguration(), settings().translateShortcutConfig());
    ASSERT_EQ(hud->updates.size(), 1);
    EXPECT_EQ(hud->updates.first().status, DictationStatus::ready());
    EXPECT_EQ(enginesBuilt, 1);
}

TEST_F(AppDelegateTest, TheCoordinatorIsMadeOnceWhoeverReadsItFirst)
{
    make();
    d().openSettings(); // a window before the launch
    EXPECT_EQ(enginesBuilt, 1);
    DictationCoordinator *first = &coordinator();
    d().applicationDidFinishLaunching();
    settle();
    ASSERT_NE(d().settingsWindow(), nullptr);
    ASSERT_NE(d().mainWindow(), nullptr);
    EXPECT_NE(d().settingsWindow(), d().mainWindow());
    EXPECT_EQ(&coordinator(), first);
    EXPECT_EQ(enginesBuilt, 1);
}

TEST_F(AppDelegateTest, TheTrayIconTheEscapeArmAndTheTipFollowTheStatus)
{
    launch();
    const auto icon = [this] { return d().trayIcon()->icon().cacheKey(); };

    startRecording();
    EXPECT_EQ(icon(), QuilvoBrand::trayIconImage(DictationStatus::recording()).cacheKey());
    EXPECT_TRUE(d().shortcutMonitor()->isEscapeCancelArmed());
    EXPECT_EQ(tip->presented, 1);

    engine->transcriber.hold = true;
    engine->recorder.writeSegment(Audio::tone(1.0));
    engine->clock.advance(1.0);
    coordinator().endDictation();
    settle();
    EXPECT_EQ(icon(), QuilvoBrand::trayIconImage(DictationStatus::transcribing()).cacheKey());
    EXPECT_TRUE(d().shortcutMonitor()->isEscapeCancelArmed());

    finishTake();
    EXPECT_EQ(status(), DictationStatus::completed());
    EXPECT_EQ(icon(), QuilvoBrand::trayIconImage(DictationStatus::ready()).cacheKey());
    EXPECT_FALSE(d().shortcutMonitor()->isEscapeCancelArmed());

    engine->transcriber.failure = [](const QString &) {
        return std::make_exception_ptr(DictationError::transcriptionFailed(QStringLiteral("broken")));
    };
    startTranscribing();
    finishTake();
    EXPECT_TRUE(status().isFailed());
    EXPECT_EQ(icon(), QuilvoBrand::trayIconImage(DictationStatus::ready()).cacheKey());
    EXPECT_EQ(tip->presented, 2);
    EXPECT_GE(hud->updates.size(), 5);
}

TEST_F(AppDelegateTest, TheShortcutMakesOneTakeInEitherActivationMode)
{
    launch();
    settings().setDictationActivationMode(DictationActivationMode::hold);
    pressShortcut(true);
    ASSERT_EQ(status(), DictationStatus::recording());
    EXPECT_TRUE(d().shortcutMonitor()->isEscapeCancelArmed());
    engine->recorder.writeSegment(Audio::tone(1.0));
    engine->clock.advance(1.0);
    pressShortcut(false);
    finishTake();
    EXPECT_EQ(status(), DictationStatus::completed());
    EXPECT_EQ(engine->inserter.inserted, QStringList{"hello world"});

    settings().setDictationActivationMode(DictationActivationMode::toggle);
    engine->clock.advance(1.0);
    pressShortcut(true);
    pressShortcut(false);
    ASSERT_EQ(status(), DictationStatus::recording()) << "a release never ends a toggled take";
    engine->recorder.writeSegment(Audio::tone(1.0));
    engine->clock.advance(1.0);
    pressShortcut(true);
    pressShortcut(false);
    finishTake();
    EXPECT_EQ(status(), DictationStatus::completed());
    EXPECT_EQ(engine->inserter.inserted.size(), 2);
}

TEST_F(AppDelegateTest, EscapeInOurWindowCancelsABusyTakeAndTheWindowNeverSeesIt)
{
    launch();
    KeyCountingWidget window;

    pressEscapeIn(window);
    EXPECT_EQ(window.escapes, 1) << "with nothing to cancel Escape reaches the window";

    startRecording();
    pressEscapeIn(window);
    settle();
    EXPECT_EQ(window.escapes, 1);
    EXPECT_EQ(status(), DictationStatus::ready());

    startTranscribing();
    pressEscapeIn(window);
    settle();
    EXPECT_EQ(window.escapes, 1);
    EXPECT_EQ(status(), DictationStatus::ready());
}

TEST_F(AppDelegateTest, EscapeAnywhereCancelsABusyTake)
{
    launch();
    escapeAnywhere();
    settle();
    EXPECT_EQ(status(), DictationStatus::ready());

    startRecording();
    escapeAnywhere();
    settle();
    EXPECT_EQ(status(), DictationStatus::ready());
    EXPECT_EQ(sessionFoldersLeft(), 0) << "a cancelled take leaves no audio";
}

TEST_F(AppDelegateTest, BecomingActiveRestartsTheMonitorOnlyBetweenTakes)
{
    launch();
    const int startsAtLaunch = keys->starts;
    d().applicationDidBecomeActive();
    EXPECT_EQ(keys->starts, startsAtLaunch + 1) << "between takes the keyboard is read afresh";
}

TEST_F(AppDelegateTest, ARestartAskedForMidTakeWaitsUntilTheTakeEnds)
{
    // A restart forgets the held shortcut: its release would be lost and the
    // take would record until its limit.
    struct Row {
        const char *name;
        std::function<void(ShellRig &)> cause;
    };
    const QList<Row> table{
        {"the app becomes active", [](ShellRig &t) { t.d().applicationDidBecomeActive(); }},
        {"keyboard access is granted",
         [](ShellRig &t) {
             t.probes->inputMonitoring = true;
             t.d().permissionCenter().refresh();
         }},
        {"the session becomes active again", [](ShellRig &t) { t.d().recoverAfterWake(); }},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        ShellRig t;
        t.inputMonitoringGranted = false;
        t.launch();
        t.settings().setDictationActivationMode(DictationActivationMode::hold);
        const int startsBefore = t.keys->starts;

        t.pressShortcut(true);
        ASSERT_EQ(t.status(), DictationStatus::recording());
        row.cause(t);
        settle();
        EXPECT_EQ(t.keys->starts, startsBefore);
        t.engine->recorder.writeSegment(Audio::tone(1.0));
        t.engine->clock.advance(1.0);
        t.pressShortcut(false);
        EXPECT_NE(t.status(), DictationStatus::recording()) << "the release of the held shortcut ends the take";
        t.finishTake();
        ASSERT_EQ(t.status(), DictationStatus::completed());
        settle();
        EXPECT_EQ(t.keys->starts, startsBefore + 1) << "the restart comes once the take has ended";
    }
}

TEST_F(AppDelegateTest, ShortcutChangesTakeEffectWithoutRestartingTheMonitor)
{
    launch();
    const int startsAtLaunch = keys->starts;
    QMenu *menuBefore = d().statusMenu();
    settings().setShortcutConfig(ShortcutConfiguration::bothOption());
    EXPECT_EQ(d().shortcutMonitor()->configuration(), ShortcutConfiguration::bothOption());
    EXPECT_NE(d().statusMenu(), menuBefore) << "the menu is rebuilt after the monitor took the shortcut";

    settings().setTranslateShortcutConfig(ShortcutConfiguration::rightOptionShift());
    EXPECT_EQ(d().shortcutMonitor()->translateConfiguration(), ShortcutConfiguration::rightOptionShift());
    EXPECT_EQ(keys->starts, startsAtLaunch);
    EXPECT_TRUE(d().shortcutMonitor()->isRunning());
}

TEST_F(AppDelegateTest, TheMenuIsRebuiltWithTheSettingsAndTheAccountAsTheyAreAfterAChange)
{
    launch();
    QMenu *menu = d().statusMenu();
    QAction *spoken = menuItem(menu, StatusMenu::spokenLanguageName);
    ASSERT_NE(spoken, nullptr);
    QAction *german = nullptr;
    for (QAction *item : spoken->menu()->actions()) {
        if (item->data().toString() == SpeechLanguage(SpeechLanguage::german).rawValue())
            german = item;
    }
    ASSERT_NE(german, nullptr);
    german->trigger();
    EXPECT_EQ(settings().selectedLanguage(), SpeechLanguage::german);
    ASSERT_NE(d().statusMenu(), menu);
    QAction *rebuilt = menuItem(d().statusMenu(), StatusMenu::spokenLanguageName);
    EXPECT_TRUE(rebuilt->text().endsWith(SpeechLanguage(SpeechLanguage::german).displayName()));
    int checked = 0;
    for (QAction *item : rebuilt->menu()->actions()) {
        if (item->isChecked()) {
            ++checked;
            EXPECT_EQ(item->data().toString(), SpeechLanguage(SpeechLanguage::german).rawValue());
        }
    }
    EXPECT_EQ(checked, 1);
    settle(); // the old menu goes on a later turn

    account->signIn(QStringLiteral("ana@example.org"));
    EXPECT_EQ(menuItem(d().statusMenu(), StatusMenu::accountName)->text(), QStringLiteral("Account: ana@example.org"));
}

TEST_F(AppDelegateTest, QuitFromTheMenuGoesThroughTheGuard)
{
    launch();
    startRecording();
    menuItem(d().statusMenu(), StatusMenu::quitName)->trigger();
    EXPECT_EQ(quits, 0);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().first, QuitGuard::busyMessage);
    EXPECT_EQ(status(), DictationStatus::recording()) << "the take goes on";

    coordinator().cancelRecording();
    settle();
    menuItem(d().statusMenu(), StatusMenu::quitName)->trigger();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(AppDelegateTest, UpdatesInstallOnlyWithoutATakeOrUnsavedNotes)
{
    launch();
    ASSERT_TRUE(updates->canInstall);
    EXPECT_TRUE(updates->canInstall());
    startRecording();
    EXPECT_FALSE(updates->canInstall());
    coordinator().cancelRecording();
    settle();
    notes->pending = true;
    EXPECT_FALSE(updates->canInstall());
}

TEST_F(AppDelegateTest, AnAcceptedCallbackUrlOpensTheAccountPage)
{
    launch();
    d().mainWindow()->hide();
    SignalCount accountShown(&NavigationBus::shared(), &NavigationBus::showAccount);
    account->accepts = [](const QString &address) { return address.startsWith(QLatin1String("quilvo://auth")); };

    d().openUrls({QStringLiteral("https://example.org/"), QStringLiteral("quilvo://other"),
                  QStringLiteral("quilvo://auth/callback?state=s1"), QStringLiteral("quilvo://auth/callback?state=s2")});
    EXPECT_EQ(account->offered,
              (QStringList{QStringLiteral("quilvo://other"), QStringLiteral("quilvo://auth/callback?state=s1")}));
    EXPECT_EQ(accountShown.count(), 1);
    EXPECT_TRUE(d().mainWindow()->isVisible());

    account->accepts = [](const QString &) { return false; };
    d().mainWindow()->hide();
    d().openUrls({QStringLiteral("quilvo://auth/callback?state=old")});
    EXPECT_EQ(accountShown.count(), 1);
    EXPECT_FALSE(d().mainWindow()->isVisible());
}

TEST_F(AppDelegateTest, WithoutKeyboardAccessTheShellAsksOnceAndRestartsTheMonitorWhenGranted)
{
    accessibilityGranted = false;
    inputMonitoringGranted = false;
    QElapsedTimer sinceLaunch;
    sinceLaunch.start();
    launch();
    const int startsAtLaunch = keys->starts;
    // Asked a moment after the start, not during it (a slow start may pass that moment).
    if (sinceLaunch.elapsed() < 1000) {
        EXPECT_TRUE(guidance.isEmpty());
    }
    waitFor([this] { return !guidance.isEmpty(); }, 3000);
    EXPECT_GE(sinceLaunch.elapsed(), 1200);
    EXPECT_EQ(guidance, QList<PermissionCenter::Permission>{PermissionCenter::Permission::inputMonitoring});
    EXPECT_EQ(keys->starts, startsAtLaunch);

    probes->accessibility = true;
    d().permissionCenter().refresh();
    EXPECT_EQ(keys->starts, startsAtLaunch + 1);
    d().permissionCenter().refresh();
    EXPECT_EQ(keys->starts, startsAtLaunch + 1) << "only a change restarts it";
}

TEST_F(AppDelegateTest, AGrantedPermissionAtLaunchCausesNoRestart)
{
    launch();
    const int startsAtLaunch = keys->starts;
    waitFor([] { return false; }, 1300);
    EXPECT_TRUE(guidance.isEmpty());
    EXPECT_EQ(keys->starts, startsAtLaunch);
}

TEST_F(AppDelegateTest, ShutdownStopsEverythingOnceAndKeepsATakeInProgress)
{
    launch();
    startRecording();
    KeyCountingWidget window;
    d().applicationWillTerminate();
    settle();

    EXPECT_FALSE(d().shortcutMonitor()->isRunning());
    EXPECT_EQ(engine->transcriber.shutdowns, 1);
    EXPECT_FALSE(engine->recorder.recording);
    EXPECT_EQ(sessionFoldersLeft(), 1) << "the take stays a pending recording";
    pressEscapeIn(window);
    EXPECT_EQ(window.escapes, 1) << "the Escape monitors are gone";

    d().applicationWillTerminate();
    EXPECT_EQ(engine->transcriber.shutdowns, 1);
}

TEST_F(AppDelegateTest, HudCallbacksReachTheCoordinatorAndTheSettings)
{
    launch();
    ASSERT_TRUE(hud->onCycleTranslator);
    const SpeechLanguage before = settings().translatorOutputLanguage();
    hud->onCycleTranslator();
    EXPECT_NE(settings().translatorOutputLanguage(), before);
    ASSERT_TRUE(hud->onPhrase);
    hud->onPhrase(QStringLiteral("Make it shorter"));
    EXPECT_EQ(coordinator().prefilledPhrase(), QStringLiteral("Make it shorter"));
}

TEST_F(AppDelegateTest, TheMenuTogglesDictationInBothActivationModes)
{
    launch();
    for (const DictationActivationMode mode : {DictationActivationMode::hold, DictationActivationMode::toggle}) {
        settings().setDictationActivationMode(mode);
        menuItem(d().statusMenu(), StatusMenu::dictationName)->trigger();
        settle();
        EXPECT_EQ(status(), DictationStatus::recording()) << mode.rawValue().toStdString();
        engine->recorder.writeSegment(Audio::tone(1.0));
        engine->clock.advance(1.0);
        menuItem(d().statusMenu(), StatusMenu::dictationName)->trigger();
        finishTake();
        EXPECT_EQ(status(), DictationStatus::completed()) << mode.rawValue().toStdString();
        engine->clock.advance(1.0);
    }
}

// A start that finds the preferences and the database damaged sets both
// aside, says in the window what was kept where until the user dismisses
// it, and the stores opened after the check work on the new database. A
// damaged file set aside later in the run (by a store that opens again once
// a full disk has room) is said there too.
TEST_F(AppDelegateTest, TheStartSaysWhatItDidWithDamagedFiles)
{
    ASSERT_TRUE(AppPaths::ensurePrivateDirectory(AppPaths::configDirectory()));
    {
        QFile broken(AppPaths::preferencesFile());
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("{\"selectedLanguage\": ");
    }
    ASSERT_TRUE(AppPaths::ensurePrivateDirectory(QFileInfo(LocalDatabase::defaultURL()).absolutePath()));
    {
        QFile garbage(LocalDatabase::defaultURL());
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(8192, 'g'));
    }
    AppDelegate::Services real = services();
    real.preferences = [] { return std::make_unique<JsonFilePreferencesStore>(); };
    real.checkDatabase = AppDelegate::systemServices().checkDatabase;
    delegate = std::make_unique<AppDelegate>(real);
    launch();

    const QStringList notices = d().startupNotices().notices();
    ASSERT_EQ(notices.size(), 2) << notices.join('\n').toStdString();
    EXPECT_TRUE(notices[0].contains("preferences.json.corrupt-")) << notices[0].toStdString();
    EXPECT_TRUE(notices[1].contains("Quilvo.sqlite3.corrupt-")) << notices[1].toStdString();
    EXPECT_TRUE(d().dictionaryStore().lastError().isNull()) << d().dictionaryStore().lastError().toStdString();
    EXPECT_TRUE(d().dictionaryStore().upsert("kwilvo", "Quilvo", DictionaryOrigin::manual));

    ASSERT_TRUE(waitFor([this] { return d().mainWindow() && d().mainWindow()->isVisible(); }));
    auto *text = d().mainWindow()->findChild<QLabel *>("startupNoticeText");
    auto *dismiss = d().mainWindow()->findChild<QPushButton *>("startupNoticeDismiss");
    ASSERT_TRUE(text && dismiss);
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->text(), notices.join("\n\n"));
    dismiss->click();
    EXPECT_FALSE(text->isVisible());
    EXPECT_TRUE(d().startupNotices().isEmpty());

    const QString later = folders.path("later/Quilvo.sqlite3");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(later).absolutePath()));
    {
        QFile garbage(later);
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(8192, 'g'));
    }
    const QString notice = LocalDatabase(later).setAsideNotice().value_or(QString());
    ASSERT_FALSE(notice.isEmpty());
    ASSERT_TRUE(waitFor([&] { return text->isVisible(); }));
    EXPECT_EQ(d().startupNotices().notices(), QStringList{notice});
}
