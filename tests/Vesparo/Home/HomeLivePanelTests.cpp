// The whole live panel through one take started from its own button; each
// state is saved under <build>/screenshots/HomeLivePanel/ to be looked at.
#include "LivePanelRig.h"

#include "Home/VoiceWaveformVisualizer.h"

#include "LayoutCheck.h"
#include "TestConfig.h"

#include <QDir>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Looks at the real panel from outside: its parts are found by object name, and what they show is
// compared with the coordinator that the rig drives.
class HomeLivePanelTest : public ::testing::Test, public LivePanelRig {
public:
    // Each test builds it after preparing the rig, since the stored style or a pending recording
    // may have to exist beforehand. As a member of this class it is destroyed before the rig.
    std::unique_ptr<HomeLivePanel> panel;

    template <typename T = QWidget>
    T *find(const char *name) const
    {
        // A missing name, or a widget of another type under that name, fails the test but still
        // returns null. Tests that go on to use such a pointer repeatedly check it first.
        T *widget = panel->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    bool shown(const char *name) const
    {
        // Asks whether the widget would be visible if the panel were, so the answer does not
        // depend on the panel's own window. A name that is not found counts as not shown.
        QWidget *widget = find(name);
        return widget && widget->isVisibleTo(panel.get());
    }
    void capture(const QString &state) const
    {
        const QString folder = QStringLiteral(QUILVO_TEST_BUILD_DIR "/screenshots/HomeLivePanel");
        // A failed ASSERT leaves only this function; the test that called it carries on.
        ASSERT_TRUE(QDir().mkpath(folder));
        const QImage image = panel->grab().toImage();
        ASSERT_FALSE(image.isNull());
        image.save(folder + QLatin1Char('/') + state + QStringLiteral("-light.png"));
    }
};

TEST_F(HomeLivePanelTest, FollowsATakeStartedFromItsButton)
{
    settings().setGlobalWritingStyle(LocalWritingStyle::notes);
    panel = std::make_unique<HomeLivePanel>(settings(), c(), rewrite, writing, saveNote);
    panel->setReady(true);
    panel->resize(900, 900);
    panel->show();
    settle();
    auto *record = find<QPushButton>("liveRecordButton");
    ASSERT_NE(record, nullptr);
    // Before the first take, the parts that belong to a running, failed or finished take must be
    // hidden.
    EXPECT_FALSE(shown("liveActivity"));
    EXPECT_FALSE(shown("liveCancelButton"));
    EXPECT_FALSE(shown("pendingRecordingsList"));
    EXPECT_FALSE(shown("liveRecoveryError"));
    EXPECT_FALSE(shown("formatChooser"));
    EXPECT_EQ(find<QLabel>("liveStatusTitle")->text(), QStringLiteral("Ready"));
    capture(QStringLiteral("ready"));

    // Clicks the button itself, so its connection to the coordinator is tested along with the
    // display.
    pressAfter(1.0, [&] { record->click(); });
    ASSERT_EQ(c().status(), DictationStatus::recording());
    EXPECT_TRUE(shown("liveActivity"));
    EXPECT_TRUE(shown("voiceWaveformVisualizer"));
    EXPECT_EQ(record->text(), QStringLiteral("Stop Recording"));
    transcriber.hold = true;
    recorder.writeSegment(Audio::tone(1));
    clock.advance(1);
    settle();
    // The expected text comes from the coordinator's own duration, so the waveform must show the
    // same time and not one it keeps itself.
    EXPECT_EQ(find<VoiceWaveformVisualizer>("voiceWaveformVisualizer")->durationText(),
              HomeLivePanelModel::durationText(c().recordingDuration()));
    capture(QStringLiteral("recording"));

    pressAfter(0.1, [&] { record->click(); });
    ASSERT_EQ(c().status(), DictationStatus::transcribing());
    EXPECT_FALSE(record->isEnabled());
    EXPECT_TRUE(shown("liveTranscribingCapsule"));
    EXPECT_TRUE(shown("liveCancelButton"));
    capture(QStringLiteral("transcribing"));

    transcriber.completeAll();
    runUntilFinished();
    ASSERT_EQ(c().status(), DictationStatus::completed());
    EXPECT_FALSE(shown("liveCancelButton"));
    EXPECT_EQ(find<QLabel>("lastTranscriptText")->text(), QStringLiteral("hello world"));
    EXPECT_TRUE(shown("formatChooser"));
    // The new transcript was handed to the writing session in the stored style.
    ASSERT_FALSE(cleanups.isEmpty());
    EXPECT_EQ(cleanups.last().text, QStringLiteral("hello world"));
    EXPECT_EQ(cleanups.last().style, LocalWritingStyle::notes);
    finishLastCleanup();
    EXPECT_TRUE(shown("formatChooserResult"));
    capture(QStringLiteral("completed"));

    // Hidden, the panel stops following the transcript.
    panel->hide();
    // The next take runs to its end, and an unchanged count shows that its transcript started no
    // cleanup.
    const qsizetype before = cleanups.size();
    speakAndFinish();
    EXPECT_EQ(cleanups.size(), before);
}

TEST_F(HomeLivePanelTest, EveryStateShowsItsTextsWholeAtTheWidthsOfTheHomePage)
{
    // The panel in its card at the window's minimum and default sizes.
    const int widths[] = {660, 760};
    QWidget card;
    auto *column = new QVBoxLayout(&card);
    // Without margins the panel gets the card's full width, so it is measured at exactly 660 and
    // 760.
    column->setContentsMargins(0, 0, 0, 0);
    panel = std::make_unique<HomeLivePanel>(settings(), c(), rewrite, writing, saveNote);
    column->addWidget(panel.get());
    // Takes up the spare height of the 1600 pixel card, so the panel is not stretched to fill it.
    column->addStretch(1);
    card.resize(widths[0], 1600);
    card.show();
    // Checks the current state at both widths. The resize has to settle before the layout is
    // inspected, or the faults would be those of the previous width. The picture is taken after
    // the loop and so shows the panel at 760.
    const auto check = [&](const char *state) {
        for (const int width : widths) {
            SCOPED_TRACE(std::string(state) + " at " + std::to_string(width));
            card.resize(width, 1600);
            settle();
            const QStringList faults = layoutFaults(card);
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
        }
        capture(QStringLiteral("layout-") + QString::fromLatin1(state));
    };

    panel->setReady(false);
    check("setup-required");
    panel->setReady(true);
    settings().setDictationActivationMode(DictationActivationMode::toggle);
    check("ready-press");
    EXPECT_EQ(find<QLabel>("liveStatusMessage")->text(), QStringLiteral("Press Right Alt once, then speak naturally."));
    settings().setDictationActivationMode(DictationActivationMode::hold);
    check("ready-hold");

    // Started through the coordinator instead of the button: the panel has to follow takes that it
    // did not begin.
    pressAfter(1.0, [&] { c().togglePreviewDictation(); });
    ASSERT_EQ(c().status(), DictationStatus::recording());
    transcriber.hold = true;
    recorder.writeSegment(Audio::tone(1));
    clock.advance(1);
    settle();
    check("recording");
    pressAfter(0.1, [&] { c().togglePreviewDictation(); });
    ASSERT_EQ(c().status(), DictationStatus::transcribing());
    check("transcribing");
    transcriber.completeAll();
    runUntilFinished();
    ASSERT_EQ(c().status(), DictationStatus::completed());
    check("completed");

    // A notice of the language: its globe, and the rest of the message.
    settings().setSelectedLanguage(SpeechLanguage::automatic);
    settings().setAutomaticOutputLanguage(AutomaticOutputLanguage::german);
    // The previous take left the transcriber held; unless it is released, the next one would stay
    // in transcribing.
    transcriber.hold = false;
    transcriber.answer = [](const QString &) {
        return TranscriptionOutput{QStringLiteral("salut tout le monde"), SpeechLanguage::french, QStringLiteral("fr")};
    };
    takeFromWindow([&] { c().togglePreviewDictation(); });
    ASSERT_FALSE(c().languageNotice().isEmpty());
    EXPECT_TRUE(shown("liveLanguageNoticeGlobe"));
    EXPECT_EQ(find<QLabel>("liveLanguageNotice")->text(), c().languageNotice());
    check("completed-with-notice");

    // A long failure pushes the rest down instead of over the status tile.
    transcriber.answer = [](const QString &) {
        return TranscriptionOutput{QStringLiteral("hello"), SpeechLanguage::english, QStringLiteral("en")};
    };
    transcriber.failure = [](const QString &) {
        return std::make_exception_ptr(DictationError::transcriptionFailed(QStringLiteral(
            "The speech model stopped answering while it read the second part of the recording, and a second attempt "
            "ended the same way after thirty seconds.")));
    };
    speakAndFinish();
    // Makes sure the take really failed, as the layout check alone would also pass on a completed
    // one.
    ASSERT_EQ(c().status().kind(), DictationStatus::Kind::failed);
    check("failed-long");

    // Adding the panel to the layout made the card its parent. The card is destroyed when the test
    // returns and deletes its children, and the unique_ptr would then delete the panel a second
    // time. Taking the parent away leaves the pointer as the only owner.
    panel->setParent(nullptr);
}

TEST_F(HomeLivePanelTest, ANewTakesTimeAppearsWithoutRollingOverTheLastTakes)
{
    panel = std::make_unique<HomeLivePanel>(settings(), c(), rewrite, writing, saveNote);
    panel->setReady(true);
    panel->show();
    settle();
    auto *record = find<QPushButton>("liveRecordButton");
    auto *visualizer = find<VoiceWaveformVisualizer>("voiceWaveformVisualizer");
    // Both pointers are used below without further checks.
    ASSERT_TRUE(record && visualizer);
    takeFromWindow([&] { record->click(); }, 2.0);
    // The first take has to leave a time other than 0:00 behind; otherwise the check after the
    // next press would prove nothing.
    ASSERT_NE(visualizer->durationText(), QStringLiteral("0:00"));

    pressAfter(1.0, [&] { record->click(); });
    ASSERT_EQ(c().status(), DictationStatus::recording());
    // Read right after the press, with no further clock time: the display must jump to 0:00 at
    // once, with no digits rolling down from the last take's time.
    EXPECT_EQ(visualizer->durationText(), QStringLiteral("0:00"));
    EXPECT_FALSE(visualizer->timeDigits().isRolling());
}

TEST_F(HomeLivePanelTest, ShowsPendingRecordingsAndTheirFailure)
{
    // The recording is left behind before the panel exists, so the panel has to pick up the list
    // and the failure when it is built, without a signal to announce them.
    leavePending();
    panel = std::make_unique<HomeLivePanel>(settings(), c(), rewrite, writing, saveNote);
    panel->resize(900, 900);
    panel->show();
    settle();
    EXPECT_TRUE(shown("pendingRecordingsList"));
    EXPECT_EQ(find<QLabel>("liveStatusTitle")->text(), QStringLiteral("Needs attention"));
    capture(QStringLiteral("pending"));
}

} // namespace
