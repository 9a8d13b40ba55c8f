#include "AppDelegate.h"

#include "AuthManagerAccountSession.h"
#include "LogindSleepWatcher.h"
#include "MusicMuteTipController.h"
#include "MainWindow.h"
#include "NavigationBus.h"
#include "NullServices.h"
#include "OverlayRecordingHud.h"
#include "PermissionGuidance.h"
#include "QuitGuard.h"
#include "ShortcutRouter.h"
#include "ShutdownWatchdog.h"
#include "SingleInstance.h"
#include "StatusMenu.h"
#include "StoreServices.h"
#include "SystemSpokenTranslator.h"
#include "UnixSignalWatcher.h"
#include "Updates/AppUpdateController.h"
#include "Updates/ControllerUpdateStatus.h"
#include "Updates/LinuxUpdateBackend.h"

#include "Home/UpdateStatusSource.h"
#include "MainWindow/AppSection.h"
#include "MainWindow/MainWindowObjects.h"
#include "MainWindow/MainWindowPages.h"
#include "MainWindow/StartupNotices.h"

#include "Account/AuthManager.h"
#include "Account/DeviceIdentity.h"
#include "Coordinator/DictationCoordinator.h"
#include "Integration/DesktopShortcutKeys.h"
#include "Overlays/MascotController.h"
#include "Persistence/LocalDatabase.h"
#include "Platform/DesktopSession.h"
#include "Platform/JsonFilePreferencesStore.h"
#include "Platform/Portal/DesktopPortals.h"
#include "Platform/Portal/PortalRemoteKeyboard.h"
#include "Theme/ColorThemeBridge.h"
#include "Theme/DesktopColorScheme.h"
#include "Theme/QuilvoBrand.h"
#include "Theme/SystemSymbols.h"
#include "Recognition/ModelInstaller.h"
#include "Settings/RecognitionSettingsBridge.h"
#include "Settings/AppSettings.h"
#include "TextProcessing/PersonalDictionaryStore.h"

#include <QApplication>
#include <QDebug>
#include <QCursor>
#include <QDateTime>
#include <QMenu>
#include <QMessageBox>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTimer>

#include <utility>

namespace {

bool isBusy(const DictationStatus &status)
{
    return status.kind() == DictationStatus::Kind::recording || status.kind() == DictationStatus::Kind::transcribing;
}

void showKeepWorkingAlert(const QString &message, const QString &informative)
{
    auto *alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quilvo"), message);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(informative);
    alert->addButton(QuitGuard::keepWorking, QMessageBox::AcceptRole);
    alert->setWindowModality(Qt::ApplicationModal);
    alert->show();
}

// Draws the shapes of the main window's sidebar symbols as it shows them (16
// pixels, at 1x and 2x), once for the program; false when they were drawn
// before. The first drawing of each searches the icon theme: done while the
// window was built, it was a third of the start's longest turn.
bool drawSidebarSymbols()
{
    static bool drawn = false;
    if (std::exchange(drawn, true))
        return false;
    QStringList symbols{QStringLiteral("questionmark.circle")};
    for (const AppSection &section : AppSection::allCases())
        symbols << section.icon();
    for (const QString &symbol : symbols) {
        for (const int pixels : {16, 32})
            SystemSymbols::coverage(symbol, QSize(pixels, pixels));
    }
    return true;
}

} // namespace

