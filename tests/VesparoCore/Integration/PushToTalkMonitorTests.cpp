#include "Integration/PushToTalkMonitor.h"

#include "KeyboardTestDoubles.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace std::chrono_literals;
using Type = ShortcutKeyEvent::Type;

// One step of a scripted keyboard session; times are milliseconds.
struct Step {
    enum Kind { down, up, repeat, duplicate, wait, arm, update, translateChord, stop, start, altGrLayout } kind;
    qint64 value = 0;
    std::optional<ShortcutConfiguration> configuration = {};
};

Step D(qint64 code) { return {Step::down, code}; }
Step U(qint64 code) { return {Step::up, code}; }
Step R(qint64 code) { return {Step::repeat, code}; }
Step W(qint64 ms) { return {Step::wait, ms}; }
const Step Dup{Step::duplicate};
const Step Arm{Step::arm, 1};
const Step Stop{Step::stop};
const Step Start{Step::start};
// From here on the layout makes right Alt AltGr (as a German one does).
const Step AltGrLayout{Step::altGrLayout};
Step Update(const ShortcutConfiguration &c) { return {Step::update, 0, c}; }
Step Translate(const ShortcutConfiguration &c) { return {Step::translateChord, 0, c}; }

constexpr qint64 RO = 61, LO = 58, LS = 56, RS = 60, RCmd = 54, LCmd = 55, LCtrl = 59, A = 0, Esc = 53, F5 = 96;

quint64 modifierBit(qint64 code)
{
    switch (code) {
    case 54: case 55: return ModifierFlags::command;
    case 56: case 60: return ModifierFlags::shift;
    case 57: return ModifierFlags::capsLock;
    case 58: case 61: return ModifierFlags::option;
    case 59: case 62: return ModifierFlags::control;
    case 63: return ModifierFlags::function;
    default: return 0;
    }
}

// A monitor fed through a fake global source on a fake clock; every callback
// is logged as "<name> <ms since the start>".
class MonitorHarness {
public:
    explicit MonitorHarness(const ShortcutConfiguration &configuration)
    {
        auto clock = std::make_unique<FakeSchedulingClock>();
        auto source = std::make_unique<FakeKeySource>();
        m_clock = clock.get();
        this->source = source.get();
        m_start = m_clock->now();
        monitor = std::make_unique<PushToTalkMonitor>(
            configuration, [this] { note("press"); }, [this] { note("release"); }, [this] { note("escape"); },
            std::move(source), std::move(clock));
        monitor->setOnTranslatePress([this] { note("translate"); });
        monitor->start();
    }

    void run(const std::vector<Step> &steps)
    {
        for (const Step &step : steps) {
            switch (step.kind) {
            case Step::down:
            case Step::up: {
                const bool down = step.kind == Step::down;
                const quint64 bit = modifierBit(step.value);
                if (bit != 0) {
                    if (down)
                        m_heldModifiers.insert(step.value);
                    else
                        m_heldModifiers.erase(step.value);
                    send({Type::flagsChanged, step.value, flags(), false, m_altGrLayout && step.value == RO});
                } else {
                    send({down ? Type::keyDown : Type::keyUp, step.value, flags(), false});
                }
                break;
            }
            case Step::repeat:
                send({Type::keyDown, step.value, flags(), true});
                break;
            case Step::duplicate:
                source->deliver(m_last);
                break;
            case Step::wait:
                m_clock->advance(std::chrono::milliseconds(step.value));
                break;
            case Step::arm:
                monitor->setEscapeCancelArmed(step.value != 0);
                break;
            case Step::update:
                monitor->update(*step.configuration);
                break;
            case Step::translateChord:
                monitor->setTranslateConfiguration(*step.configuration);
                break;
            case Step::stop:
                monitor->stop();
                break;
            case Step::start:
                monitor->start();
                break;
            case Step::altGrLayout:
                m_altGrLayout = true;
                break;
            }
        }
    }

    std::vector<std::string> log;
    FakeKeySource *source = nullptr;
    std::unique_ptr<PushToTalkMonitor> monitor;

