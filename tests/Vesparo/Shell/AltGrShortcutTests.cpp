// The default shortcut, right Alt, on a layout that makes it AltGr: from the
// keyboard layer's events through the monitor and the router to the take.
#include "ShellRig.h"

#include "Shell/AppDelegate.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

constexpr qint64 letterQ = 12;

class AltGrShortcutTest : public ::testing::Test, public ShellRig {
protected:
    void altGr(bool down)
    {
        keyClock->advance(500ms);
        keys->deliver(ShortcutKeyEvent{ShortcutKeyEvent::Type::flagsChanged, ShortcutKeyCodes::rightOption,
                                       down ? ModifierFlags::option : 0, false, /*isAltGr=*/true});
        settle();
    }
    void tap()
    {
        altGr(true);
        altGr(false);
    }
    // "@" on a German keyboard: AltGr+Q, AltGr held for a while first.
    void typeAt()
    {
        altGr(true);
        keyClock->advance(400ms);
        settle();
        keys->deliver(ShortcutKeyEvent{ShortcutKeyEvent::Type::keyDown, letterQ, ModifierFlags::option, false});
        keys->deliver(ShortcutKeyEvent{ShortcutKeyEvent::Type::keyUp, letterQ, ModifierFlags::option, false});
        altGr(false);
    }
};

} // namespace

TEST_F(AltGrShortcutTest, TapsMakeOneTakeInEitherModeAndTypingNeverTouchesIt)
{
    launch();
    // With cues and silencing on, typing must not sound or mute anything.
    settings().setPlayAudioCues(true);
    settings().setPauseMediaWhileRecording(true);
    for (const DictationActivationMode mode : {DictationActivationMode::hold, DictationActivationMode::toggle}) {
        SCOPED_TRACE(mode.rawValue().toStdString());
        settings().setDictationActivationMode(mode);
        const qsizetype insertedBefore = engine->inserter.inserted.size();

        const EventLog idle = takeLog;
        const DictationStatus before = status();
        typeAt();
        EXPECT_EQ(status(), before) << "typing started a take";
        EXPECT_EQ(takeLog, idle);
        EXPECT_EQ(sessionFoldersLeft(), 0);

        tap();
        ASSERT_EQ(status(), DictationStatus::recording());
        engine->recorder.writeSegment(Audio::tone(1.0));
        engine->clock.advance(1.0);
        const EventLog recording = takeLog;
        typeAt();
        EXPECT_EQ(status(), DictationStatus::recording()) << "typing ended the take";
        EXPECT_EQ(takeLog, recording);

        tap();
        EXPECT_NE(status(), DictationStatus::recording());
        finishTake();
        EXPECT_EQ(status(), DictationStatus::completed());
        EXPECT_EQ(engine->inserter.inserted.size(), insertedBefore + 1);
        EXPECT_EQ(sessionFoldersLeft(), 0);
        engine->clock.advance(1.0);
    }
}
