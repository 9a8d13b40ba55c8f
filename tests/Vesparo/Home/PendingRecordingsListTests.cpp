/*
 * Tests the list of pending recordings as a bare model, as a widget and inside the live panel, all
 * of them working on the rig's c(). leavePending() puts a recording in, the model offers it as a
 * row, and retry() or discard() names that row by its url. settle() or runUntilFinished() comes
 * between an action on a live model and the checks of what it changed.
 */
#include "LivePanelRig.h"

#include "Home/PendingRecordingsList.h"
#include "Home/PendingRecordingsListModel.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

namespace {

// GoogleTest builds a new fixture for each test, so the recordings, fakes and settings of the rig
// do not carry over from one test to the next.
class PendingRecordingsListTest : public ::testing::Test, public LivePanelRig {};

QList<QWidget *> rowsOf(PendingRecordingsList &list)
{
    QList<QWidget *> rows;
    for (QWidget *row : list.findChildren<QWidget *>(QStringLiteral("pendingRecordingRow"))) {
        // A child widget that no call has shown or hidden yet also answers true to isHidden().
        // Only rows that were hidden explicitly are left out, so the count also works on a list
        // that is never shown.
        if (!row->testAttribute(Qt::WA_WState_ExplicitShowHide) || !row->isHidden())
            rows << row;
    }
    return rows;
}

TEST_F(PendingRecordingsListTest, ShownOnlyWhileSomethingIsPending)
{
    PendingRecordingsList list(c());
    EXPECT_TRUE(list.isHidden());
    EXPECT_TRUE(list.model()->rows().isEmpty());

    // The list already exists here, so the row has to arrive through an update and not through the
    // constructor.
    leavePending();
    settle();
    EXPECT_FALSE(list.isHidden());
    EXPECT_EQ(rowsOf(list).size(), 1);
    EXPECT_EQ(list.title(), QStringLiteral("Pending recordings"));
}

TEST_F(PendingRecordingsListTest, RetryDeliversToThePanelAndEmptiesTheList)
{
    leavePending();
    PendingRecordingsListModel model(c());
    ASSERT_EQ(model.rows().size(), 1);

    // Holding the transcriber keeps the retry at transcribing until completeAll(), which leaves
    // time to look at the state in between.
    transcriber.hold = true;
    model.retry(model.rows().first().url);
    settle();
    ASSERT_EQ(c().status(), DictationStatus::transcribing());
    // Every row is off during the retry, the retried one too.
    EXPECT_FALSE(model.rowsEnabled());

    transcriber.completeAll();
    runUntilFinished();
    EXPECT_EQ(c().status(), DictationStatus::completed());
    EXPECT_EQ(c().lastTranscript(), QStringLiteral("hello world"));
    EXPECT_TRUE(inserter.inserted.isEmpty());
    EXPECT_FALSE(model.isShown());
}

TEST_F(PendingRecordingsListTest, DiscardRemovesTheRecordingAndAStaleRowDoesNothing)
{
    leavePending();
    leavePending();
    PendingRecordingsListModel model(c());
    ASSERT_EQ(model.rows().size(), 2);
    // A copy, because the row it comes from is gone after the discard and its url is needed again
    // below.
    const PendingRecording first = model.rows().first();

    model.discard(first.url);
    settle();
    EXPECT_FALSE(QFileInfo::exists(first.url));
    EXPECT_EQ(model.rows().size(), 1);

    // The stale row again: neither a retry nor a failed delete to report.
    model.discard(first.url);
    model.retry(first.url);
    settle();
    EXPECT_FALSE(c().recoveryError().has_value());
    EXPECT_NE(c().status(), DictationStatus::transcribing());
    EXPECT_EQ(model.rows().size(), 1);
}

TEST_F(PendingRecordingsListTest, AFailedDiscardKeepsTheRowAndReportsTheError)
{
    leavePending();
    HomeLivePanel panel(settings(), c(), rewrite, writing, saveNote);
    const PendingRecording pending = c().pendingRecordings().first();
    // A pending recording is a folder. Deleting it behind the controller's back leaves the discard
    // nothing to delete, so the discard fails and the entry has to stay.
    QDir(pending.url).removeRecursively();

    panel.pendingRecordings()->model()->discard(pending.url);
    settle();
    EXPECT_EQ(c().pendingRecordings().size(), 1);
    auto *error = panel.findChild<QLabel *>(QStringLiteral("liveRecoveryError"));
    ASSERT_NE(error, nullptr);
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(error->text(), *c().recoveryError());
}

TEST_F(PendingRecordingsListTest, RowsAreOffWhileATakeRecords)
{
    leavePending();
    PendingRecordingsList list(c());
    startListening();
    settle();
    const QList<QPushButton *> buttons = list.findChildren<QPushButton *>();
    // Without this check the loop below would pass on a list that has no buttons at all.
    ASSERT_FALSE(buttons.isEmpty());
    for (QPushButton *button : buttons)
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();

    // A press that slips through is ignored as well.
    list.model()->discard(c().pendingRecordings().first().url);
    EXPECT_TRUE(QFileInfo::exists(c().pendingRecordings().first().url));
}

} // namespace
