/*
 * Builds an application delegate whose outside services are doubles, and gives tests the helpers
 * to launch it, drive a take and send keys. The rig hands the delegate a set of factories; each
 * double is owned by what the delegate builds, while the rig keeps a raw pointer for setting
 * inputs and reading results. Those pointers are null until the factory has run, and must not be
 * used after the delegate is gone. Calls are recorded in two logs, one for the shell and one for
 * the take's doubles, so order can be checked separately in each.
 */
#pragma once

#include "../../VesparoCore/Coordinator/CoordinatorHarness.h"
#include "../../VesparoCore/Integration/KeyboardTestDoubles.h"

#include "Shell/AppDelegate.h"
#include "Shell/DictationEngine.h"
#include "Shell/MainWindow.h"
#include "Shell/ShellServices.h"

#include "Common/BackgroundWork.h"
#include "Coordinator/DictationCoordinator.h"
#include "Integration/PermissionCenter.h"
#include "Integration/RepeatingTimer.h"
#include "Platform/InMemoryPreferencesStore.h"
#include "Platform/PermissionProbes.h"
#include "Settings/AppSettings.h"
#include "TextProcessing/PersonalDictionaryStore.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

#include <functional>
#include <memory>

// The delegate on doubles: a coordinator on the coordinator's doubles, a
// shortcut monitor fed by a fake keyboard, permissions from fake probes, and
// recording stand-ins for the services the shell reaches. Factories and the
// stand-ins write what happens into `log`.

// Serves the event loop, and lets background work finish, until the condition
// holds or the time is up; whether it holds.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    // A condition that already holds returns at once, without serving any event. The limit is
    // looked at only between rounds, so a slow handler can overrun it, and the condition is read
    // once more at the end so that a success in the last round still counts.
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Work on the pool may post its result back to this thread, so the two waits alternate;
        // waiting on only one could leave the other side stuck.
        BackgroundWork::pool().waitForDone(20);
    }
    return condition();
}

// Counts the emissions of one signal while it lives.
class SignalCount {
public:
    template <typename Sender, typename Signal>
    SignalCount(Sender *sender, Signal changed)
    {
        // The lambda holds `this`, and `m_context` is what ends the connection when the counter
        // goes. The QObject member also makes the class impossible to copy, so the captured
        // address stays right.
        QObject::connect(sender, changed, &m_context, [this] { ++m_count; });
    }
    int count() const { return m_count; }

private:
    QObject m_context;
    int m_count = 0;
};

class ShellProbes final : public PermissionProbes {
public:
    bool microphone = true;
    bool accessibility = true;
    bool inputMonitoring = true;
    bool microphoneAvailable() override { return microphone; }
    bool accessibilityEnabled() override { return accessibility; }
    bool inputMonitoringAvailable() override { return inputMonitoring; }
    void enableAccessibility() override {}
};

// Keeps the running flag but drops the callback, so nothing handed to it ever fires by itself.
class IdleTimer final : public RepeatingTimer {
public:
    void start(std::chrono::milliseconds, std::function<void()>) override { active = true; }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    bool active = false;
};

class FakeAccount final : public AccountSession {
public:
    bool signedIn = false;
    std::optional<QString> email;
    // URLs offered, and which of them are accepted.
    QStringList offered;
    // Refuses every address until a test replaces it. The address is recorded before this is
    // asked, so refused ones appear in `offered` too.
    std::function<bool(const QString &)> accepts = [](const QString &) { return false; };

    bool isAuthenticated() const override { return signedIn; }
    std::optional<QString> currentUserEmail() const override { return email; }
    bool handleCallback(const QString &address) override
    {
        offered << address;
        return accepts(address);
    }
    void signIn(const std::optional<QString> &address)
    {
        // Both fields are set before the signal, so a listener that reads the session back sees
        // the new state. The signal goes out on each call, even when already signed in.
        signedIn = true;
        email = address;
        emit isAuthenticatedChanged(true);
    }
};