AppDelegate::Services AppDelegate::systemServices()
{
    Services services;
    services.preferences = [] { return std::make_unique<JsonFilePreferencesStore>(); };
    services.dictionaryStore = [] { return std::make_unique<PersonalDictionaryStore>(); };
    services.historyStore = [] { return std::make_unique<HistoryStoreService>(); };
    services.noteStore = [] { return std::make_unique<NoteStoreDrafts>(); };
    services.appStyleStore = [] { return std::make_unique<AppStyleStoreService>(); };
    services.permissionCenter = [] { return std::make_unique<PermissionCenter>(); };
    services.account = [](PreferencesStore &preferences) {
        // The device list's fallback identifier lives in the preferences.
        DeviceIdentity::Sources sources;
        sources.preferences = &preferences;
        AuthManager::shared().setDeviceIdentity(DeviceIdentity(sources));
        return std::make_unique<AuthManagerAccountSession>(AuthManager::shared());
    };
    services.dictation = makeSystemDictationEngine;
    services.shortcutMonitor = [](const ShortcutConfiguration &configuration, PushToTalkMonitor::Callback onPress,
                                  PushToTalkMonitor::Callback onRelease, PushToTalkMonitor::Callback onEscape) {
        return std::make_unique<PushToTalkMonitor>(configuration, std::move(onPress), std::move(onRelease),
                                                   std::move(onEscape));
    };
    services.hud = [](AppSettings &settings) { return std::make_unique<OverlayRecordingHud>(settings); };
    services.mascot = [](AppSettings &settings) { return std::make_unique<TuvoMascotController>(settings); };
    services.musicMuteTip = [](AppSettings &settings) { return std::make_unique<MusicMuteTipController>(settings); };
    services.updates = [](PreferencesStore &preferences) {
        return std::make_unique<AppUpdateController>(std::make_unique<LinuxUpdateBackend>(), preferences);
    };
    services.applyAppearance = [](AppAppearanceMode mode) { ColorThemeBridge::applyAppearance(mode); };
    services.systemBus = [] { return QDBusConnection::systemBus(); };
    services.alert = showKeepWorkingAlert;
    services.showPermissionGuidance = PermissionGuidance::show;
    services.quit = [] { QCoreApplication::quit(); };
    services.portals = [](PreferencesStore &preferences) -> std::unique_ptr<DesktopPortals> {
        if (desktopSessionKind() != DesktopSessionKind::wayland)
            return nullptr;
        return std::make_unique<DesktopPortals>(QDBusConnection::sessionBus(), preferences);
    };
    services.checkDatabase = [](std::optional<QString> &notice) -> std::unique_ptr<LocalDatabase> {
        try {
            auto database = std::make_unique<LocalDatabase>(LocalDatabase::defaultURL());
            notice = database->setAsideNotice();
            return database;
        } catch (const PersistenceFailure &failure) {
            // The stores show it too, on the pages that need them.
            notice = failure.message();
            return nullptr;
        }
    };
    return services;
}

AppDelegate::AppDelegate(Services services, QObject *parent) : QObject(parent), m_services(std::move(services))
{
    m_notices = std::make_unique<StartupNotices>();
    m_preferences = m_services.preferences();
    if (const auto *file = dynamic_cast<const JsonFilePreferencesStore *>(m_preferences.get())) {
        if (const std::optional<QString> notice = file->notice())
            m_notices->add(*notice);
    }
    std::unique_ptr<LocalDatabase> checkedDatabase;
    if (m_services.checkDatabase) {
        std::optional<QString> notice;
        checkedDatabase = m_services.checkDatabase(notice);
        if (notice)
            m_notices->add(*notice);
    }
    // A store that opens the database again later (once a full disk has
    // room) may be the one that sets a damaged file aside; the window says
    // so then too.
    LocalDatabase::setSetAsideListener([notices = m_notices.get()](const QString &notice) {
        QMetaObject::invokeMethod(notices, [notices, notice] { notices->add(notice); }, Qt::QueuedConnection);
    });
    if (m_services.portals)
        m_portals = m_services.portals(*m_preferences);
    m_settings = std::make_unique<AppSettings>(*m_preferences);
    m_dictionaryStore = m_services.dictionaryStore();
    m_historyStore = m_services.historyStore();
    m_noteStore = m_services.noteStore();
    m_appStyleStore = m_services.appStyleStore();
    checkedDatabase.reset();
    m_permissionCenter = m_services.permissionCenter();
    if (m_portals)
        m_permissionCenter->setDesktopPortals(m_portals.get());
    m_account = m_services.account(*m_preferences);
    m_modelSelection = std::make_unique<RecognitionSettingsBridge>(*m_settings);
    m_modelInstaller = std::make_unique<ModelInstaller>(*m_modelSelection);

    QPointer<AppDelegate> self(this);
    m_quitGuard = std::make_unique<QuitGuard>(
        [self] { return self && self->m_engine ? self->m_engine->coordinator().status() : DictationStatus::ready(); },
        *m_noteStore, [self](const QString &message, const QString &informative) {
            if (self)
                self->m_services.alert(message, informative);
        });

    // Logout and shutdown end the app with SIGTERM: the same shutdown as a
    // quit, without the guard (the signal cannot be refused).
    m_signalWatcher = new UnixSignalWatcher({SIGTERM, SIGINT}, this);
    connect(m_signalWatcher, &UnixSignalWatcher::signalReceived, this, [] { QCoreApplication::quit(); });
    if (QCoreApplication *application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
        if (auto *gui = qobject_cast<QGuiApplication *>(application)) {
            connect(gui, &QGuiApplication::commitDataRequest, this, &AppDelegate::commitDataRequested,
                    Qt::DirectConnection);
        }
    }
}

