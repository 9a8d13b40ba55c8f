/*
 * Drives the History page's model through its actions: playing, copying, making notes, correcting,
 * exporting and clearing. A test seeds entries, adds recordings with keepAudio() where it needs
 * them, calls the model, and then checks the outcome where it lands, such as the history store,
 * the player, the dictionary, the clipboard or a file. Store failures are provoked in the database
 * itself with refuse(), so the model meets them on its normal path. Export dialogs are replaced by
 * callbacks that answer at once.
 */
#include "HistoryTestSupport.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>

namespace {

// ---------------------------------------------------------------------------
// Card actions.

TEST_F(HistoryPageTest, PlayStopsAndSwitchesBetweenEntries)
{
    seed({{"first", now}, {"second", now}});
    keepAudio(fixedId(1));
    keepAudio(fixedId(2));
    EXPECT_TRUE(model->hasAudio(fixedId(1)));

    model->togglePlay(fixedId(1));
    EXPECT_TRUE(model->isPlaying(fixedId(1)));
    // No stop call comes in between: starting the second entry must end the first, so one entry at
    // most is playing.
    model->togglePlay(fixedId(2));
    EXPECT_FALSE(model->isPlaying(fixedId(1)));
    EXPECT_TRUE(model->isPlaying(fixedId(2)));
    model->togglePlay(fixedId(2));
    EXPECT_FALSE(model->isPlaying(fixedId(2)));

    // Playback that ends by itself frees the button too.
    model->togglePlay(fixedId(1));
    ASSERT_NE(lastQueue, nullptr);
    // Acts as a recording that has run to its end. The event pass after it delivers whatever that
    // end has queued before the play state is read.
    lastQueue->end();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->isPlaying(fixedId(1)));
}

TEST_F(HistoryPageTest, AnEntryWithoutAudioPlaysNothing)
{
    seed({{"silent", now}});
    EXPECT_FALSE(model->hasAudio(fixedId(1)));
    // Without a recording the call is a quiet no-op, so the entry must not be left marked as
    // playing.
    model->togglePlay(fixedId(1));
    EXPECT_FALSE(model->isPlaying(fixedId(1)));
}

TEST_F(HistoryPageTest, DeletingThePlayingEntryStopsPlaybackFirst)
{
    seed({{"first", now}, {"second", now}});
    keepAudio(fixedId(1));
    model->togglePlay(fixedId(1));
    // Deleting another entry must leave playback alone; just the deletion of the playing one stops
    // it.
    model->deleteEntry(fixedId(2));
    EXPECT_TRUE(model->isPlaying(fixedId(1)));

    model->deleteEntry(fixedId(1));
    // A null id means that the player itself is idle. The entry's recordings lie in a folder named
    // after its id, and that folder has to go with the entry.
    EXPECT_TRUE(player->playingID().isNull());
    EXPECT_TRUE(history->entries().isEmpty());
    EXPECT_FALSE(QDir(folders.path("audio/") + uuidText(fixedId(1))).exists());
}

TEST_F(HistoryPageTest, LeavingThePageStopsPlayback)
{
    seed({{"first", now}});
    keepAudio(fixedId(1));
    model->togglePlay(fixedId(1));
    model->disappear();
    EXPECT_TRUE(player->playingID().isNull());
}

TEST_F(HistoryPageTest, CopyReplacesTheClipboardWithPlainText)
{
    seed({{"copy me\nplease", now}});
    // The earlier content also carries HTML, so the test can tell a full replacement from one that
    // changes the plain text alone. If the HTML stayed, a rich text editor could still paste
    // "old". The clipboard takes ownership of this object, so it is not deleted here.
    auto *earlier = new QMimeData;
    earlier->setHtml("<b>old</b>");
    earlier->setText("old");
    QGuiApplication::clipboard()->setMimeData(earlier);

    model->copy(history->entries().first());
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), "copy me\nplease");
    EXPECT_FALSE(data->hasHtml());
}

TEST_F(HistoryPageTest, CreateNoteHandsTheEntryOn)
{
    seed({{"note this", now}});
    model->createNote(history->entries().first());
    EXPECT_EQ(notes, QStringList{"note this"});
}

