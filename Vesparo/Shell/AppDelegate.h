#pragma once

#include "Shell/DictationEngine.h"
#include "Shell/ShellServices.h"
#include "Shell/Subscription.h"

#include "Integration/PermissionCenter.h"
#include "Integration/PushToTalkMonitor.h"
#include "Settings/AppAppearanceMode.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class AppUpdateController;
class DesktopPortals;
class LocalDatabase;
class LogindSleepWatcher;
class MainWindow;
class ModelInstaller;
class OwnWindowEscapeFilter;
class PersonalDictionaryStore;
class PreferencesStore;
class QAction;
class QMenu;
class QSessionManager;
class QSystemTrayIcon;
class QuitGuard;
class RecognitionSettingsBridge;
class ShortcutRouter;
class ShutdownWatchdog;
class SingleInstance;
class StartupNotices;
class TakeHistory;
class AppStyleMemory;
class DictationControls;
class UnixSignalWatcher;
class UpdateStatusSource;

// Owns every long-lived object of the application from start to quit, builds
// them in a fixed order, runs the launch sequence, keeps the objects wired
// through subscriptions (each gets the current value at once), routes the
// shortcut, Escape, sleep, wake and URL events to the coordinator, guards
// quitting and shuts down in order.
//
// Construction builds: settings (on the preferences store), personal
// dictionary, history, notes, per-application styles, permission centre,
// account session and model installer; nothing is shown and nothing is
// subscribed. The coordinator, HUD, mascot and music-mute tip are made on
// their first use.
//
// Quitting: the tray's Quit, Ctrl+Q and the session manager ask the quit
// guard first; SIGTERM and SIGINT quit through the event loop without it.
// Either way applicationWillTerminate runs the shutdown order once.
//
// Main thread only. Every callback handed to another object holds the
// delegate weakly.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // Everything the delegate builds or asks of the desktop. systemServices()
    // gives the real ones; tests replace some.
    struct Services {
        std::function<std::unique_ptr<PreferencesStore>()> preferences;
        std::function<std::unique_ptr<PersonalDictionaryStore>()> dictionaryStore;
        std::function<std::unique_ptr<TakeHistory>()> historyStore;
        std::function<std::unique_ptr<NoteDrafts>()> noteStore;
        std::function<std::unique_ptr<AppStyleMemory>()> appStyleStore;
        std::function<std::unique_ptr<PermissionCenter>()> permissionCenter;
        std::function<std::unique_ptr<AccountSession>(PreferencesStore &)> account;
        std::function<std::unique_ptr<DictationEngine>(const DictationEngine::Inputs &)> dictation;
        std::function<std::unique_ptr<PushToTalkMonitor>(const ShortcutConfiguration &, PushToTalkMonitor::Callback onPress,
                                                         PushToTalkMonitor::Callback onRelease,
                                                         PushToTalkMonitor::Callback onEscape)>
            shortcutMonitor;
        std::function<std::unique_ptr<RecordingHud>(AppSettings &)> hud;
        std::function<std::unique_ptr<DesktopMascot>(AppSettings &)> mascot;
        std::function<std::unique_ptr<MusicMuteTip>(AppSettings &)> musicMuteTip;
        // The update controller; the preferences hold its update-notice flag.
        std::function<std::unique_ptr<UpdateControl>(PreferencesStore &)> updates;
        // Applies the appearance to the application and its windows.
        std::function<void(AppAppearanceMode)> applyAppearance;
        // The bus logind is on.
        std::function<QDBusConnection()> systemBus;
        // A modal alert with one "Keep working" button; returns at once.
        std::function<void(const QString &message, const QString &informative)> alert;
        std::function<void(PermissionCenter::Permission)> showPermissionGuidance;
        // Ends the event loop (after the guard agreed).
        std::function<void()> quit;
        // The desktop portals of a Wayland session (shortcuts, remote
        // keyboard); unset or none: the keyboard layers alone.
        std::function<std::unique_ptr<DesktopPortals>(PreferencesStore &)> portals;
        // Opens the local database before the stores do, so a damaged one is
        // set aside first, and puts what to tell the user in `notice`. The
        // connection it gives (null when the open failed) is held while the
        // stores open, which then skip the full check. Unset: nothing.
        std::function<std::unique_ptr<LocalDatabase>(std::optional<QString> &notice)> checkDatabase;
    };
    static Services systemServices();

    explicit AppDelegate(Services services = systemServices(), QObject *parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence. The single-instance check has run before the
    // delegate was made (see main), so this always goes all the way.
    void applicationDidFinishLaunching();
    // The application became active: permissions re-read, monitor restarted
    // (after the take, when one is in progress).
    void applicationDidBecomeActive();
    // The quit guard: true when the application may quit now.
    bool applicationShouldTerminate();
    // The shutdown order; runs once (also from the destructor).
    void applicationWillTerminate();
    // Quit, through the guard.
    void requestQuit();

    // URLs from another copy of the application (or this one's command line).
    void attachSingleInstance(SingleInstance &instance);
    // SIGTERM and SIGINT arm the watchdog as they arrive, also while the
    // main thread does not answer. The watchdog must outlive the delegate.
    void attachShutdownWatchdog(ShutdownWatchdog &watchdog);

    AppSettings &settings() const { return *m_settings; }
    PreferencesStore &preferences() const { return *m_preferences; }
    PersonalDictionaryStore &dictionaryStore() const { return *m_dictionaryStore; }
    TakeHistory &historyStore() const { return *m_historyStore; }
    NoteDrafts &noteStore() const { return *m_noteStore; }
    AppStyleMemory &appStyleStore() const { return *m_appStyleStore; }
    PermissionCenter &permissionCenter() const { return *m_permissionCenter; }
    AccountSession &account() const { return *m_account; }
    ModelInstaller &modelInstaller() const { return *m_modelInstaller; }
    // What the start did about the user's files (the preferences, the
    // database), shown in the windows until dismissed.
    StartupNotices &startupNotices() const { return *m_notices; }

    // Made at the first read, once.
    DictationCoordinator &coordinator();
    RecordingHud &hudController();
    MusicMuteTip &musicMuteTipController();
    DesktopMascot &mascotController();
    UpdateControl &updateControl();
    // The real update controller behind updateControl(), for the Updates page
    // and the home page's update banner; null when a test put another
    // UpdateControl in its place.
    AppUpdateController *updateController();
    bool hasCoordinator() const { return m_engine != nullptr; }

    PushToTalkMonitor *shortcutMonitor() const { return m_shortcutMonitor.get(); }
    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }
    QMenu *statusMenu() const { return m_statusMenu; }
    MainWindow *mainWindow() const { return m_mainWindow.get(); }
    MainWindow *settingsWindow() const { return m_settingsWindow.get(); }
    // What the windows show of the update controller.
    UpdateStatusSource &updateStatus();
    LogindSleepWatcher *sleepWatcher() const { return m_sleepWatcher.get(); }
    ShortcutRouter *router() const { return m_router.get(); }

    // The tray.
    void configureTrayIcon();
    void configureStatusMenu();
    void toggleDictationFromMenu();
    void selectSpeechLanguageFromMenu(QAction *item);
    void selectAutomaticOutputFromMenu(QAction *item);
    void showApp();
    void openSettings();
    void checkPermissions();

    // Routing.
    void handleShortcutPress();
    void handleShortcutRelease();
    void handleTranslatePress();
    void observeWakeLifecycle();
    void recoverAfterWake();
    // URLs opened with the application: the first one the account accepts
    // brings the main window forward on its account page.
    // "quilvo:" URLs as received (their text is kept as it came).
    void openUrls(const QStringList &urls);
    void showReturnDestination(const QUrl &url);

