/*
 * Takes the Home panel's model through dictations on a faked rig and compares what it would show:
 * status, record button, activity and hints. A test changes the settings or moves the take on,
 * then asks the model again; a StatusDisplay is a copy and does not follow later changes. To stop
 * a take in the transcribing state, the transcriber is held before the second press and released
 * with completeAll. Two groups of tests need no rig, as they call static text functions.
 */
#include "LivePanelRig.h"

#include "Home/HomeLivePanelModel.h"
#include "Integration/ShortcutConfiguration.h"
#include "Localization/LocalizedStrings.h"

namespace {

class HomeLivePanelModelTest : public ::testing::Test, public LivePanelRig {
public:
    HomeLivePanelModel &model()
    {
        // Created once and kept, so the readiness set on it and the signals connected to it hold
        // for the whole test.
        if (!m_model)
            m_model = std::make_unique<HomeLivePanelModel>(settings(), c());
        return *m_model;
    }

private:
    std::unique_ptr<HomeLivePanelModel> m_model;
};

TEST_F(HomeLivePanelModelTest, ReadyStatusDependsOnReadiness)
{
    // Read from the settings, so the expected sentences stay right whatever the default shortcut
    // is.
    const QString title = settings().shortcutConfig().shownTitle();
    settings().setDictationActivationMode(DictationActivationMode::toggle);

    // setReady has not been called yet, so this is the model's starting state.
    HomeLivePanelModel::StatusDisplay display = model().statusDisplay();
    EXPECT_EQ(display.symbol, QStringLiteral("mic.fill"));
    EXPECT_EQ(display.color, HomeLivePanelModel::orange());
    EXPECT_EQ(display.title, QStringLiteral("Setup required"));
    EXPECT_EQ(display.message, HomeLivePanelModel::setupMessage);
    // Not ready still lets the user try a take.
    EXPECT_TRUE(model().recordButtonEnabled());

    model().setReady(true);
    display = model().statusDisplay();
    EXPECT_TRUE(display.symbol.isEmpty()) << "the brand mark stands in";
    EXPECT_EQ(display.title, QStringLiteral("Ready"));
    EXPECT_EQ(display.message, QStringLiteral("Press ") + title + QStringLiteral(" once, then speak naturally."));

    // Only the setting changes; the next call has to word the message for holding without any
    // refresh in between.
    settings().setDictationActivationMode(DictationActivationMode::hold);
    EXPECT_EQ(model().statusDisplay().message,
              QStringLiteral("Hold ") + title + QStringLiteral(" and speak. Release when finished."));
}

TEST_F(HomeLivePanelModelTest, ATakeFromTheWindowRunsThroughEveryStateAndInsertsNothing)
{
    model().setReady(true);
    settings().setDictationActivationMode(DictationActivationMode::toggle);
    const QString title = settings().shortcutConfig().shownTitle();

    pressAfter(1.0, [&] { model().pressRecordButton(); });
    ASSERT_EQ(c().status(), DictationStatus::recording());
    HomeLivePanelModel::StatusDisplay display = model().statusDisplay();
    EXPECT_EQ(display.symbol, QStringLiteral("waveform"));
    EXPECT_EQ(display.title, QStringLiteral("Listening"));
    EXPECT_EQ(display.message,
              QStringLiteral("Speak naturally. Press ") + title + QStringLiteral(" again when you are finished."));
    EXPECT_TRUE(display.pulses);
    EXPECT_EQ(model().activity(), HomeLivePanelModel::Activity::listening);
    EXPECT_EQ(model().recordButtonText(), QStringLiteral("Stop Recording"));
    EXPECT_EQ(model().recordButtonSymbol(), QStringLiteral("stop.fill"));
    EXPECT_EQ(model().recordButtonTint(), HomeLivePanelModel::red());

    // Has to be set before the press that ends the recording; otherwise the answer could arrive
    // before the transcribing state is looked at.
    transcriber.hold = true;
    // Gives the take a piece of audio and a second of recording time before it is stopped.
    recorder.writeSegment(Audio::tone(1));
    clock.advance(1);
    settle();
    pressAfter(0.1, [&] { model().pressRecordButton(); });
    ASSERT_EQ(c().status(), DictationStatus::transcribing());
    display = model().statusDisplay();
    EXPECT_EQ(display.title, QStringLiteral("Transcribing"));
    EXPECT_EQ(display.message, QStringLiteral("Converting your voice to text locally..."));
    EXPECT_EQ(model().activity(), HomeLivePanelModel::Activity::transcribing);
    // The button is disabled but already carries its text for the next take; leaving a running
    // transcription is the job of the separate cancel button.
    EXPECT_FALSE(model().recordButtonEnabled());
    EXPECT_EQ(model().recordButtonText(), QStringLiteral("Start Recording"));
    EXPECT_TRUE(model().showsCancelButton());

    transcriber.completeAll();
    runUntilFinished();
    ASSERT_EQ(c().status(), DictationStatus::completed());
    display = model().statusDisplay();
    EXPECT_EQ(display.symbol, QStringLiteral("checkmark"));
    EXPECT_EQ(display.color, HomeLivePanelModel::green());
    EXPECT_EQ(display.message, c().completionMessage());
    EXPECT_EQ(model().activity(), HomeLivePanelModel::Activity::none);
    EXPECT_FALSE(model().showsCancelButton());
    EXPECT_EQ(c().lastTranscript(), QStringLiteral("hello world"));
    // A take started from the window ends up as the last transcript only, so nothing may reach the
    // inserter.
    EXPECT_TRUE(inserter.inserted.isEmpty());
}

TEST_F(HomeLivePanelModelTest, CancelKeepsTheRecordingAndShowsTheFailure)
{
    pressAfter(1.0, [&] { model().pressRecordButton(); });
    transcriber.hold = true;
    recorder.writeSegment(Audio::tone(1));
    clock.advance(1);
    settle();
    pressAfter(0.1, [&] { model().pressRecordButton(); });
    ASSERT_TRUE(model().showsCancelButton());

    // The transcriber is still held and completeAll is not called, so it is the cancellation that
    // ends this take.
    model().cancelTranscription();
    runUntilFinished();
    const HomeLivePanelModel::StatusDisplay display = model().statusDisplay();
    EXPECT_EQ(display.symbol, QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(display.title, QStringLiteral("Needs attention"));
    EXPECT_EQ(display.message, DictationCoordinator::cancelledMessage);
    // Cancelling gives up the transcription, not the audio: the take must still be listed as
    // pending.
    EXPECT_EQ(c().pendingRecordings().size(), 1);
}

TEST(HomeLivePanelModelText, LanguageNoticeIsTakenOutOfTheMessage)
{
    struct Case {
        const char *message;
        const char *notice;
        const char *shown;
    };
    // Each occurrence of the notice is removed and the rest is trimmed, so the second row keeps
    // just "Inserted." from between two notices. Where nothing is left, as in the first and last
    // rows, a fixed sentence fills the gap. The third row has no notice in it and is only trimmed.
    const Case cases[] = {
        {"Detected French.", "Detected French.", "The result is below."},
        {"Detected French. Inserted. Detected French.", "Detected French.", "Inserted."},
        {"  Inserted.\n", "Written in English.", "Inserted."},
        {"", "Detected French.", "The result is below."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(HomeLivePanelModel::messageWithoutNotice(QString::fromUtf8(c.message), QString::fromUtf8(c.notice)),
                  QString::fromUtf8(c.shown))
            << c.message;
    }
}

TEST(HomeLivePanelModelText, DurationReadsMinutesAndTwoDigitSeconds)
{
    // Seconds are cut, not rounded: 3599.9 gives 59:59. Minutes do not turn into hours, and
    // negative or non-finite values read 0:00. Huge values stop at 2147483647 seconds, the largest
    // 32-bit int: 35791394 minutes make 2147483640 seconds and leave 7.
    const std::pair<double, const char *> cases[] = {
        {0, "0:00"},       {0.99, "0:00"}, {-4, "0:00"},
        {75, "1:15"},      {600, "10:00"}, {3599.9, "59:59"},
        {std::nan(""), "0:00"}, {std::numeric_limits<double>::infinity(), "0:00"},
        {1e300, "35791394:07"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(HomeLivePanelModel::durationText(seconds), QString::fromUtf8(text)) << seconds;
}

TEST_F(HomeLivePanelModelTest, ShortcutHintFollowsModeAndShortcut)
{
    struct Case {
        DictationActivationMode mode;
        ShortcutConfiguration shortcut;
        QString expected;
    };
    const AppInterfaceLanguage language = settings().interfaceLanguage();
    const ShortcutConfiguration bothOption = ShortcutConfiguration::bothOption();
    const ShortcutConfiguration rightOption = ShortcutConfiguration::rightOption();
    // Holding names the shortcut in the sentence. For toggling, bothOption has a sentence of its
    // own that takes no title, while rightOption uses the general one with its title filled in.
    const Case cases[] = {
        {DictationActivationMode::hold, bothOption,
         LocalizedStrings::tr(QStringLiteral("holdShortcutToDictate"), language, {bothOption.shownTitle()})},
        {DictationActivationMode::toggle, bothOption,
         LocalizedStrings::tr(QStringLiteral("pressRightOptionToStartOrStop"), language)},
        {DictationActivationMode::toggle, rightOption,
         LocalizedStrings::tr(QStringLiteral("pressShortcutToStartOrStop"), language, {rightOption.shownTitle()})},
    };
    for (const Case &c : cases) {
        settings().setDictationActivationMode(c.mode);
        settings().setShortcutConfig(c.shortcut);
        EXPECT_EQ(model().shortcutHintText(), c.expected);
        // A placeholder still in the text would mean that a sentence was fetched without its
        // argument.
        EXPECT_FALSE(model().shortcutHintText().contains(QStringLiteral("%@")));
    }
}

TEST_F(HomeLivePanelModelTest, PublishesOnlyLevelsWhileTheMicrophoneIsLive)
{
    int changes = 0;
    int levels = 0;
    QObject::connect(&model(), &HomeLivePanelModel::changed, [&] { ++changes; });
    QObject::connect(&model(), &HomeLivePanelModel::levelChanged, [&] { ++levels; });
    pressAfter(1.0, [&] { model().pressRecordButton(); });
    // Starting a take changes the display, so those signals are counted first and left out of the
    // comparison.
    const int changesWhileStarting = changes;
    // Five steps of 0.05 seconds, each followed by settle, let the ticks run one by one instead of
    // as a single jump of a quarter second.
    for (int tick = 0; tick < 5; ++tick) {
        clock.advance(0.05);
        settle();
    }
    EXPECT_GT(levels, 0);
    EXPECT_EQ(changes, changesWhileStarting) << "the listening display ticks redraw only the level";
}

} // namespace