// ---------------------------------------------------------------------------
// Correction sheet.

TEST_F(HistoryPageTest, ACorrectionReplacesTheTextKeepsWhatWasHeardAndTeaches)
{
    seed({{"meet at the cafe with jon", now}});
    // Set before the sheet opens, because correctionLearns() reports the value read at that
    // moment.
    settings->setVoiceBrainLearning(true);
    model->beginCorrection(history->entries().first());
    EXPECT_TRUE(model->correctionLearns());
    EXPECT_FALSE(model->correctionHasAudio());

    // The spaces and the line break around the text are trimmed before it is stored, while the
    // text from before the correction moves to heardText.
    model->saveCorrection("  meet at the cafe with John \n");
    EXPECT_FALSE(model->correctingEntry().has_value());
    const TranscriptHistoryEntry corrected = history->entries().first();
    EXPECT_EQ(corrected.text, "meet at the cafe with John");
    EXPECT_EQ(corrected.heardText, std::optional<QString>("meet at the cafe with jon"));
    EXPECT_FALSE(dictionary->entries().isEmpty());

    // A second correction opens with the corrected text and keeps the first heard text.
    model->beginCorrection(corrected);
    model->saveCorrection("meet at the café with John");
    EXPECT_EQ(history->entries().first().heardText, std::optional<QString>("meet at the cafe with jon"));
}

TEST_F(HistoryPageTest, LearningIsReadWhenTheSheetOpensAndAgainOnSave)
{
    seed({{"teh report", now}});
    settings->setVoiceBrainLearning(false);
    model->beginCorrection(history->entries().first());
    EXPECT_FALSE(model->correctionLearns());
    // Switched on while the sheet is open: the note stays as it was, the save learns.
    settings->setVoiceBrainLearning(true);
    EXPECT_FALSE(model->correctionLearns());
    model->saveCorrection("the report");
    EXPECT_FALSE(dictionary->entries().isEmpty());
}

TEST_F(HistoryPageTest, NothingIsLearnedWithLearningOff)
{
    seed({{"teh report", now}});
    settings->setVoiceBrainLearning(false);
    model->beginCorrection(history->entries().first());
    model->saveCorrection("the report");
    // Learning governs the dictionary alone; the correction itself is still written.
    EXPECT_EQ(history->entries().first().text, "the report");
    EXPECT_TRUE(dictionary->entries().isEmpty());
}

TEST_F(HistoryPageTest, SaveNeedsVisibleText)
{
    // Text made only of spaces, tabs and line breaks counts as empty, while " x " has a character
    // left once it is trimmed.
    for (const char *draft : {"", " ", "\n\t \n"})
        EXPECT_FALSE(HistoryPageModel::canSaveCorrection(QString::fromUtf8(draft))) << "'" << draft << "'";
    EXPECT_TRUE(HistoryPageModel::canSaveCorrection(" x "));

    seed({{"keep", now}});
    model->beginCorrection(history->entries().first());
    // saveCorrection() refuses blank text by itself and does not rely on a disabled button. The
    // sheet stays open and the entry keeps its text.
    model->saveCorrection("  \n");
    EXPECT_TRUE(model->correctingEntry().has_value());
    EXPECT_EQ(history->entries().first().text, "keep");
}

TEST_F(HistoryPageTest, AFailedCorrectionKeepsTheSheetOpenWithTheStoresMessage)
{
    seed({{"teh", now}});
    model->beginCorrection(history->entries().first());
    // Saving a correction reaches the database as an INSERT even though the entry exists, so
    // refusing INSERT on this collection makes the save fail.
    refuse(database(), "INSERT", "history");
    model->saveCorrection("the");
    ASSERT_TRUE(model->correctingEntry().has_value());
    EXPECT_FALSE(model->correctionError().isEmpty());
    EXPECT_EQ(model->correctionError(), history->lastError());
    // The list in memory must not run ahead of the database: after the refused write it still
    // holds the old text.
    EXPECT_EQ(history->entries().first().text, "teh");

    dropRefusals(database());
    // The same sheet is saved again without a new beginCorrection(), so a failed save has to leave
    // the correction ready for another try.
    model->saveCorrection("the");
    EXPECT_FALSE(model->correctingEntry().has_value());
    EXPECT_EQ(history->entries().first().text, "the");
}