    FakeSchedulingClock &clock() { return *m_clock; }

private:
    quint64 flags() const
    {
        quint64 f = 0;
        for (const qint64 code : m_heldModifiers)
            f |= modifierBit(code);
        return f;
    }
    void send(const ShortcutKeyEvent &event)
    {
        m_last = event;
        source->deliver(event);
    }
    void note(const char *what)
    {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock->now() - m_start).count();
        log.push_back(std::string(what) + " " + std::to_string(ms));
    }

    FakeSchedulingClock *m_clock = nullptr;
    SchedulingClock::TimePoint m_start;
    std::set<qint64> m_heldModifiers;
    ShortcutKeyEvent m_last;
    bool m_altGrLayout = false;
};

struct Case {
    const char *name;
    ShortcutConfiguration configuration;
    std::vector<Step> steps;
    std::vector<std::string> expected;
};

void runCases(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        MonitorHarness harness(c.configuration);
        harness.run(c.steps);
        EXPECT_EQ(harness.log, c.expected) << c.name;
    }
}

ShortcutConfiguration withMask(ShortcutConfiguration configuration, quint64 mask)
{
    configuration.requiredModifiers = mask;
    return configuration;
}

const ShortcutConfiguration controlChord{ShortcutConfiguration::TriggerType::modifierOnly, {62}, ModifierFlags::control,
                                         QStringLiteral("Right Control"), QStringLiteral("control")};

} // namespace

TEST(PushToTalkMonitor, ModifierOnlyShortcutFollowsItsTransitions)
{
    const auto &rightOption = ShortcutConfiguration::rightOption();
    const auto &bothOption = ShortcutConfiguration::bothOption();
    const auto &rightCommand = ShortcutConfiguration::rightCommand();
    runCases({
        {"Idle, not solo-Option: press at once, release at the release", rightCommand,
         {D(RCmd), W(100), U(RCmd)}, {"press 0", "release 100"}},
        {"solo Option held 0.3 s: press after the deferral, release at the release", rightOption,
         {D(RO), W(300), U(RO)}, {"press 55", "release 300"}},
        {"tap of 0.03 s: press at the release and no release", rightOption,
         {D(RO), W(30), U(RO), W(300)}, {"press 30"}},
        {"letter within the deferral: a chord, no callback at all", rightOption,
         {D(RO), W(20), D(A), U(A), W(100), U(RO), W(300)}, {}},
        {"letter after the deferral changes nothing", rightOption,
         {D(RO), W(100), D(A), U(A), W(50), U(RO)}, {"press 55", "release 150"}},
        {"both Option keys: one press, the release at the last key", bothOption,
         {D(LO), W(10), D(RO), W(100), U(LO), W(100), U(RO)}, {"press 55", "release 210"}},
        {"Chorded: another dictation key changes nothing, no callback", bothOption,
         {D(LO), W(10), D(A), U(A), W(10), D(RO), W(100), U(RO), W(10), U(LO), W(300)}, {}},
        {"left Option does not trigger the right-Option shortcut", rightOption,
         {D(LO), W(100), U(LO)}, {}},
        {"Idle: Shift then right Option is the translate chord, not a press", rightOption,
         {D(LS), W(10), D(RO), W(100), U(RO), W(10), U(LS)}, {"translate 10", "release 110"}},
        {"Deferring: the chord goes down and the pending press still comes", rightOption,
         {D(RO), W(10), D(LS), W(100), U(LS), U(RO)}, {"translate 10", "press 55", "release 110"}},
        {"Held: the chord takes over; its release is the one release", rightOption,
         {D(RO), W(100), D(RS), W(10), U(RS), U(RO)}, {"press 55", "translate 100", "release 110"}},
        {"Translating: flag events that keep the chord change nothing", rightOption,
         {D(LS), D(RO), W(10), D(RS), W(10), U(RS), W(100), U(RO)}, {"translate 0", "release 120"}},
        {"Translating: Shift released first ends the chord", rightOption,
         {D(LS), D(RO), W(50), U(LS), W(50), U(RO)}, {"translate 0", "release 50"}},
        {"Translating: a press that does not match the chord changes nothing", bothOption,
         {D(LS), D(RO), Translate(controlChord), D(LO), W(50), U(LO), W(50), U(RO)}, {"translate 0", "release 100"}},
        {"duplicate flag events within 0.04 s count once", rightCommand,
         {D(RCmd), Dup, W(10), U(RCmd), Dup}, {"press 0", "release 10"}},
        {"not solo-Option: a press 0.1 s after the last is dropped, its release is not", rightCommand,
         {D(RCmd), W(50), U(RCmd), W(50), D(RCmd), W(50), U(RCmd)}, {"press 0", "release 50", "release 150"}},
        {"update during a hold: the old release delivers nothing", rightOption,
         {D(RO), W(100), Update(rightOption), W(50), U(RO), W(200), D(RO), W(100), U(RO)},
         {"press 55", "press 405", "release 450"}},
        {"update during the deferral cancels the pending press", rightOption,
         {D(RO), W(10), Update(rightOption), W(100), U(RO), W(300)}, {}},
        {"stop forgets the hold; a restarted monitor works", rightOption,
         {D(RO), W(100), Stop, W(50), U(RO), Start, W(200), D(RO), W(100), U(RO)},
         {"press 55", "press 405", "release 450"}},
    });
}