class FakeNotes final : public NoteDrafts {
public:
    bool pending = false;
    bool retrySaves = false;
    int retries = 0;
    bool hasPendingNotes() const override { return pending; }
    bool retryPending() override
    {
        // Counts each call, even one with nothing pending. The result says whether the notes are
        // now clear: with `pending` true and `retrySaves` false it returns false and the notes
        // stay pending; with nothing pending it returns true whatever `retrySaves` says.
        ++retries;
        if (retrySaves)
            pending = false;
        return !pending;
    }
};

class FakeHud final : public RecordingHud {
public:
    explicit FakeHud(EventLog &log) : m_log(log) { m_clock.start(); }
    struct Update {
        DictationStatus status;
        double level = 0;
        DictationTakeMode mode = DictationTakeMode::dictate;
    };
    QList<Update> updates;
    // Milliseconds since this double was constructed, not since the launch or the start of a take.
    // Compare entries with each other.
    QList<qint64> refreshedAtMs;
    std::function<void(const QString &)> onPhrase;
    std::function<void()> onCycleTranslator;

    void update(const DictationStatus &status, double level, double, const QString &, DictationTakeMode mode,
                const QString &) override
    {
        // Only the first update is logged, to show its place in the launch order without flooding
        // the log. Emptying `updates` in a test makes the next update log again.
        if (updates.isEmpty())
            m_log << QStringLiteral("hud:update");
        updates << Update{status, level, mode};
    }
    void refreshVisibility() override { refreshedAtMs << m_clock.elapsed(); }
    void setOnPhrase(std::function<void(const QString &)> callback) override { onPhrase = std::move(callback); }
    void setOnCycleTranslator(std::function<void()> callback) override { onCycleTranslator = std::move(callback); }

private:
    EventLog &m_log;
    QElapsedTimer m_clock;
};

class FakeMascot final : public DesktopMascot {
public:
    explicit FakeMascot(EventLog &log) : m_log(log) {}
    int updates = 0;
    bool lastVisible = false;
    void update(bool visible, const DictationStatus &, double) override
    {
        // The old value is compared, so the first call logs and later ones only count.
        if (updates++ == 0)
            m_log << QStringLiteral("mascot:update");
        lastVisible = visible;
    }

private:
    EventLog &m_log;
};

class FakeTip final : public MusicMuteTip {
public:
    int presented = 0;
    void presentIfNeeded() override { ++presented; }
};

class FakeUpdates final : public UpdateControl {
public:
    explicit FakeUpdates(EventLog &log) : m_log(log) {}
    // Empty until the delegate hands over its predicate; calling it before then throws
    // std::bad_function_call.
    std::function<bool()> canInstall;
    void setCanInstall(std::function<bool()> predicate) override { canInstall = std::move(predicate); }
    void start() override { m_log << QStringLiteral("updates:start"); }

private:
    EventLog &m_log;
};

// A history double that also logs its prunes.
class LoggingHistory final : public TakeHistory {
public:
    explicit LoggingHistory(EventLog &log) : m_log(log) {}
    QList<HistoryRetention> prunes;
    void prune(HistoryRetention retention, const QDateTime &) override
    {
        // The log line carries the retention's raw value, so a check on the order also shows which
        // retention was asked for. The date passed in is not recorded.
        m_log << QStringLiteral("history:prune:") + retention.rawValue();
        prunes << retention;
    }
    bool add(const QString &, const QDateTime &, const QUuid &) override { return true; }
    QFuture<bool> preserveSessionAudio(const QString &, const QUuid &) override
    {
        // The future is already finished, so a caller waiting on it goes on without any background
        // work.
        return QtFuture::makeReadyFuture(true);
    }
    QFuture<bool> preserveFileAudio(const QString &, const QUuid &) override { return QtFuture::makeReadyFuture(true); }

private:
    EventLog &m_log;
};

// The coordinator on its doubles, as the delegate's engine.
class FakeDictationEngine final : public DictationEngine {
public:
    FakeDictationEngine(const Inputs &inputs, EventLog &log)
        : recorder(log), media(log), cues(log),
          m_coordinator(DictationCoordinator::Services{inputs.settings, recorder, transcriber, processing, inserter,
                                                       inputs.history, inputs.appStyles, writing, media, microphone,
                                                       clock, &cues})
    {
    }
    DictationCoordinator &coordinator() override { return m_coordinator; }