TEST_F(HistoryPageTest, CorrectingAnEntryThatIsGoneClosesTheSheet)
{
    seed({{"gone soon", now}});
    // Taken as a copy, because its id and text are needed around the removal from the list.
    const TranscriptHistoryEntry entry = history->entries().first();
    model->beginCorrection(entry);
    history->remove(entry.id);
    // With the entry gone no later try could succeed, so the sheet closes here instead of staying
    // open as it does after a failed write.
    model->saveCorrection("gone later");
    EXPECT_FALSE(model->correctingEntry().has_value());
}

TEST_F(HistoryPageTest, SavingOrCancellingACorrectionStopsPlayback)
{
    seed({{"teh", now}});
    keepAudio(fixedId(1));
    const TranscriptHistoryEntry entry = history->entries().first();

    model->beginCorrection(entry);
    EXPECT_TRUE(model->correctionHasAudio());
    EXPECT_EQ(model->correctionAudioURLs().size(), 1);
    // Playback started from the sheet uses the same player as the cards. Both ways out of the
    // sheet have to stop it, or the sound would go on with no sheet to stop it from.
    model->togglePlay(entry.id);
    model->cancelCorrection();
    EXPECT_TRUE(player->playingID().isNull());
    EXPECT_EQ(history->entries().first().text, "teh");

    model->beginCorrection(entry);
    model->togglePlay(entry.id);
    model->saveCorrection("the");
    EXPECT_TRUE(player->playingID().isNull());
}

// ---------------------------------------------------------------------------
// Toolbar: export and clearing.

struct ExportRun {
    // Stands in for the user during one export: it answers the question for a destination and
    // records what was asked and shown. Failures are counted, and each notice adds two strings,
    // the message and then its detail.
    explicit ExportRun(QString destination, bool cancel = false) : destination(std::move(destination)), cancel(cancel) {}

    QString destination;
    bool cancel;
    QStringList asked;
    int alerts = 0;
    QStringList notices;

    // The callbacks hold a pointer to this object, so it must stay in place and outlive the
    // returned dialogs. The tests keep it as a local variable until exportHistory() is done.
    LocalExport::Dialogs dialogs()
    {
        LocalExport::Dialogs d;
        d.chooseDestination = [this](const QString &name) -> std::optional<QString> {
            asked << name;
            // An empty optional means that the user cancelled. Otherwise the fixed destination is
            // returned, whatever name was suggested.
            return cancel ? std::nullopt : std::optional<QString>(destination);
        };
        d.showFailure = [this](const QString &, const QString &) { ++alerts; };
        d.showNotice = [this](const QString &message, const QString &detail) { notices << message << detail; };
        return d;
    }
};

TEST_F(HistoryPageTest, ExportWritesTheWholeHistoryWhateverIsShown)
{
    // An empty history is no failure: the export succeeds and writes a file with an empty array.
    ExportRun empty(folders.path("empty.json"));
    ASSERT_TRUE(model->exportHistory(empty.dialogs()));
    EXPECT_EQ(empty.asked, QStringList{"Quilvo-history.json"});
    EXPECT_EQ(QJsonDocument::fromJson(readFile(empty.destination)).array(), QJsonArray());
    // Mode 0600 lets only the owner read and write the file, which fits an export of private text.
    EXPECT_EQ(modeOf(empty.destination), 0600u);

    seedNumbered(30);
    // Search and length filter narrow what the page shows; the export must still hold all 30
    // entries.
    model->setSearchText("entry 1");
    model->setLengthFilter(HistoryLengthFilter::longText);
    ExportRun all(folders.path("all.json"));
    ASSERT_TRUE(model->exportHistory(all.dialogs()));
    EXPECT_EQ(QJsonDocument::fromJson(readFile(all.destination)).array().size(), 30);
    EXPECT_EQ(modeOf(all.destination), 0600u);
}

