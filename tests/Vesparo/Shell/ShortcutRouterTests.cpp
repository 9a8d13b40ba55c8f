/*
 * Feeds presses, releases, Escape and the loss of the desktop's shortcuts into the router and
 * compares the exact list of calls it makes. The fake controls supply the status the router reads
 * and record what it asks for; arming and disarming Escape go into the same list, so their order
 * against the take's calls is checked as well. Escape has two paths: one seen anywhere is handled
 * on a later turn of the event loop, while one in the application's own windows is caught by an
 * event filter and acted on at once.
 */
#include "Shell/ShortcutRouter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using Kind = DictationStatus::Kind;

// The coordinator as the router sees it: a status and take mode set by the
// test, and every call written down. A begin or toggle from idle starts a
// take unless `acceptsStart` is off (a toggle inside the debounce).
class FakeControls final : public DictationControls {
public:
    DictationStatus current = DictationStatus::ready();
    DictationTakeMode mode = DictationTakeMode::dictate;
    bool acceptsStart = true;
    QStringList calls;

    DictationStatus status() const override { return current; }
    DictationTakeMode takeMode() const override { return mode; }
    void beginDictation() override
    {
        calls << "begin";
        startIfAccepted();
    }
    // Only recorded: the status stays at recording, so a test that needs the take to be over sets
    // `current` itself.
    void endDictation() override { calls << "end"; }
    void toggleDictation() override
    {
        calls << "toggle";
        startIfAccepted();
    }
    // The translate calls never change the status, even from idle; only begin and toggle can start
    // a take here.
    void beginTranslateDictation() override { calls << "beginTranslate"; }
    void toggleTranslate() override { calls << "toggleTranslate"; }
    void promoteListeningTake(DictationTakeMode to) override { calls << "promote:" + to.rawValue(); }
    void cancelRecording() override
    {
        calls << "cancel";
        // Puts the status back to ready, so anything the router or the filter reads after a cancel
        // sees an idle take.
        current = DictationStatus::ready();
    }

private:
    void startIfAccepted()
    {
        // A completed or failed take counts as idle and may be followed by a new one. While
        // recording or transcribing the status is left as it is, so a toggle on a busy take is
        // written down without effect.
        const auto kind = current.kind();
        const bool idle = kind != DictationStatus::Kind::recording && kind != DictationStatus::Kind::transcribing;
        if (idle && acceptsStart)
            current = DictationStatus::recording();
    }
};

// Builds the router last, after the controls and the activation mode its lambdas read. The mode is
// fetched through a lambda, so a test can still change `activation` once the router exists. The
// lambdas hold `this`, so the object must not be moved or copied.
struct Router {
    FakeControls controls;
    DictationActivationMode activation = DictationActivationMode::hold;
    ShortcutRouter router{controls, [this] { return activation; },
                          [this](bool armed) { controls.calls << (armed ? "arm" : "disarm"); }};
};

DictationStatus statusOf(Kind kind)
{
    switch (kind) {
    case Kind::ready:
        return DictationStatus::ready();
    case Kind::recording:
        return DictationStatus::recording();
    case Kind::transcribing:
        return DictationStatus::transcribing();
    case Kind::completed:
        return DictationStatus::completed();
    case Kind::failed:
        // Leaves the switch for the return below it, which also gives the function a result on
        // every path.
        break;
    }
    return DictationStatus::failed(QStringLiteral("No speech detected."));
}

const char *nameOf(Kind kind)
{
    // Indexed by the enum's number, so the order must match the declaration of Kind; a new kind
    // needs an entry here and in the list `all`.
    static const char *names[] = {"ready", "recording", "transcribing", "completed", "failed"};
    return names[int(kind)];
}

enum class Event { press, release, translate, shortcutsLost };

// One row stands for several cases: the event is tried from each listed status, and every one must
// yield the same calls. An empty `expected` means that the router must do nothing at all.
struct Row {
    DictationActivationMode activation;
    Event event;
    QList<Kind> statuses;
    DictationTakeMode takeMode;
    QStringList expected;
};

// Finished takes are grouped with ready, because a press after either starts a new take.
const QList<Kind> idle{Kind::ready, Kind::completed, Kind::failed};
const QList<Kind> busy{Kind::recording, Kind::transcribing};
const QList<Kind> all{Kind::ready, Kind::recording, Kind::transcribing, Kind::completed, Kind::failed};
const QList<Kind> allButRecording{Kind::ready, Kind::transcribing, Kind::completed, Kind::failed};
constexpr auto hold = DictationActivationMode::hold;
constexpr auto toggle = DictationActivationMode::toggle;
const DictationTakeMode dictate = DictationTakeMode::dictate;
const DictationTakeMode edit = DictationTakeMode::edit;
const DictationTakeMode translate = DictationTakeMode::translate;

} // namespace