AppDelegate::~AppDelegate()
{
    LocalDatabase::setSetAsideListener({});
    applicationWillTerminate();
    // Subscriptions end before the objects they watch go.
    m_mascotObservation.reset();
    m_hudObservation.reset();
    m_statusObservation.reset();
    delete m_trayIcon;
    m_trayIcon = nullptr;
    delete m_statusMenu;
    m_statusMenu = nullptr;
}

DictationCoordinator &AppDelegate::coordinator()
{
    if (!m_engine) {
        m_engine = m_services.dictation({*m_settings, *m_dictionaryStore, *m_historyStore, *m_appStyleStore});
        m_engine->coordinator().setSystemTranslation(SystemSpokenTranslator::coordinatorHook());
    }
    return m_engine->coordinator();
}

RecordingHud &AppDelegate::hudController()
{
    if (!m_hud)
        m_hud = m_services.hud(*m_settings);
    return *m_hud;
}

MusicMuteTip &AppDelegate::musicMuteTipController()
{
    if (!m_musicMuteTip)
        m_musicMuteTip = m_services.musicMuteTip(*m_settings);
    return *m_musicMuteTip;
}

DesktopMascot &AppDelegate::mascotController()
{
    if (!m_mascot)
        m_mascot = m_services.mascot(*m_settings);
    return *m_mascot;
}

UpdateControl &AppDelegate::updateControl()
{
    if (!m_updates)
        m_updates = m_services.updates(*m_preferences);
    return *m_updates;
}

AppUpdateController *AppDelegate::updateController()
{
    return dynamic_cast<AppUpdateController *>(&updateControl());
}

void AppDelegate::attachSingleInstance(SingleInstance &instance)
{
    m_singleInstance = &instance;
    connect(&instance, &SingleInstance::activationRequested, this, &AppDelegate::showApp);
    connect(&instance, &SingleInstance::urlsReceived, this, &AppDelegate::openUrls);
}