TEST(PushToTalkMonitor, EscapeCancelSuppressesOnlyTheCancelledHold)
{
    const auto &rightOption = ShortcutConfiguration::rightOption();
    runCases({
        {"Held: onEscape, the coming release is swallowed, the next hold is normal", rightOption,
         {Arm, D(RO), W(100), D(Esc), W(50), U(RO), W(200), D(RO), W(100), U(RO)},
         {"press 55", "escape 100", "press 405", "release 450"}},
        {"Deferring: onEscape and the pending press never comes", rightOption,
         {Arm, D(RO), W(10), D(Esc), W(100), U(RO), W(300)}, {"escape 10"}},
        {"Translating: onEscape, the chord's release is swallowed", rightOption,
         {Arm, D(LS), D(RO), W(50), D(Esc), W(50), U(RO), U(LS)}, {"translate 0", "escape 50"}},
        {"Suppressed: presses are ignored, the first release ends it", rightOption,
         {Arm, D(RO), W(100), D(Esc), W(10), D(LS), W(10), U(LS), W(10), U(RO), W(200), D(RO), W(100), U(RO)},
         {"press 55", "escape 100", "press 385", "release 430"}},
        {"Idle: onEscape only; the next press is not swallowed", rightOption,
         {Arm, W(500), D(Esc), W(10), D(RO), W(100), U(RO)}, {"escape 500", "press 565", "release 610"}},
        {"not armed: Escape does nothing, not even cancel a hold", rightOption,
         {D(RO), W(100), D(Esc), W(50), U(RO)}, {"press 55", "release 150"}},
        {"not armed: Escape in the deferral is no chord", rightOption,
         {D(RO), W(10), D(Esc), W(100), U(RO)}, {"press 55", "release 110"}},
    });
}

