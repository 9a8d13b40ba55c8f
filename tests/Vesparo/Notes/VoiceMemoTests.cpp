/*
 * Checks how a spoken memo travels from the notes page through the coordinator into a note, with a
 * recorder and a transcriber that the tests control. A take starts from the page, gets audio and a
 * clock step, is stopped, and runs until its text is delivered; two tests without a fixture check
 * the title rule and the time text. Two kinds of waiting are involved: scheduler.runPosted() runs
 * the page's own posted steps, while settle() and runUntilFinished() move the coordinator along.
 * Much of it concerns the take's target, which stays the note it began in even when the selection
 * changes or the page is destroyed.
 */
#include "NotesTestSupport.h"

#include "TextProcessing/VoiceMemoFormatter.h"


namespace {

const QString kSaved = QStringLiteral("Your text was saved to the original note.");
// Compared as the start of the completion message, which may go on after this text.
const QString kNotSaved =
    QStringLiteral("The note could not be saved. Your text is available below to copy or export.");

class VoiceMemoTest : public NotesTest {
protected:
    // Sets what the transcriber returns for later takes, so it has to be called before the take is
    // stopped. Tests that skip it get the rig's "hello world".
    void answer(const QString &text)
    {
        transcriber.answer = [text](const QString &) {
            return TranscriptionOutput{text, SpeechLanguage::english, QStringLiteral("en")};
        };
    }
    // Speaks into the running take and presses the voice memo button to stop it.
    void speakAndStop()
    {
        settle();
        // A failed ASSERT leaves this helper only; the calling test goes on to its own checks.
        ASSERT_TRUE(c().isCaptureStarted());
        recorder.writeSegment(Audio::tone(1));
        clock.advance(1);
        settle();
        page().pressVoiceMemoButton();
        runUntilFinished();
    }
};

using Label = NotesPageModel::VoiceMemoButton::Label;

} // namespace

TEST(VoiceMemoTitles, ATitleIsTakenOnlyFromAFreshNote)
{
    // Longer than the 60 characters a title taken from the first line may have, so the expected
    // title is cut after "comes" and ends in an ellipsis.
    const QString longLine = QStringLiteral("This sentence has many more than ten words so no title comes from it at all");
    // Title and body change by separate rules. A new title needs both a placeholder title
    // ("Untitled Note", or one beginning like a voice memo's, in either case of letters) and a
    // blank body; " \n " counts as blank, "Milk" does not. The spoken title leaves the body only
    // if text remains after it, so "Title Groceries." alone is kept as the body and the words are
    // not lost.
    const struct {
        const char *name;
        QString transcript, title, body;
        QString newTitle, newBody;
    } cases[] = {
        {"spoken title and text", "Title Groceries. Milk and eggs.", "Untitled Note", "", "Groceries", "Milk and eggs."},
        {"only a spoken title", "Title Groceries.", "Voice memo · Mar 5, 2025 9:41 AM", "", "Groceries",
         "Title Groceries."},
        {"no title found: the first line", longLine, "Untitled Note", " \n ", longLine.left(60) + QStringLiteral("…"),
         longLine},
        {"a one-line transcript is title and body", "Ask Sam to bring the red box to the big old shed now",
         "voice memo", "", "Ask Sam to bring the red box to the big old shed now",
         "Ask Sam to bring the red box to the big old shed now"},
        {"a real title is kept", "More text.", "Shopping", "", "Shopping", "More text."},
        {"text in the body: appended on a new line", "More text.", "Untitled Note", "Milk", "Untitled Note",
         "Milk\nMore text."},
        {"a body ending in a line feed gets no second one", "More text.", "Shopping", "Milk\n", "Shopping",
         "Milk\nMore text."},
    };
    for (const auto &c : cases) {
        // Works on plain strings, without a store or page, so each row stands alone.
        const auto [title, body] = NotesPageModel::applyVoiceMemoTitleIfNeeded(c.transcript, c.title, c.body);
        EXPECT_EQ(str(title), str(c.newTitle)) << c.name;
        EXPECT_EQ(str(body), str(c.newBody)) << c.name;
    }
}