void AppDelegate::attachShutdownWatchdog(ShutdownWatchdog &watchdog)
{
    m_signalWatcher->setImmediateHandler([&watchdog](int signalNumber) { watchdog.arm(signalNumber); });
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (m_launched || m_terminated)
        return;
    m_launched = true;
    QPointer<AppDelegate> self(this);
    const auto weakly = [self](void (AppDelegate::*member)()) {
        return [self, member] {
            if (self)
                (self.data()->*member)();
        };
    };

    // 1. The single-instance check ran before the delegate was made.

    // 2. Come forward; permissions as they are now. Once the event loop runs,
    // the sidebar's symbols are drawn, the main window is built a turn later
    // and shown a turn after that: building and drawing it with the rest of
    // the launch, or in one turn, kept the main thread from answering for too
    // long at every start. Timers, not queued calls, so calls from other
    // programs that came in meanwhile are answered first.
    const auto buildAndShow = [this] {
        if (!m_mainWindow)
            m_mainWindow = buildRootWindow(QStringLiteral("main"));
        QTimer::singleShot(std::chrono::milliseconds(1), this, [this] { showApp(); });
    };
    QTimer::singleShot(std::chrono::milliseconds(1), this, [this, buildAndShow] {
        if (!m_mainWindow && drawSidebarSymbols())
            QTimer::singleShot(std::chrono::milliseconds(1), this, buildAndShow);
        else
            buildAndShow();
    });
    m_permissionCenter->refresh();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationDidBecomeActive();
    });
    connect(m_permissionCenter.get(), &PermissionCenter::settingsGuidanceRequested, this,
            [this](PermissionCenter::Permission permission) { m_services.showPermissionGuidance(permission); });

    // 3. Appearance.
    m_themeObservation = subscribe(
        m_settings.get(), this, [this] { m_services.applyAppearance(m_settings->appearanceMode()); },
        &AppSettings::appearanceModeChanged);

    // 4. Models: the value at launch is installed now, later choices on change.
    m_modelInstaller->startIfNeeded();
    m_modelObservation.on(m_settings.get(), &AppSettings::selectedModelChanged, this,
                          [this] { m_modelInstaller->startIfNeeded(); });

    // 5. URLs: forwarded by the single-instance service (attachSingleInstance).

    // 6-8. The tray and its menu, rebuilt on every change it shows.
    configureTrayIcon();
    m_languageObservation = subscribe(
        m_settings.get(), this, [this] { configureStatusMenu(); }, &AppSettings::interfaceLanguageChanged,
        &AppSettings::selectedLanguageChanged, &AppSettings::automaticOutputLanguageChanged);
    m_authObservation = subscribe(
        m_account.get(), this, [this] { configureStatusMenu(); }, &AccountSession::isAuthenticatedChanged);

    // 9. The shortcut monitor and the routing of its keys.
    m_controls = std::make_unique<CoordinatorControls>([self]() -> DictationCoordinator & {
        return self->coordinator();
    });
    m_router = std::make_unique<ShortcutRouter>(
        *m_controls,
        [self] {
            return self ? self->m_settings->dictationActivationMode() : DictationActivationMode(DictationActivationMode::hold);
        },
        [self](bool armed) {
            if (self && self->m_shortcutMonitor)
                self->m_shortcutMonitor->setEscapeCancelArmed(armed);
        });
    m_shortcutMonitor = m_services.shortcutMonitor(m_settings->shortcutConfig(),
                                                   weakly(&AppDelegate::handleShortcutPress),
                                                   weakly(&AppDelegate::handleShortcutRelease), [self] {
                                                       if (self)
                                                           self->coordinator().cancelRecording();
                                                   });
    m_shortcutMonitor->setOnTranslatePress(weakly(&AppDelegate::handleTranslatePress));
    if (m_portals) {
        // Wayland: the desktop's shortcuts first, readable keyboards as the fallback.
        m_shortcutMonitor->setDesktopShortcuts(m_portals->shortcuts());
        m_shortcutMonitor->setShortcutsLostObserver([self] {
            if (self && self->m_router)
                self->m_router->shortcutsLost();
        });
        // Keys through the desktop only where /dev/uinput cannot serve; a
        // kept grant comes back without asking.
        if (!m_permissionCenter->keyboardControlGranted())
            m_portals->keyboard().restore();
        // The desktop's key for dictation is told once, as a notification
        // (which takes no focus); Home and Preferences keep showing it.
        auto *desktopKeys = new DesktopShortcutKeys(&m_portals->shortcuts(), this);
        connect(desktopKeys, &DesktopShortcutKeys::changed, this, [this, desktopKeys] {
            if (!m_trayIcon || !m_trayIcon->isVisible() || !QSystemTrayIcon::supportsMessages())
                return;
            if (const std::optional<QString> message = desktopKeys->takeAnnouncement(*m_preferences))
                m_trayIcon->showMessage(QStringLiteral("Quilvo"), *message);
        });
    }

    // 10. HUD callbacks.
    hudController().setOnPhrase([self](const QString &phrase) {
        if (self)
            self->coordinator().prefillEditPhrase(phrase);
    });
    hudController().setOnCycleTranslator([self] {
        if (self)
            self->m_settings->cycleTranslatorOutput();
    });

    // 11. History by its retention.
    m_historyStore->prune(m_settings->historyRetention(), QDateTime::currentDateTime());

    // 12. The translate shortcut, then listening.
    m_shortcutMonitor->setTranslateConfiguration(m_settings->translateShortcutConfig());
    m_shortcutMonitor->start();

    // 13. A permission granted later restarts the monitor.
    using Grants = std::pair<bool, bool>;
    m_permissionObservation = subscribe(
        m_permissionCenter.get(), this,
        whenChanged<Grants>(
            [this] { return Grants{m_permissionCenter->inputMonitoringGranted(), m_permissionCenter->accessibilityGranted()}; },
            [this](const Grants &grants) {
                if (grants.first || grants.second)
                    restartShortcutMonitorBetweenTakes();
            },
            true),
        &PermissionCenter::inputMonitoringGrantedChanged, &PermissionCenter::accessibilityGrantedChanged);

    // 14. With no way to see keys, ask once more a moment after launch.
    if (!m_permissionCenter->inputMonitoringGranted() && !m_permissionCenter->accessibilityGranted()) {
        QTimer::singleShot(1200, this, [this] {
            if (!m_permissionCenter->inputMonitoringGranted() && !m_permissionCenter->accessibilityGranted())
                m_permissionCenter->requestInputMonitoringAccess();
        });
    }

    // 15. Escape.
    installEscapeMonitors();

    // 16. Shortcut and retention changes.
    m_shortcutObservation = subscribe(
        m_settings.get(), this,
        [this] {
            m_shortcutMonitor->update(m_settings->shortcutConfig());
            configureStatusMenu();
        },
        &AppSettings::shortcutConfigChanged);
    m_translateShortcutObservation = subscribe(
        m_settings.get(), this,
        [this] { m_shortcutMonitor->setTranslateConfiguration(m_settings->translateShortcutConfig()); },
        &AppSettings::translateShortcutConfigChanged);
    m_historyRetentionObservation = subscribe(
        m_settings.get(), this,
        [this] { m_historyStore->prune(m_settings->historyRetention(), QDateTime::currentDateTime()); },
        &AppSettings::historyRetentionChanged);

    // 17. Sleep, wake and the session.
    observeWakeLifecycle();

    // 18. Installer volumes have no counterpart here.

    // 19. Updates install only while no take and no unsaved note is in flight.
    updateControl().setCanInstall([self] {
        if (!self)
            return false;
        if (isBusy(self->coordinator().status()))
            return false;
        return !self->m_noteStore->hasPendingNotes();
    });
    m_updates->start();

    // 20. Status: the tray icon, the Escape arm, the tip.
    DictationCoordinator &dictation = coordinator();
    m_statusObservation = subscribe(
        &dictation, this,
        whenChanged<DictationStatus>([&dictation] { return dictation.status(); },
                                     [this](const DictationStatus &status) {
                                         if (m_trayIcon)
                                             m_trayIcon->setIcon(QuilvoBrand::trayIconImage(status));
                                         m_shortcutMonitor->setEscapeCancelArmed(isBusy(status));
                                         if (!isBusy(status) && m_monitorRestartPending)
                                             QMetaObject::invokeMethod(
                                                 this, &AppDelegate::applyPendingMonitorRestart,
                                                 Qt::QueuedConnection);
                                         if (status.kind() == DictationStatus::Kind::recording)
                                             musicMuteTipController().presentIfNeeded();
                                         // Until a page shows it, a failed take says why on the log.
                                         if (status.kind() == DictationStatus::Kind::failed)
                                             qInfo().noquote() << "Quilvo: take failed:" << status.message();
                                     }),
        &DictationCoordinator::statusChanged);

    // 21. The HUD follows the take.
    const std::function<void()> updateHud = [this, &dictation] {
        hudController().update(dictation.status(), dictation.audioLevel(), dictation.recordingDuration(),
                               dictation.completionMessage(), dictation.takeMode(), dictation.detectedAppName());
    };
    m_hudObservation.on(&dictation, &DictationCoordinator::statusChanged, this, updateHud)
        .on(&dictation, &DictationCoordinator::audioLevelChanged, this, updateHud)
        .on(&dictation, &DictationCoordinator::recordingDurationChanged, this, updateHud)
        .on(&dictation, &DictationCoordinator::takeModeChanged, this, updateHud)
        .on(m_settings.get(), &AppSettings::listeningPresenceModeChanged, this, updateHud);
    updateHud();

    // 22. The mascot, one turn of the event loop later each time.
    const std::function<void()> updateMascot = [this, &dictation] {
        QMetaObject::invokeMethod(
            this,
            [this, &dictation] {
                mascotController().update(m_settings->showDesktopMascot(), dictation.status(), dictation.audioLevel());
            },
            Qt::QueuedConnection);
    };
    AppSettings *settings = m_settings.get();
    m_mascotObservation.on(settings, &AppSettings::showDesktopMascotChanged, this, updateMascot)
        .on(&dictation, &DictationCoordinator::statusChanged, this, updateMascot)
        .on(&dictation, &DictationCoordinator::audioLevelChanged, this, updateMascot)
        .on(settings, &AppSettings::tuvoAnimationStyleChanged, this, updateMascot)
        .on(settings, &AppSettings::tuvoBlinkEnabledChanged, this, updateMascot)
        .on(settings, &AppSettings::tuvoSmileEnabledChanged, this, updateMascot)
        .on(settings, &AppSettings::tuvoSizeScaleChanged, this, updateMascot)
        .on(settings, &AppSettings::tuvoPresenceGlowChanged, this, updateMascot)
        .on(settings, &AppSettings::tuvoLimbGlowChanged, this, updateMascot)
        .on(settings, &AppSettings::tuvoOpacityChanged, this, updateMascot)
        .on(settings, &AppSettings::tuvoShowNameBadgeChanged, this, updateMascot)
        .on(settings, &AppSettings::listeningPresenceModeChanged, this, updateMascot);
    updateMascot();
}