TEST_F(HistoryPageTest, ExportWritesTheReadableEntriesAndSaysHowManyItLeftOut)
{
    seedNumbered(3);
    // Adds a fourth row whose bytes are not JSON. The export must skip it, write the other 3 and
    // still return true, so a notice appears and no failure alert.
    putUnreadableRow(database(), "history", "00000000-0000-4000-8000-0000000000A1", "CAST('not json' AS BLOB)");
    ExportRun run(folders.path("history.json"));
    ASSERT_TRUE(model->exportHistory(run.dialogs()));
    EXPECT_EQ(QJsonDocument::fromJson(readFile(run.destination)).array().size(), 3);
    EXPECT_EQ(run.alerts, 0);
    EXPECT_EQ(run.notices,
              (QStringList{"Export saved without unreadable items",
                           "One saved item could not be read and was left out of the file. Everything else was saved."}));
}

TEST_F(HistoryPageTest, ACancelledExportIsNoFailure)
{
    seedNumbered(2);
    // Cancelling and failing both return false, and the alert tells them apart: none for a
    // cancelled export, one when the file cannot be written because its folder does not exist.
    ExportRun cancelled(folders.path("x.json"), true);
    EXPECT_FALSE(model->exportHistory(cancelled.dialogs()));
    EXPECT_FALSE(QFile::exists(cancelled.destination));
    EXPECT_EQ(cancelled.alerts, 0);

    ExportRun unwritable(folders.path("missing-folder/x.json"));
    EXPECT_FALSE(model->exportHistory(unwritable.dialogs()));
    EXPECT_EQ(unwritable.alerts, 1);
}

TEST_F(HistoryPageTest, ClearAsksFirstAndThenDeletesEverythingAndStopsPlayback)
{
    EXPECT_FALSE(model->canClear());
    // With nothing to clear the request is ignored, so no confirmation opens.
    model->requestClear();
    EXPECT_FALSE(model->isConfirmingClear());

    seedNumbered(5);
    keepAudio(fixedId(1));
    model->requestClear();
    EXPECT_TRUE(model->isConfirmingClear());
    model->cancelClear();
    EXPECT_FALSE(model->isConfirmingClear());
    EXPECT_EQ(history->entries().size(), 5);

    model->togglePlay(fixedId(1));
    model->setSearchText("entry 2");
    model->setSearchText("");
    // A filter is left on to show that clearing covers the whole history and not just the entries
    // it lets through.
    model->setDateFilter(HistoryDateFilter::today);
    model->requestClear();
    model->confirmClear();
    EXPECT_FALSE(model->isConfirmingClear());
    EXPECT_TRUE(player->playingID().isNull());
    EXPECT_TRUE(history->entries().isEmpty());
    // Counts the rows in the database directly, since an empty list in memory would not prove that
    // they are gone from disk.
    EXPECT_EQ(RawDatabase(database()).rows("SELECT count(*) FROM documents WHERE collection='history'"),
              QStringList{"0"});
    EXPECT_FALSE(QDir(folders.path("audio/") + uuidText(fixedId(1))).exists());
    // The feed must report an empty history, not a search without matches, although a date filter
    // was set just before.
    EXPECT_EQ(model->feedState(), HistoryPageModel::FeedState::empty);
}

TEST_F(HistoryPageTest, AFailedClearShowsTheStoresMessageAndKeepsTheAudio)
{
    seedNumbered(2);
    keepAudio(fixedId(1));
    // The rows cannot be deleted, so the recordings have to stay as well. Removing audio before
    // the delete has succeeded would leave entries that can no longer be played.
    refuse(database(), "DELETE", "history");
    model->requestClear();
    model->confirmClear();
    EXPECT_FALSE(history->lastError().isEmpty());
    EXPECT_TRUE(model->hasAudio(fixedId(1)));
    EXPECT_EQ(history->entries().size(), 2);
}

TEST_F(HistoryPageTest, PausingSavingDeletesNothingAndKeepsTheSearch)
{
    seedNumbered(3);
    model->setSearchText("entry");
    // Switching saving off and on again concerns new transcripts only: the 3 stored entries stay,
    // and the search that matches them is not reset.
    model->setSaveNew(false);
    model->setSaveNew(true);
    EXPECT_TRUE(settings->saveTranscriptHistory());
    EXPECT_EQ(model->searchText(), "entry");
    EXPECT_EQ(shown().size(), 3);
}

} // namespace