TEST(VoiceMemoTitles, ElapsedTimeInMinutesAndSeconds)
{
    // Seconds are cut, not rounded: 75.9 becomes 75, which is 1:15. There is no hours part, so
    // 3600 gives 60:00. Negative and NaN values count as zero, and huge ones stop at the largest
    // 32-bit integer: 2147483647 seconds is 35791394 minutes and 7 seconds.
    const struct {
        double seconds;
        const char *text;
    } cases[] = {{0, "0:00"},         {59.99, "0:59"},   {75.9, "1:15"},    {600, "10:00"},
                 {3600, "60:00"},     {-4, "0:00"},      {std::nan(""), "0:00"},
                 {1e300, "35791394:07"}};
    for (const auto &c : cases)
        EXPECT_EQ(str(NotesPageModel::recordingDurationText(c.seconds)), c.text) << c.seconds;
}

TEST_F(VoiceMemoTest, ANewVoiceMemoListensIntoADatedNoteAndTakesItsTitleFromTheSpeech)
{
    // This setting is what puts the sentence about muted apps at the start of the banner's detail.
    settings().setPauseMediaWhileRecording(true);
    page().pageShown();
    SignalCount focus(&page(), &NotesPageModel::focusRequested);
    EXPECT_EQ(page().voiceMemoButton().label, Label::voiceMemo);
    EXPECT_TRUE(page().voiceMemoButton().disabled) << "no note selected";
    EXPECT_FALSE(page().voiceMemoBanner().visible);

    page().createVoiceMemo();
    const QUuid memo = *page().selectedNoteID();
    // The page takes the time from the same manual clock, which does not move here, so the two
    // titles match exactly.
    EXPECT_EQ(titleOf(memo), VoiceMemoFormatter::defaultTitle(scheduler.now()));
    EXPECT_TRUE(titleOf(memo).startsWith(QStringLiteral("Voice memo · ")));
    EXPECT_FALSE(c().isRecording()) << "the take starts once the editor shows the note";
    scheduler.runPosted();
    ASSERT_EQ(focus.count(), 1);
    EXPECT_EQ(page().focusedField(), NotesPageModel::FocusedField::body);
    settle();
    ASSERT_TRUE(page().isNoteTakeRecording());

    const NotesPageModel::VoiceMemoButton recording = page().voiceMemoButton();
    EXPECT_EQ(recording.label, Label::stop);
    EXPECT_TRUE(recording.redTint);
    EXPECT_FALSE(recording.disabled);
    EXPECT_EQ(str(recording.help), "Stop voice memo");
    EXPECT_EQ(str(page().voiceMemoBanner().title), "Recording voice memo");
    EXPECT_TRUE(page().voiceMemoBanner().detail.startsWith(QStringLiteral("Other apps are muted.")));
    EXPECT_EQ(page().voiceMemoBanner().dotOpacity, 1.0);
    EXPECT_FALSE(page().canStartVoiceMemoFromToolbar());
    EXPECT_TRUE(page().bodyPlaceholder().startsWith(QStringLiteral("Listening…")));

    // Set before the button is pressed, so that the transcriber has this answer when the take
    // reaches it.
    answer(QStringLiteral("Title Groceries. Milk, eggs and bread."));
    recorder.writeSegment(Audio::tone(1));
    clock.advance(1);
    settle();
    // The steps of speakAndStop() are written out because the state between stopping and finishing
    // has to be checked; the helper would run past it.
    page().pressVoiceMemoButton();
    // Transcribing: the button waits, the banner says so.
    EXPECT_TRUE(page().isNoteTakeTranscribing());
    EXPECT_EQ(page().voiceMemoButton().label, Label::transcribing);
    EXPECT_TRUE(page().voiceMemoButton().disabled);
    EXPECT_EQ(str(page().voiceMemoBanner().title), "Transcribing voice memo…");
    EXPECT_EQ(page().voiceMemoBanner().dotOpacity, 0.35);
    runUntilFinished();

    EXPECT_EQ(str(c().completionMessage()), str(kSaved));
    EXPECT_EQ(str(page().draftTitle()), "Groceries");
    EXPECT_EQ(str(page().draftBody()), "Milk, eggs and bread.");
    // The editor and the store are checked separately: the text must show on the page and also be
    // written, with no unsaved copy left.
    EXPECT_EQ(str(titleOf(memo)), "Groceries");
    EXPECT_EQ(str(bodyOf(memo)), "Milk, eggs and bread.");
    EXPECT_FALSE(hasDraft(memo));
    EXPECT_TRUE(page().isSaved());
    EXPECT_EQ(page().voiceMemoButton().label, Label::voiceMemo);
    EXPECT_FALSE(page().voiceMemoBanner().visible);
    EXPECT_TRUE(page().bodyPlaceholder().startsWith(QStringLiteral("Start writing")));
}