void AppDelegate::applicationDidBecomeActive()
{
    m_permissionCenter->refresh();
    restartShortcutMonitorBetweenTakes();
}

bool AppDelegate::applicationShouldTerminate()
{
    return m_quitGuard->shouldTerminate();
}

void AppDelegate::requestQuit()
{
    if (applicationShouldTerminate())
        m_services.quit();
}

void AppDelegate::commitDataRequested(QSessionManager &manager)
{
    // The session is ending: a take in flight or unsaved notes keep it open.
    if (!applicationShouldTerminate())
        manager.cancel();
}

void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    if (m_singleInstance)
        disconnect(m_singleInstance, nullptr, this, nullptr);
    if (m_sleepWatcher) {
        m_sleepWatcher->stop();
        disconnect(m_sleepWatcher.get(), nullptr, this, nullptr);
    }
    removeEscapeMonitors();
    if (m_shortcutMonitor)
        m_shortcutMonitor->stop();
    if (m_engine)
        m_engine->coordinator().shutdown();
}

// The tray.

void AppDelegate::configureTrayIcon()
{
    if (!m_trayIcon) {
        m_trayIcon = new QSystemTrayIcon(QuilvoBrand::trayIconImage(DictationStatus::ready()), this);
        m_trayIcon->setToolTip(QStringLiteral("Quilvo"));
        // Trays do not tint: the image is redrawn when the desktop changes scheme.
        connect(&DesktopColorScheme::shared(), &DesktopColorScheme::schemeChanged, m_trayIcon, [this] {
            m_trayIcon->setIcon(QuilvoBrand::trayIconImage(m_engine ? m_engine->coordinator().status()
                                                                    : DictationStatus::ready()));
        });
        connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // A click opens the menu, as a right click does.
            if (reason == QSystemTrayIcon::Trigger && m_statusMenu)
                m_statusMenu->popup(QCursor::pos());
        });
        // Shown also without a tray host: the icon docks once one appears.
        m_trayIcon->show();
    }
    configureStatusMenu();
}