// With AltGr on right Alt, typing "@" or "€" must never start, end or
// leave a take; a lone tap still works, whatever the activation mode.
TEST(PushToTalkMonitor, AnAltGrKeyIsDecidedAtItsRelease)
{
    const auto &rightOption = ShortcutConfiguration::rightOption();
    const auto &bothOption = ShortcutConfiguration::bothOption();
    const auto &leftOption = ShortcutConfiguration::leftOption();
    const auto &f5 = ShortcutConfiguration::f5Key();
    const Step tap[] = {D(RO), W(30), U(RO)};
    const auto with = [](std::initializer_list<Step> a, std::initializer_list<Step> b) {
        std::vector<Step> steps(a);
        steps.insert(steps.end(), b);
        return steps;
    };
    runCases({
        {"a character typed at once: nothing", rightOption,
         {AltGrLayout, D(RO), W(20), D(A), U(A), W(30), U(RO), W(300)}, {}},
        {"a character typed after a long hold: nothing", rightOption,
         {AltGrLayout, D(RO), W(900), D(A), U(A), W(30), U(RO), W(300)}, {}},
        {"two characters on one hold: nothing", rightOption,
         {AltGrLayout, D(RO), W(100), D(A), U(A), W(100), R(A), U(A), W(50), U(RO)}, {}},
        {"a tap: the press at the release, no release", rightOption, {AltGrLayout, tap[0], tap[1], tap[2], W(300)},
         {"press 30"}},
        {"a lone hold is a tap too: nothing before the release", rightOption, {AltGrLayout, D(RO), W(2000), U(RO)},
         {"press 2000"}},
        {"the next tap releases the first press, then presses", rightOption,
         with({AltGrLayout, tap[0], tap[1], tap[2], W(3000)}, {tap[0], tap[1], tap[2]}),
         {"press 30", "release 3060", "press 3060"}},
        {"a character typed between two taps touches neither", rightOption,
         with({AltGrLayout, tap[0], tap[1], tap[2], W(1000), D(RO), W(200), D(A), U(A), U(RO), W(1000)},
              {tap[0], tap[1], tap[2]}),
         {"press 30", "release 2260", "press 2260"}},
        {"Shift, then AltGr alone: the translate chord, at the release", rightOption,
         {AltGrLayout, D(LS), W(10), D(RO), W(100), U(RO), W(10), U(LS)}, {"translate 110"}},
        {"AltGr, then Shift: the translate chord as well", rightOption,
         {AltGrLayout, D(RO), W(10), D(LS), W(100), U(LS), W(10), U(RO)}, {"translate 120"}},
        {"Shift and AltGr with a character: nothing", rightOption,
         {AltGrLayout, D(LS), D(RO), W(50), D(A), U(A), U(RO), U(LS), W(300)}, {}},
        {"another modifier with AltGr is a combination: nothing", rightOption,
         {AltGrLayout, D(RO), W(50), D(LCtrl), U(LCtrl), W(50), U(RO), W(300)}, {}},
        {"Escape while AltGr is down: onEscape, and its release is swallowed", rightOption,
         {Arm, AltGrLayout, D(RO), W(100), D(Esc), W(50), U(RO), W(300)}, {"escape 100"}},
        {"a restart between two taps: the second still releases the first", rightOption,
         with({AltGrLayout, tap[0], tap[1], tap[2], Stop, Start, W(500)}, {tap[0], tap[1], tap[2]}),
         {"press 30", "release 560", "press 560"}},
        {"a restart while AltGr is down forgets it", rightOption,
         {AltGrLayout, D(RO), W(50), Stop, Start, W(50), U(RO), W(300)}, {}},
        {"both Option keys: left Alt keeps its deferral", bothOption, {AltGrLayout, D(LO), W(100), U(LO)},
         {"press 55", "release 100"}},
        {"a shortcut without right Alt: AltGr typing is nothing to it", leftOption,
         {AltGrLayout, D(RO), W(100), D(A), U(A), U(RO), W(100), D(LO), W(100), U(LO)}, {"press 255", "release 300"}},
        {"a key-press shortcut: only the translate chord hangs on AltGr", f5,
         {AltGrLayout, D(RO), W(30), U(RO), W(300), D(F5), W(50), U(F5)}, {"press 330", "release 380"}},
    });
}

TEST(PushToTalkMonitor, KeyPressShortcutFollowsItsTransitions)
{
    const auto &f5 = ShortcutConfiguration::f5Key();
    runCases({
        {"F5: press, repeats give nothing, release", f5, {D(F5), W(100), R(F5), R(F5), W(100), U(F5)},
         {"press 0", "release 200"}},
        {"Held: the same key-down from a second source is nothing", f5, {D(F5), Dup, W(50), U(F5), Dup},
         {"press 0", "release 50"}},
        {"a required modifier that is missing: nothing", withMask(f5, ModifierFlags::command),
         {D(F5), U(F5), W(300), D(LCmd), D(F5), W(50), U(F5), U(LCmd)}, {"press 300", "release 350"}},
        {"further modifiers may be down", withMask(f5, ModifierFlags::command),
         {D(LS), D(RCmd), D(F5), W(50), U(F5)}, {"press 0", "release 50"}},
        {"other keys and their repeats: nothing", f5, {D(A), R(A), U(A), D(97), U(97)}, {}},
        {"Translating: the key goes down, nothing", f5, {D(LS), D(RO), W(10), D(F5)}, {"translate 0"}},
        {"Escape during the hold: the key-up is swallowed and ends the suppression", f5,
         {Arm, D(F5), W(100), D(Esc), W(50), U(F5), W(300), D(F5), W(50), U(F5)},
         {"press 0", "escape 100", "press 450", "release 500"}},
        {"Suppressed: a key-down still presses; its key-up ends the suppression", f5,
         {Arm, D(LS), D(RO), W(10), D(Esc), W(10), D(F5), W(10), U(F5), W(300), D(F5), W(10), U(F5)},
         {"translate 0", "escape 10", "press 20", "press 330", "release 340"}},
    });
}