TEST_F(VoiceMemoTest, TheTextGoesToTheNoteWhereTheTakeStarted)
{
    const QUuid shopping = addNote(QStringLiteral("Shopping"), QStringLiteral("Milk"));
    const QUuid other = addNote(QStringLiteral("Other"), QStringLiteral("untouched"));
    page().setSelectedNoteID(shopping);
    scheduler.runPosted();
    page().pressVoiceMemoButton();
    settle();
    ASSERT_TRUE(page().isNoteTakeRecording());

    // Stopped from another note.
    page().setSelectedNoteID(other);
    scheduler.runPosted();
    EXPECT_FALSE(page().voiceMemoButton().disabled) << "a note take can be stopped from any note";
    answer(QStringLiteral("and eggs"));
    recorder.writeSegment(Audio::tone(1));
    clock.advance(1);
    settle();
    page().pressVoiceMemoButton();
    runUntilFinished();
    EXPECT_EQ(str(c().completionMessage()), str(kSaved));
    // The existing body gets a line feed before the new text, and the real title "Shopping" is
    // kept.
    EXPECT_EQ(str(bodyOf(shopping)), "Milk\nand eggs");
    EXPECT_EQ(str(titleOf(shopping)), "Shopping");
    EXPECT_EQ(str(page().draftBody()), "untouched");
    EXPECT_EQ(str(bodyOf(other)), "untouched");
}

TEST_F(VoiceMemoTest, AGoneOrUnwritableNoteReportsTheTextAsNotSaved)
{
    const QUuid doomed = addNote(QStringLiteral("Doomed"), QString());
    const QUuid shown = addNote(QStringLiteral("Shown"), QString());

    // Deleted while its take runs.
    page().setSelectedNoteID(doomed);
    scheduler.runPosted();
    page().pressVoiceMemoButton();
    settle();
    page().setSelectedNoteID(shown);
    scheduler.runPosted();
    // The doomed note is no longer selected, so it is deleted at once without a question, and the
    // take loses its target while still recording.
    page().deleteFromList(doomed);
    speakAndStop();
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(str(c().completionMessage()).rfind(str(kNotSaved), 0), 0u) << str(c().completionMessage());
    EXPECT_FALSE(store->note(doomed).has_value());

    // The note on screen cannot be written: the text stays in the editor and as its unsaved copy.
    page().pressVoiceMemoButton();
    // Put in place after the take was started and before its text arrives, so the delivery is the
    // write that fails. The destructor removes the trigger when the test ends, while the store is
    // still open.
    NoteWriteRefusal refusal(database());
    speakAndStop();
    EXPECT_EQ(str(c().completionMessage()).rfind(str(kNotSaved), 0), 0u) << str(c().completionMessage());
    // The words must survive the failed write in two places: the editor's draft and the store's
    // pending copy.
    EXPECT_EQ(str(page().draftBody()), "hello world");
    EXPECT_FALSE(page().isSaved());
    EXPECT_EQ(str(page().savedIndicator().text), "Not saved");
    EXPECT_TRUE(hasDraft(shown));
}

TEST_F(VoiceMemoTest, ATakeThatOutlivesThePageStillReachesItsNote)
{
    const QUuid id = addNote(QStringLiteral("Journal"), QStringLiteral("Day one."));
    page().setSelectedNoteID(id);
    scheduler.runPosted();
    page().pressVoiceMemoButton();
    settle();
    ASSERT_TRUE(c().isRecordingNote());
    // Destroyed without pageHidden(), so nothing on the page's side is left to receive the text.
    model.reset(); // the user went to another section

    recorder.writeSegment(Audio::tone(1));
    clock.advance(1);
    settle();
    // No page button exists now, so the take is stopped at the coordinator, which has to deliver
    // the text to the note without a page.
    c().toggleNoteDictation({});
    runUntilFinished();
    EXPECT_EQ(str(c().completionMessage()), str(kSaved));
    EXPECT_EQ(str(bodyOf(id)), "Day one.\nhello world");
}