void AppDelegate::configureStatusMenu()
{
    const StatusMenu::State state{m_settings->interfaceLanguage(), m_settings->selectedLanguage(),
                                  m_settings->automaticOutputLanguage(), m_account->isAuthenticated(),
                                  m_account->currentUserEmail()};
    QPointer<AppDelegate> self(this);
    const auto weakly = [self](void (AppDelegate::*member)()) {
        return [self, member] {
            if (self)
                (self.data()->*member)();
        };
    };
    StatusMenu::Actions actions;
    actions.showApp = weakly(&AppDelegate::showApp);
    actions.toggleDictation = weakly(&AppDelegate::toggleDictationFromMenu);
    actions.openSettings = weakly(&AppDelegate::openSettings);
    actions.checkPermissions = weakly(&AppDelegate::checkPermissions);
    actions.quit = weakly(&AppDelegate::requestQuit);
    actions.selectSpeechLanguage = [self](QAction *item) {
        if (self)
            self->selectSpeechLanguageFromMenu(item);
    };
    actions.selectAutomaticOutput = [self](QAction *item) {
        if (self)
            self->selectAutomaticOutputFromMenu(item);
    };

    QMenu *previous = m_statusMenu;
    m_statusMenu = StatusMenu::build(state, actions).release();
    if (m_trayIcon)
        m_trayIcon->setContextMenu(m_statusMenu);
    // The old menu may be the one whose item is being handled right now.
    if (previous)
        previous->deleteLater();
}