TEST(PushToTalkMonitor, SoloOptionMeansOnlyOptionKeysWithTheOptionBit)
{
    struct Row {
        ShortcutConfiguration configuration;
        bool solo;
    };
    ShortcutConfiguration leftWithFn = ShortcutConfiguration::leftOption();
    leftWithFn.requiredModifiers |= ModifierFlags::function;
    ShortcutConfiguration noKeys = ShortcutConfiguration::rightOption();
    noKeys.keyCodes.clear();
    ShortcutConfiguration optionAndCommand = ShortcutConfiguration::bothOption();
    optionAndCommand.keyCodes = {58, 54};
    ShortcutConfiguration asKeyPress = ShortcutConfiguration::rightOption();
    asKeyPress.triggerType = ShortcutConfiguration::TriggerType::keyPress;
    const Row rows[] = {
        {ShortcutConfiguration::bothOption(), true},  {ShortcutConfiguration::rightOption(), true},
        {ShortcutConfiguration::leftOption(), true},  {leftWithFn, true},
        {ShortcutConfiguration::rightOptionShift(), false}, {noKeys, false},
        {optionAndCommand, false}, {asKeyPress, false}, {ShortcutConfiguration::rightCommand(), false},
    };
    for (const Row &row : rows) {
        MonitorHarness harness(row.configuration);
        EXPECT_EQ(harness.monitor->isSoloOptionConfiguration(), row.solo) << row.configuration.id().toStdString();
    }
}

TEST(PushToTalkMonitor, EscapeIsGrabbedExactlyWhileArmedAndRunning)
{
    MonitorHarness harness(ShortcutConfiguration::rightOption());
    FakeKeySource &source = *harness.source;
    PushToTalkMonitor &monitor = *harness.monitor;
    EXPECT_TRUE(monitor.listensGlobally());
    EXPECT_FALSE(source.grabbed);

    monitor.setEscapeCancelArmed(true);
    EXPECT_TRUE(source.grabbed);
    EXPECT_TRUE(monitor.canSwallowEscape());
    monitor.setEscapeCancelArmed(true);
    EXPECT_EQ(source.grabAttempts, 1) << "an armed grab is not taken twice";

    monitor.setEscapeCancelArmed(false);
    EXPECT_FALSE(source.grabbed);
    EXPECT_FALSE(monitor.canSwallowEscape());

    // Armed while stopped: taken at the next start, released by stop.
    monitor.stop();
    monitor.setEscapeCancelArmed(true);
    EXPECT_FALSE(source.grabbed);
    EXPECT_TRUE(monitor.start());
    EXPECT_TRUE(source.grabbed);
    EXPECT_TRUE(monitor.start()) << "start while running";
    EXPECT_EQ(source.starts, 2);
    monitor.stop();
    EXPECT_FALSE(source.grabbed);
    EXPECT_FALSE(monitor.canSwallowEscape());
    EXPECT_TRUE(monitor.isEscapeCancelArmed()) << "stop leaves the arm as it was";

    // A key another client holds: Escape still cancels, it just is not withheld.
    source.grabSucceeds = false;
    monitor.start();
    EXPECT_FALSE(monitor.canSwallowEscape());
    harness.run({D(Esc)});
    EXPECT_EQ(harness.log, std::vector<std::string>{"escape 0"});
}

TEST(PushToTalkMonitor, EscapeObserverSeesEveryGlobalEscape)
{
    MonitorHarness harness(ShortcutConfiguration::rightOption());
    int observed = 0;
    harness.monitor->setEscapeKeyObserver([&] {
        ++observed;
        harness.log.push_back("observed");
    });
    harness.run({D(Esc), U(Esc), D(A), U(A), Arm, D(Esc), U(Esc)});
    EXPECT_EQ(observed, 2);
    EXPECT_EQ(harness.log, (std::vector<std::string>{"observed", "escape 0", "observed"}));
}

TEST(PushToTalkMonitor, CallbacksMayRestartTheMonitor)
{
    MonitorHarness harness(ShortcutConfiguration::rightCommand());
    PushToTalkMonitor &monitor = *harness.monitor;
    int presses = 0;
    // A callback that restarts the monitor and changes the shortcut.
    harness.monitor->setOnTranslatePress([&] {
        monitor.stop();
        monitor.start();
        monitor.update(ShortcutConfiguration::f5Key());
        ++presses;
    });
    harness.run({D(LS), D(RO), U(RO), U(LS), W(300), D(F5), U(F5)});
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(harness.log, (std::vector<std::string>{"press 300", "release 300"}));
}