TEST(ShortcutRouter, RoutesEveryEventByActivationModeAndStatus)
{
    const Row rows[] = {
        // Hold: a press starts a take only when none is busy; the release ends a recording one.
        {hold, Event::press, idle, dictate, {"arm", "begin"}},
        {hold, Event::press, busy, dictate, {}},
        {hold, Event::release, {Kind::recording}, dictate, {"end"}},
        {hold, Event::release, allButRecording, dictate, {}},
        {hold, Event::translate, {Kind::recording}, dictate, {"promote:translate"}},
        {hold, Event::translate, {Kind::recording}, edit, {"promote:translate"}},
        {hold, Event::translate, {Kind::recording}, translate, {}},
        {hold, Event::translate, {Kind::transcribing}, dictate, {}},
        {hold, Event::translate, idle, dictate, {"beginTranslate"}},
        // Toggle: every press goes to the toggle, releases never count.
        {toggle, Event::press, idle, dictate, {"arm", "toggle"}},
        {toggle, Event::press, busy, dictate, {"toggle"}},
        {toggle, Event::release, all, dictate, {}},
        {toggle, Event::translate, {Kind::recording}, dictate, {"promote:translate"}},
        {toggle, Event::translate, {Kind::recording}, edit, {"promote:translate"}},
        {toggle, Event::translate, {Kind::recording}, translate, {"toggleTranslate"}},
        {toggle, Event::translate, {Kind::transcribing}, dictate, {"toggleTranslate"}},
        {toggle, Event::translate, idle, dictate, {"toggleTranslate"}},
        // The desktop's shortcuts gone: a recording take ends in either mode.
        {hold, Event::shortcutsLost, {Kind::recording}, dictate, {"end"}},
        {toggle, Event::shortcutsLost, {Kind::recording}, translate, {"end"}},
        {toggle, Event::shortcutsLost, allButRecording, dictate, {}},
    };
    for (const Row &row : rows) {
        for (Kind kind : row.statuses) {
            // A fresh router for each status keeps calls and state from one case out of the next.
            Router r;
            r.activation = row.activation;
            r.controls.current = statusOf(kind);
            r.controls.mode = row.takeMode;
            switch (row.event) {
            case Event::press:
                r.router.press();
                break;
            case Event::release:
                r.router.release();
                break;
            case Event::translate:
                r.router.translatePress();
                break;
            case Event::shortcutsLost:
                r.router.shortcutsLost();
                break;
            }
            // The lists are compared whole, so an extra call or a different order fails. For
            // example, a hold press from ready must give "arm" then "begin", with no "disarm",
            // because the fake has moved to recording by then.
            EXPECT_EQ(r.controls.calls, row.expected)
                << row.activation.rawValue().toStdString() << " event " << int(row.event) << " in " << nameOf(kind)
                << " (" << row.takeMode.rawValue().toStdString() << ")";
        }
    }
}

TEST(ShortcutRouter, APressThatStartsNoTakeLeavesEscapeDisarmed)
{
    // Otherwise Escape stays taken from every other application while idle.
    for (const DictationActivationMode activation : {hold, toggle}) {
        for (Kind kind : idle) {
            Router r;
            r.activation = activation;
            r.controls.current = statusOf(kind);
            // The fake records the call but stays idle, which is how the router can tell that no
            // take began.
            r.controls.acceptsStart = false;
            r.router.press();
            const QString call = activation == hold ? QStringLiteral("begin") : QStringLiteral("toggle");
            // Arming comes before the attempt, so Escape is already in place when a take does
            // start; the disarm takes it back when none did.
            EXPECT_EQ(r.controls.calls, (QStringList{"arm", call, "disarm"}))
                << activation.rawValue().toStdString() << " in " << nameOf(kind);
        }
    }
}

TEST(ShortcutRouter, EscapeAnywhereIsHandledOnALaterTurnAndOnlyForABusyTake)
{
    for (Kind kind : all) {
        Router r;
        r.controls.current = statusOf(kind);
        r.router.escapeKeyDownAnywhere();
        EXPECT_TRUE(r.controls.calls.isEmpty()) << "handled later, not inside the key event";
        // Delivers only what was posted to this router, so the deferred step runs without serving
        // the rest of the event loop.
        QCoreApplication::sendPostedEvents(&r.router);
        const bool busyTake = kind == Kind::recording || kind == Kind::transcribing;
        EXPECT_EQ(r.controls.calls, busyTake ? QStringList{"cancel"} : QStringList{}) << nameOf(kind);
    }

    // The status is read when the key is handled: a take that ended
    // meanwhile is not cancelled.
    Router r;
    r.controls.current = DictationStatus::recording();
    r.router.escapeKeyDownAnywhere();
    r.controls.current = DictationStatus::completed();
    QCoreApplication::sendPostedEvents(&r.router);
    EXPECT_TRUE(r.controls.calls.isEmpty());
}

namespace {

// Records the keys that get past the filter. The event is not passed on to QWidget, so no default
// key handling interferes.
class CountingWidget : public QWidget {
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys << event->key(); }
};

} // namespace

TEST(ShortcutRouter, OwnWindowFilterWithholdsEscapeOnlyWhileATakeIsBusy)
{
    for (Kind kind : all) {
        Router r;
        r.controls.current = statusOf(kind);
        OwnWindowEscapeFilter filter(r.router);
        // Installed on the application, so it sees events for the window before the window does.
        // It is removed before the checks, and must not stay installed into the next case.
        qApp->installEventFilter(&filter);
        CountingWidget window;

        QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
        // A new key event starts out accepted, so without this the check on isAccepted() would
        // pass even if the filter did nothing.
        override.ignore(); // as the shortcut map sends it
        QApplication::sendEvent(&window, &override);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&window, &escape);
        // Shows that the filter withholds Escape and not typing: the letter must arrive whatever
        // status the case began in.
        QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&window, &letter);
        qApp->removeEventFilter(&filter);

        const bool busyTake = kind == Kind::recording || kind == Kind::transcribing;
        EXPECT_EQ(override.isAccepted(), busyTake) << "a busy take claims Escape before any shortcut; "
                                                   << nameOf(kind);
        EXPECT_EQ(window.keys, (busyTake ? QList<int>{Qt::Key_A} : QList<int>{Qt::Key_Escape, Qt::Key_A}))
            << nameOf(kind);
        // Two Escape events went through the filter, yet only one cancel is expected. No posted
        // events are sent here, so the cancel must have happened during the delivery itself.
        EXPECT_EQ(r.controls.calls, busyTake ? QStringList{"cancel"} : QStringList{}) << nameOf(kind);
    }
}