void AppDelegate::toggleDictationFromMenu()
{
    coordinator().toggleDictation();
}

void AppDelegate::selectSpeechLanguageFromMenu(QAction *item)
{
    if (const std::optional<SpeechLanguage> language = StatusMenu::speechLanguageOf(item))
        m_settings->setSelectedLanguage(*language);
}

void AppDelegate::selectAutomaticOutputFromMenu(QAction *item)
{
    if (const std::optional<AutomaticOutputLanguage> language = StatusMenu::automaticOutputOf(item))
        m_settings->setAutomaticOutputLanguage(*language);
}

UpdateStatusSource &AppDelegate::updateStatus()
{
    // A test's own update control has no status to show.
    if (!m_updateStatus) {
        if (AppUpdateController *controller = updateController())
            m_updateStatus = std::make_unique<ControllerUpdateStatus>(*controller);
        else
            m_updateStatus = std::make_unique<NullUpdateStatus>();
    }
    return *m_updateStatus;
}

std::unique_ptr<MainWindow> AppDelegate::buildRootWindow(const QString &name)
{
    // A window's content is built from the shared objects, the coordinator
    // among them (made here when no one has read it yet). Store and account
    // doubles have no store or manager to show: those pages stay empty.
    auto *history = dynamic_cast<HistoryStoreService *>(m_historyStore.get());
    auto *notes = dynamic_cast<NoteStoreDrafts *>(m_noteStore.get());
    auto *styles = dynamic_cast<AppStyleStoreService *>(m_appStyleStore.get());
    auto *account = dynamic_cast<AuthManagerAccountSession *>(m_account.get());
    const MainWindowObjects objects{
        .settings = *m_settings,
        .preferences = *m_preferences,
        .dictionaryStore = *m_dictionaryStore,
        .historyStore = history ? &history->store() : nullptr,
        .noteStore = notes ? &notes->store() : nullptr,
        .appStyleStore = styles ? &styles->store() : nullptr,
        .permissionCenter = *m_permissionCenter,
        .coordinator = coordinator(),
        .authManager = account ? &account->manager() : nullptr,
        .modelInstaller = *m_modelInstaller,
        .updates = updateStatus(),
        .updateController = updateController(),
        .notices = m_notices.get(),
    };
    auto window = std::make_unique<MainWindow>(objects, MainWindowPages::standard());
    window->setObjectName(name);
    return window;
}

void AppDelegate::showWindow(MainWindow &window)
{
    window.show();
    window.raise();
    window.activateWindow();
}

void AppDelegate::showApp()
{
    if (!m_mainWindow)
        m_mainWindow = buildRootWindow(QStringLiteral("main"));
    showWindow(*m_mainWindow);
}

void AppDelegate::openSettings()
{
    if (!m_settingsWindow)
        m_settingsWindow = buildRootWindow(QStringLiteral("settings"));
    showWindow(*m_settingsWindow);
}

void AppDelegate::checkPermissions()
{
    m_permissionCenter->requestMicrophoneAccess();
    m_permissionCenter->openAccessibilitySettingsIfNeeded();
    m_permissionCenter->requestInputMonitoringAccess();
}