TEST_F(VoiceMemoTest, AnotherTakeRecordingOrAnyTakeTranscribingHoldsTheButtonBack)
{
    const QUuid id = addNote(QStringLiteral("Plan"), QString());
    page().pageShown();
    scheduler.runPosted();

    // A dictation into another application.
    startListening();
    // The button is held back although a note is selected, because the running take is not a note
    // take. For the same reason its label does not become "Stop" and no banner shows.
    EXPECT_TRUE(page().voiceMemoButton().disabled);
    EXPECT_FALSE(page().canStartVoiceMemoFromToolbar());
    EXPECT_EQ(page().voiceMemoButton().label, Label::voiceMemo);
    EXPECT_FALSE(page().voiceMemoBanner().visible);
    // The empty editor's button still makes a dated note; no note take starts.
    page().createVoiceMemo();
    scheduler.runPosted();
    settle();
    // The selection moved to the new memo, while the take that is recording is still the
    // dictation.
    EXPECT_NE(page().selectedNoteID(), id);
    EXPECT_FALSE(c().isRecordingNote());
    EXPECT_TRUE(c().isRecording());

    recorder.writeSegment(Audio::tone(1));
    clock.advance(1);
    settle();
    // Ends the recording but not the take: while it transcribes, the button stays disabled, and it
    // is freed only once the take has finished.
    c().endDictation();
    ASSERT_EQ(c().status(), DictationStatus::transcribing());
    EXPECT_TRUE(page().voiceMemoButton().disabled);
    EXPECT_FALSE(page().canStartVoiceMemoFromToolbar());
    runUntilFinished();
    EXPECT_FALSE(page().voiceMemoButton().disabled);
    EXPECT_TRUE(page().canStartVoiceMemoFromToolbar());
}

TEST_F(VoiceMemoTest, AMemoThatOutlivesItsPageLandsInTheDraftOfThePageShowingItNow)
{
    // Left Notes while the memo recorded, came back (or came back while it
    // transcribed), stopped it there: the new page shows the memo's empty
    // draft and must take the text instead of writing the empty draft back.
    const struct {
        const char *name;
        // Stops the take before the new page exists, so that page opens on a memo whose text is
        // still on its way.
        bool comeBackWhileTranscribing;
        // Words typed before the text arrives; they must stay, with the memo's text on the line
        // after them.
        QString typedMeanwhile;
        QString body;
    } cases[] = {
        {"stopped on the new page", false, {}, QStringLiteral("hello world")},
        {"back while transcribing", true, {}, QStringLiteral("hello world")},
        {"typed into the new page first", false, QStringLiteral("Call Sam"), QStringLiteral("Call Sam\nhello world")},
    };
    for (const auto &step : cases) {
        SCOPED_TRACE(step.name);
        // Moves the page's clock a minute on for each case, so each memo is dated later than the
        // one before and is the note selected when the page comes back.
        scheduler.advance(60000);
        page().pageShown();
        page().createVoiceMemo();
        const QUuid memo = *page().selectedNoteID();
        scheduler.runPosted();
        settle();
        ASSERT_TRUE(page().isNoteTakeRecording());
        recorder.writeSegment(Audio::tone(1));
        clock.advance(1);
        settle();
        // Hiding first writes the open draft, then the page is destroyed while the take goes on in
        // the coordinator.
        page().pageHidden();
        model.reset();

        if (step.comeBackWhileTranscribing)
            c().toggleNoteDictation({});
        page().pageShown();
        ASSERT_EQ(page().selectedNoteID(), memo);
        if (!step.comeBackWhileTranscribing) {
            // Finishes loading the new page before anything is typed or pressed. In the other case
            // these steps stay posted until the text has been delivered, which covers the opposite
            // order.
            scheduler.runPosted();
            if (!step.typedMeanwhile.isEmpty())
                page().setDraftBody(step.typedMeanwhile);
            page().pressVoiceMemoButton();
        }
        runUntilFinished();
        scheduler.runPosted();
        EXPECT_EQ(str(c().completionMessage()), str(kSaved));
        EXPECT_EQ(str(page().draftBody()), str(step.body));
        // Hiding makes the page write what it holds. Had it kept the empty draft, this write would
        // replace the memo's text in the store, so the body is checked only afterwards.
        page().pageHidden();
        EXPECT_EQ(str(bodyOf(memo)), str(step.body)) << "the page's next write keeps the memo's text";
        EXPECT_FALSE(hasDraft(memo));
        model.reset();
    }
}