    // The doubles are public so that tests can steer a take through the rig's `engine` pointer.
    // They are declared ahead of the coordinator on purpose: members are built in this order and
    // destroyed in reverse, so the coordinator never outlives what it was given.
    FakeRecorder recorder;
    FakeTranscriber transcriber;
    FakeProcessing processing;
    FakeInserter inserter;
    FakeWriting writing;
    FakeMedia media;
    FakeMicrophone microphone;
    ManualClock clock;
    LoggingCuePlayer cues;

private:
    DictationCoordinator m_coordinator;
};

// Sets an environment variable for the life of the object.
class ScopedEnvironment {
public:
    // The old state is read in the initialiser list, before the body overwrites it. Whether the
    // variable was set is kept apart from its value, because a variable set to nothing and one not
    // set at all both read back as an empty array.
    ScopedEnvironment(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_saved(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (m_had)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must live as long as this object; a string literal
    // does.
    const char *m_name;
    bool m_had;
    QByteArray m_saved;
};

// Member order matters here. The environment variable is set before the other members are built
// and restored after they are destroyed, and `delegate` comes last because the doubles it owns
// write into the logs and lists above it.
struct ShellRig {
    // The model installer starts at launch: it must never reach the network.
    ScopedEnvironment modelHost{"QUILVO_MODEL_HOST", "http://127.0.0.1:9/"};
    IsolatedFolders folders;
    EventLog log;
    EventLog takeLog;

    // Owned by the delegate once it is made.
    InMemoryPreferencesStore *preferences = nullptr;
    ShellProbes *probes = nullptr;
    FakeAccount *account = nullptr;
    FakeNotes *notes = nullptr;
    LoggingHistory *history = nullptr;
    FakeKeySource *keys = nullptr;
    FakeSchedulingClock *keyClock = nullptr;
    FakeHud *hud = nullptr;
    FakeMascot *mascot = nullptr;
    FakeTip *tip = nullptr;
    FakeUpdates *updates = nullptr;
    FakeDictationEngine *engine = nullptr;
    int enginesBuilt = 0;

    // Permission grants at start.
    bool accessibilityGranted = true;
    // Both grants are copied into the probes when the permission factory runs, so set them before
    // that. Later changes go through `probes`.
    bool inputMonitoringGranted = true;

    QList<std::pair<QString, QString>> alerts;
    QList<PermissionCenter::Permission> guidance;
    QList<AppAppearanceMode> appearances;
    int quits = 0;
    // The bus logind is looked for on; unconnected unless a test sets one.
    QDBusConnection systemBus = QDBusConnection(QStringLiteral("quilvo-test-no-system-bus"));

    std::unique_ptr<AppDelegate> delegate;

    ~ShellRig()
    {
        // The delegate goes first, while the logs, folders and environment still stand. Settling
        // afterwards gives work left over from it a chance to finish before they go too.
        delegate.reset();
        settle();
    }

    // The lambdas capture the rig itself, so it must stay where it is and outlive the delegate.
    // Each one that makes a double takes the raw pointer before the unique_ptr is returned, as
    // ownership then passes to the caller.
    AppDelegate::Services services()
    {
        AppDelegate::Services s;
        s.preferences = [this] {
            log << QStringLiteral("preferences");
            auto store = std::make_unique<InMemoryPreferencesStore>();
            preferences = store.get();
            // Quiet takes: no cues, no media silencing.
            store->seed(QStringLiteral("playAudioCues"), PreferenceValue(false));
            // The seeds go in before the store is handed over, so the first read of the settings
            // already finds them.
            store->seed(QStringLiteral("pauseMediaWhileRecording"), PreferenceValue(false));
            store->seed(QStringLiteral("showDeliverySense"), PreferenceValue(false));
            return store;
        };
        s.dictionaryStore = [this] {
            log << QStringLiteral("dictionaryStore");
            return std::make_unique<PersonalDictionaryStore>();
        };
        s.historyStore = [this] {
            log << QStringLiteral("historyStore");
            auto store = std::make_unique<LoggingHistory>(log);
            history = store.get();
            return store;
        };
        s.noteStore = [this] {
            log << QStringLiteral("noteStore");
            auto store = std::make_unique<FakeNotes>();
            notes = store.get();
            return store;
        };
        s.appStyleStore = [this] {
            log << QStringLiteral("appStyleStore");
            return std::make_unique<FakeAppStyles>();
        };
        s.permissionCenter = [this] {
            log << QStringLiteral("permissionCenter");
            auto ownedProbes = std::make_unique<ShellProbes>();
            ownedProbes->accessibility = accessibilityGranted;
            ownedProbes->inputMonitoring = inputMonitoringGranted;
            probes = ownedProbes.get();
            // The permission center is the real class on fake probes. Its timer never fires, so a
            // changed probe is not picked up by polling.
            return std::make_unique<PermissionCenter>(std::move(ownedProbes), std::make_unique<IdleTimer>());
        };
        s.account = [this](PreferencesStore &) {
            log << QStringLiteral("account");
            auto session = std::make_unique<FakeAccount>();
            account = session.get();
            return session;
        };
        s.dictation = [this](const DictationEngine::Inputs &inputs) {
            log << QStringLiteral("coordinator");
            // Counted so that a test can tell whether the engine was built at all, or more than
            // once. `engine` points to the latest one.
            ++enginesBuilt;
            // The engine writes to `takeLog`, which keeps the recorder, media and cue lines out of
            // the launch order held in `log`.
            auto built = std::make_unique<FakeDictationEngine>(inputs, takeLog);
            engine = built.get();
            return built;
        };
        s.shortcutMonitor = [this](const ShortcutConfiguration &configuration, PushToTalkMonitor::Callback press,
                                   PushToTalkMonitor::Callback release, PushToTalkMonitor::Callback escape) {
            log << QStringLiteral("shortcutMonitor");
            auto source = std::make_unique<FakeKeySource>();
            keys = source.get();
            auto clock = std::make_unique<FakeSchedulingClock>();
            keyClock = clock.get();
            // The monitor is the real one; only its key source and clock are fakes. Key events
            // therefore pass through its own debounce and chord handling before the delegate's
            // callbacks run.
            return std::make_unique<PushToTalkMonitor>(configuration, std::move(press), std::move(release),
                                                       std::move(escape), std::move(source), std::move(clock));
        };
        s.hud = [this](AppSettings &) {
            log << QStringLiteral("hud");
            auto made = std::make_unique<FakeHud>(log);
            hud = made.get();
            return made;
        };
        s.mascot = [this](AppSettings &) {
            log << QStringLiteral("mascot");
            auto made = std::make_unique<FakeMascot>(log);
            mascot = made.get();
            return made;
        };
        // Unlike the factories before it, this one and the updates factory write no line when they
        // run. The updates double first shows in `log` when it is started.
        s.musicMuteTip = [this](AppSettings &) {
            auto made = std::make_unique<FakeTip>();
            tip = made.get();
            return made;
        };
        s.updates = [this](PreferencesStore &) {
            auto made = std::make_unique<FakeUpdates>(log);
            updates = made.get();
            return made;
        };
        s.applyAppearance = [this](AppAppearanceMode mode) {
            log << QStringLiteral("appearance:") + mode.rawValue();
            appearances << mode;
        };
        s.systemBus = [this] { return systemBus; };
        s.alert = [this](const QString &message, const QString &detail) { alerts << std::pair{message, detail}; };
        s.showPermissionGuidance = [this](PermissionCenter::Permission permission) { guidance << permission; };
        s.quit = [this] { ++quits; };
        return s;
    }

    AppDelegate &make()
    {
        // Constructs the delegate without launching it, which leaves room for a test to adjust
        // things before calling launch().
        delegate = std::make_unique<AppDelegate>(services());
        return *delegate;
    }
    // Returns once the launch is over: its main window comes up a few timer
    // turns later, and becoming active restarts the shortcut monitor, which
    // forgets a key held at that moment. Keys a test sends before then can
    // be lost on a slow machine.
    AppDelegate &launch()
    {
        if (!delegate)
            make();
        delegate->applicationDidFinishLaunching();
        QElapsedTimer waited;
        waited.start();
        // The window is null at first, so it is tested before it is asked whether it is active.
        // The short sleep keeps the loop from spinning, since processEvents returns at once when
        // nothing is waiting.
        while (!(delegate->mainWindow() && delegate->mainWindow()->isActiveWindow()) && waited.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        // An ASSERT cannot be used in a function that returns a value, so a launch that fails is
        // reported here and the test goes on.
        EXPECT_TRUE(delegate->mainWindow() && delegate->mainWindow()->isActiveWindow())
            << "the launch did not bring up the main window";
        settle();
        return *delegate;
    }

    AppDelegate &d() { return *delegate; }
    AppSettings &settings() { return delegate->settings(); }
    DictationCoordinator &coordinator() { return delegate->coordinator(); }
    DictationStatus status() { return coordinator().status(); }

    // A take that listens (its capture started).
    void startRecording()
    {
        coordinator().beginDictation();
        settle();
        // The ASSERT needs a helper that returns void. On failure it leaves only this helper, not
        // the calling test.
        ASSERT_EQ(status(), DictationStatus::recording());
    }
    // A take that is transcribing (its recognition held).
    void startTranscribing()
    {
        // Set before the take starts, so that no recognition can finish ahead of the status check
        // below. It stays set afterwards; finishTake() releases the held work round by round.
        engine->transcriber.hold = true;
        startRecording();
        // The recorder gets a tone of length 1.0 and the manual clock moves by the same 1.0, so
        // audio and elapsed time agree when the take is ended.
        engine->recorder.writeSegment(Audio::tone(1.0));
        engine->clock.advance(1.0);
        settle();
        coordinator().endDictation();
        settle();
        ASSERT_EQ(status(), DictationStatus::transcribing());
    }
    // Lets the take run to its end.
    void finishTake()
    {
        // The bound keeps a stuck take from hanging the test: 100 rounds of 0.05 move the manual
        // clock by at most 5.0. Recognitions are completed in every round, so one requested later
        // is served too. Nothing is asserted here, so the caller checks the status that results.
        for (int round = 0; round < 100 && status().kind() == DictationStatus::Kind::transcribing; ++round) {
            engine->transcriber.completeAll();
            settle();
            engine->clock.advance(0.05);
        }
    }

    int sessionFoldersLeft() const
    {
        // A missing directory gives an empty list and so counts as 0.
        return int(QDir(AppPaths::pendingRecordingsDirectory()).entryList({QStringLiteral("session-*")}, QDir::Dirs).size());
    }

    // Right Alt, the default dictation shortcut.
    void pressShortcut(bool down)
    {
        using namespace std::chrono_literals;
        keyClock->advance(500ms); // past the debounce of the press before
        // A modifier key reports both directions as a flags change, and the flags tell them apart:
        // option set for down, none for up. Since each call advances the clock by 500 ms before
        // the event and 100 ms after it, a press followed by a release holds the key for 600 ms.
        keys->deliver(ShortcutKeyEvent{ShortcutKeyEvent::Type::flagsChanged, ShortcutKeyCodes::rightOption,
                                       down ? ModifierFlags::option : 0, false});
        keyClock->advance(100ms); // a lone Alt counts once no chord followed
        settle();
    }
    void escapeAnywhere()
    {
        // Sends the whole keystroke without settling, unlike pressShortcut(), so a caller that
        // expects queued work to have run must serve the event loop itself.
        keys->deliver(ShortcutKeyEvent{ShortcutKeyEvent::Type::keyDown, ShortcutKeyCodes::escape, 0, false});
        keys->deliver(ShortcutKeyEvent{ShortcutKeyEvent::Type::keyUp, ShortcutKeyCodes::escape, 0, false});
    }
};