namespace {

class KeyRecordingWidget final : public QWidget {
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys.push_back(event->key()); }
};

void sendKey(QWidget &target, QEvent::Type type, int key, quint32 scanCode, bool autoRepeat = false)
{
    QKeyEvent event(type, key, Qt::NoModifier, scanCode, 0, 0, QString(), autoRepeat);
    QCoreApplication::sendEvent(&target, &event);
}

} // namespace

TEST(PushToTalkMonitor, OwnWindowsNeverSeeAnArmedEscape)
{
    auto clock = std::make_unique<FakeSchedulingClock>();
    std::vector<std::string> log;
    PushToTalkMonitor monitor(
        ShortcutConfiguration::rightOption(), [&] { log.push_back("press"); }, [&] { log.push_back("release"); },
        [&] { log.push_back("escape"); }, nullptr, std::move(clock));
    ASSERT_TRUE(monitor.start()) << "the own-window filter alone is running";
    EXPECT_FALSE(monitor.listensGlobally());

    KeyRecordingWidget window;
    sendKey(window, QEvent::KeyPress, Qt::Key_Escape, 9);
    EXPECT_EQ(window.keys, std::vector<int>{Qt::Key_Escape}) << "not armed: the window gets Escape";
    EXPECT_TRUE(log.empty());

    monitor.setEscapeCancelArmed(true);
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier, 9, 0, 0);
    override.ignore();
    EXPECT_TRUE(QCoreApplication::sendEvent(&window, &override));
    EXPECT_TRUE(override.isAccepted()) << "no Escape shortcut fires while armed";
    sendKey(window, QEvent::KeyPress, Qt::Key_Escape, 9);
    sendKey(window, QEvent::KeyPress, Qt::Key_Escape, 0); // synthesised, no scan code
    EXPECT_EQ(window.keys.size(), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"escape", "escape"}));

    monitor.stop();
    sendKey(window, QEvent::KeyPress, Qt::Key_Escape, 9);
    EXPECT_EQ(window.keys.size(), 2u) << "a stopped monitor withholds nothing";

    // The Escape callback may stop the monitor while its filter runs.
    PushToTalkMonitor *self = nullptr;
    PushToTalkMonitor stopping(
        ShortcutConfiguration::rightOption(), [] {}, [] {}, [&] { self->stop(); }, nullptr,
        std::make_unique<FakeSchedulingClock>());
    self = &stopping;
    stopping.start();
    stopping.setEscapeCancelArmed(true);
    sendKey(window, QEvent::KeyPress, Qt::Key_Escape, 9);
    EXPECT_FALSE(stopping.isRunning());
    EXPECT_EQ(window.keys.size(), 2u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(PushToTalkMonitor, OwnWindowKeysDrivePressesOnlyWithoutAGlobalSource)
{
    struct Row {
        bool globalSource;
        Qt::Key key; // what the layout makes of right Alt
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {false, Qt::Key_Alt, {"press", "release"}},
        // AltGr: decided at the release, a tap.
        {false, Qt::Key_AltGr, {"press"}},
        // The global source reports these keys itself.
        {true, Qt::Key_Alt, {}},
        {true, Qt::Key_AltGr, {}},
    };
    for (const Row &row : rows) {
        auto clock = std::make_unique<FakeSchedulingClock>();
        FakeSchedulingClock &time = *clock;
        std::vector<std::string> log;
        std::unique_ptr<FakeKeySource> source = row.globalSource ? std::make_unique<FakeKeySource>() : nullptr;
        PushToTalkMonitor monitor(
            ShortcutConfiguration::rightOption(), [&] { log.push_back("press"); }, [&] { log.push_back("release"); },
            [] {}, std::move(source), std::move(clock));
        monitor.start();

        // Right Alt is X11 keycode 108 whatever the layout makes of it.
        KeyRecordingWidget window;
        sendKey(window, QEvent::KeyPress, row.key, 108);
        sendKey(window, QEvent::KeyPress, row.key, 108, true);
        time.advance(100ms);
        sendKey(window, QEvent::KeyRelease, row.key, 108);
        EXPECT_EQ(log, row.expected) << "global source " << row.globalSource << ", key " << row.key;
    }
}