private:
    std::unique_ptr<MainWindow> buildRootWindow(const QString &name);
    void showWindow(MainWindow &window);
    void restartShortcutMonitor();
    // Restarts the monitor now, or once the take in progress has ended.
    void restartShortcutMonitorBetweenTakes();
    void applyPendingMonitorRestart();
    bool takeInProgress() const;
    void installEscapeMonitors();
    void removeEscapeMonitors();
    void commitDataRequested(QSessionManager &manager);

    Services m_services;

    // Built by the constructor, in this order.
    std::unique_ptr<StartupNotices> m_notices;
    std::unique_ptr<PreferencesStore> m_preferences;
    // Before the objects that use it: the centre, the monitor, insertion.
    std::unique_ptr<DesktopPortals> m_portals;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<PersonalDictionaryStore> m_dictionaryStore;
    std::unique_ptr<TakeHistory> m_historyStore;
    std::unique_ptr<NoteDrafts> m_noteStore;
    std::unique_ptr<AppStyleMemory> m_appStyleStore;
    std::unique_ptr<PermissionCenter> m_permissionCenter;
    std::unique_ptr<AccountSession> m_account;
    std::unique_ptr<RecognitionSettingsBridge> m_modelSelection;
    std::unique_ptr<ModelInstaller> m_modelInstaller;
    std::unique_ptr<QuitGuard> m_quitGuard;
    UnixSignalWatcher *m_signalWatcher = nullptr;

    // Lazy.
    std::unique_ptr<DictationEngine> m_engine;
    std::unique_ptr<RecordingHud> m_hud;
    std::unique_ptr<MusicMuteTip> m_musicMuteTip;
    std::unique_ptr<DesktopMascot> m_mascot;
    // Before the windows, which show it.
    std::unique_ptr<UpdateStatusSource> m_updateStatus;

    // Launch.
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<MainWindow> m_settingsWindow;
    QSystemTrayIcon *m_trayIcon = nullptr;
    QMenu *m_statusMenu = nullptr;
    std::unique_ptr<DictationControls> m_controls;
    std::unique_ptr<ShortcutRouter> m_router;
    std::unique_ptr<PushToTalkMonitor> m_shortcutMonitor;
    std::unique_ptr<OwnWindowEscapeFilter> m_localEscapeMonitor;
    bool m_escapeMonitorInstalled = false;
    std::unique_ptr<LogindSleepWatcher> m_sleepWatcher;
    std::unique_ptr<UpdateControl> m_updates;
    QPointer<SingleInstance> m_singleInstance;

    Subscription m_themeObservation;
    Subscription m_modelObservation;
    Subscription m_languageObservation;
    Subscription m_authObservation;
    Subscription m_permissionObservation;
    Subscription m_shortcutObservation;
    Subscription m_translateShortcutObservation;
    Subscription m_historyRetentionObservation;
    Subscription m_statusObservation;
    Subscription m_hudObservation;
    Subscription m_mascotObservation;

    // A restart asked for during a take, applied when it ends.
    bool m_monitorRestartPending = false;
    bool m_launched = false;
    bool m_terminated = false;
};