// Routing.

void AppDelegate::handleShortcutPress()
{
    m_router->press();
}

void AppDelegate::handleShortcutRelease()
{
    m_router->release();
}

void AppDelegate::handleTranslatePress()
{
    m_router->translatePress();
}

void AppDelegate::restartShortcutMonitor()
{
    m_monitorRestartPending = false;
    m_shortcutMonitor->stop();
    m_shortcutMonitor->start();
}

bool AppDelegate::takeInProgress() const
{
    return m_engine && (m_engine->coordinator().isRecording() || isBusy(m_engine->coordinator().status()));
}

void AppDelegate::restartShortcutMonitorBetweenTakes()
{
    if (!m_shortcutMonitor || m_terminated)
        return;
    // A restart forgets the keys held down and drops those not read yet. Mid
    // take (our window clicked with the shortcut held, a permission granted,
    // the session coming back) the release or the Escape would be lost and
    // the take would record on until its limit. A stopped monitor holds
    // nothing and starts at once.
    if (takeInProgress() && m_shortcutMonitor->isRunning()) {
        m_monitorRestartPending = true;
        return;
    }
    restartShortcutMonitor();
}

void AppDelegate::applyPendingMonitorRestart()
{
    // A take begun in the meantime keeps the monitor as it is.
    if (m_monitorRestartPending && !takeInProgress())
        restartShortcutMonitorBetweenTakes();
}

void AppDelegate::installEscapeMonitors()
{
    // Anywhere: the keyboard layer's Escape key-downs, handled a turn later.
    QPointer<AppDelegate> self(this);
    m_shortcutMonitor->setEscapeKeyObserver([self] {
        if (self && self->m_router)
            self->m_router->escapeKeyDownAnywhere();
    });
    // Our own windows: withheld and cancelling while a take is busy.
    m_localEscapeMonitor = std::make_unique<OwnWindowEscapeFilter>(*m_router);
    qApp->installEventFilter(m_localEscapeMonitor.get());
    m_escapeMonitorInstalled = true;
}

void AppDelegate::removeEscapeMonitors()
{
    if (!m_escapeMonitorInstalled)
        return;
    m_escapeMonitorInstalled = false;
    m_shortcutMonitor->setEscapeKeyObserver({});
    qApp->removeEventFilter(m_localEscapeMonitor.get());
}

void AppDelegate::observeWakeLifecycle()
{
    m_sleepWatcher = std::make_unique<LogindSleepWatcher>(m_services.systemBus());
    // Runs before the watcher lets the sleep go on.
    connect(
        m_sleepWatcher.get(), &LogindSleepWatcher::willSleep, this,
        [this] {
            if (m_shortcutMonitor)
                m_shortcutMonitor->stop();
            coordinator().cancelRecording();
        },
        Qt::DirectConnection);
    const auto recoverLater = [this] {
        QMetaObject::invokeMethod(this, &AppDelegate::recoverAfterWake, Qt::QueuedConnection);
    };
    connect(m_sleepWatcher.get(), &LogindSleepWatcher::didWake, this, recoverLater);
    connect(m_sleepWatcher.get(), &LogindSleepWatcher::sessionBecameActive, this, recoverLater);
    m_sleepWatcher->start();
}

void AppDelegate::recoverAfterWake()
{
    if (m_terminated)
        return;
    m_permissionCenter->refresh();
    restartShortcutMonitorBetweenTakes();
    hudController().refreshVisibility();
    QTimer::singleShot(500, this, [this] { hudController().refreshVisibility(); });
}

void AppDelegate::openUrls(const QStringList &urls)
{
    if (m_terminated)
        return;
    for (const QString &address : urls) {
        const QUrl url(address);
        if (url.scheme().compare(QLatin1String("quilvo"), Qt::CaseInsensitive) != 0)
            continue;
        if (m_account->handleCallback(address)) {
            showReturnDestination(url);
            return;
        }
    }
}

void AppDelegate::showReturnDestination(const QUrl &)
{
    showApp();
    NavigationBus::shared().post(NavigationBus::Destination::account);
}
