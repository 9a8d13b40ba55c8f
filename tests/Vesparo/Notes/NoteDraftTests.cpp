#include "NotesTestSupport.h"

#include "Shell/QuitGuard.h"
#include "Shell/StoreServices.h"

#include <QJsonArray>
#include <QJsonDocument>

TEST_F(NotesTest, OpeningANoteLoadsItsTextWithoutStagingOrWritingIt)
{
    const QUuid older = addNote(QStringLiteral("Older"), QStringLiteral("first"));
    const QUuid newest = addNote(QStringLiteral("Newest"), QStringLiteral("second"));
    const QDateTime stored = store->note(newest)->updatedAt;

    page().pageShown();
    EXPECT_EQ(page().selectedNoteID(), newest) << "the first listed note";
    EXPECT_EQ(str(page().draftTitle()), "Newest");
    EXPECT_EQ(str(page().draftBody()), "second");
    EXPECT_TRUE(page().isSaved());
    EXPECT_EQ(page().savedIndicator(), (NotesPageModel::SavedIndicator{"Saved", "checkmark.circle"}));

    // Until the next turn of the event loop the load owns the buffers: an
    // edit is neither staged nor written, and a flush writes nothing.
    page().setDraftBody(QStringLiteral("typed during the load"));
    page().flushDraft(newest);
    EXPECT_FALSE(hasDraft(newest));
    EXPECT_EQ(str(bodyOf(newest)), "second");
    EXPECT_EQ(store->note(newest)->updatedAt, stored);

    scheduler.runPosted();
    page().setSelectedNoteID(older);
    scheduler.runPosted();
    EXPECT_EQ(str(page().draftBody()), "first");
    EXPECT_EQ(str(bodyOf(newest)), "typed during the load") << "leaving the note writes its buffers";
    EXPECT_EQ(scheduler.waitingSteps(), 0u);
}

TEST_F(NotesTest, TypingStagesEveryEditAndWritesOnceAfterTheLastOne)
{
    const QUuid id = addNote(QStringLiteral("Plan"), QString());
    page().pageShown();
    scheduler.runPosted();
    SignalCount saved(&page(), &NotesPageModel::isSavedChanged);

    for (const char *body : {"a", "ab", "abc"}) {
        page().setDraftBody(QString::fromLatin1(body));
        EXPECT_EQ(str(store->note(id)->body), body) << "the store holds the newest edit as its unsaved copy";
        EXPECT_EQ(scheduler.waitingSteps(), 1u) << "one write waits, whatever the number of edits";
        scheduler.advance(200);
    }
    EXPECT_TRUE(hasDraft(id));
    EXPECT_EQ(str(page().savedIndicator().text), "Saving...");
    scheduler.advance(249);
    EXPECT_TRUE(hasDraft(id)) << "0.45 s counts from the last edit";
    scheduler.advance(1);
    EXPECT_FALSE(hasDraft(id));
    EXPECT_TRUE(page().isSaved());
    EXPECT_EQ(saved.count(), 2) << "false once, then true";
    // Written with the time at which the wait ended.
    EXPECT_EQ(store->note(id)->updatedAt, scheduler.now());
    EXPECT_EQ(store->notes().first().body, QStringLiteral("abc"));
}

TEST_F(NotesTest, LeavingANoteWritesItAtOnceAndAnUnsavedNoteOpensUnsaved)
{
    const QUuid first = addNote(QStringLiteral("First"), QString());
    const QUuid second = addNote(QStringLiteral("Second"), QString());
    page().setSelectedNoteID(first);
    scheduler.runPosted();

    // Another note chosen 0.2 s after typing.
    page().setDraftBody(QStringLiteral("quick"));
    scheduler.advance(200);
    page().setSelectedNoteID(second);
    EXPECT_FALSE(hasDraft(first));
    EXPECT_EQ(str(bodyOf(first)), "quick");
    EXPECT_EQ(scheduler.waitingSteps(), 0u) << "its debounced write was cancelled";
    EXPECT_TRUE(page().isSaved());
    scheduler.runPosted();

    // A search writes the draft first, then narrows the list; the editor keeps the note.
    page().setDraftTitle(QStringLiteral("Second, renamed"));
    page().setSearchText(QStringLiteral("First"));
    EXPECT_EQ(str(titleOf(second)), "Second, renamed");
    EXPECT_EQ(page().selectedNoteID(), second);
    EXPECT_FALSE(page().currentNote().has_value()) << "the search hides it";
    EXPECT_EQ(str(page().draftTitle()), "Second, renamed");
    page().setSearchText(QString());

    // A note whose earlier edit could not be written opens as unsaved.
    {
        NoteWriteRefusal refusal(database());
        page().setDraftBody(QStringLiteral("kept in memory"));
        page().setSelectedNoteID(first);
    }
    EXPECT_TRUE(hasDraft(second));
    scheduler.runPosted();
    EXPECT_TRUE(page().isSaved());
    page().setSelectedNoteID(second);
    EXPECT_FALSE(page().isSaved());
    EXPECT_EQ(str(page().draftBody()), "kept in memory");
}

TEST_F(NotesTest, AFailedWriteShowsNotSavedUntilARetryWorks)
{
    const QUuid id = addNote(QStringLiteral("Plan"), QString());
    page().pageShown();
    scheduler.runPosted();
    NoteWriteRefusal refusal(database());

    page().setDraftBody(QStringLiteral("important"));
    scheduler.advance(450);
    EXPECT_FALSE(page().isSaved());
    EXPECT_EQ(page().savedIndicator(), (NotesPageModel::SavedIndicator{"Not saved", "ellipsis"}));
    EXPECT_FALSE(store->lastError().isEmpty());
    EXPECT_TRUE(hasDraft(id));

    page().retrySaving();
    EXPECT_FALSE(page().isSaved());
    refusal.allow();
    page().retrySaving();
    EXPECT_TRUE(page().isSaved());
    EXPECT_FALSE(hasDraft(id));
    EXPECT_TRUE(store->lastError().isEmpty());
}

// A stored note that cannot be read is left out with a notice on the error
// line; it is no failure: edits still say "Saving..." and "Saved", "Retry
// saving" shows only once a write really fails, and the export takes the
// rest and says one was left out.
TEST_F(NotesTest, AnUnreadableNoteIsNamedButNeverMistakenForAFailedSave)
{
    const QUuid id = addNote(QStringLiteral("Plan"), QString());
    addNote(QStringLiteral("Shopping"), QString());
    store.reset();
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(database()).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        ASSERT_EQ(sqlite3_exec(db,
                               "INSERT INTO documents VALUES('notes','00000000-0000-4000-8000-0000000000A1',"
                               "CAST('not json' AS BLOB),9e9,9e9,'')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close_v2(db);
    }
    store = std::make_unique<NoteStore>(folders.path("n/notes.json"));
    page().pageShown();
    scheduler.runPosted();
    const QString notice = QStringLiteral("One saved note cannot be read and is not shown.");
    ASSERT_EQ(store->notes().size(), 2);
    EXPECT_EQ(page().countLine(), "2 matching notes");
    EXPECT_EQ(store->lastError(), notice);
    EXPECT_FALSE(page().showsRetrySaving());

    page().setSelectedNoteID(id);
    scheduler.runPosted();
    page().setDraftBody(QStringLiteral("typed"));
    EXPECT_EQ(page().savedIndicator(), (NotesPageModel::SavedIndicator{"Saving...", "ellipsis"}));
    scheduler.advance(450);
    EXPECT_EQ(page().savedIndicator(), (NotesPageModel::SavedIndicator{"Saved", "checkmark.circle"}));
    EXPECT_EQ(store->lastError(), notice);

    NoteWriteRefusal refusal(database());
    page().setDraftBody(QStringLiteral("typed more"));
    scheduler.advance(450);
    EXPECT_EQ(page().savedIndicator(), (NotesPageModel::SavedIndicator{"Not saved", "ellipsis"}));
    EXPECT_TRUE(page().showsRetrySaving());
    refusal.allow();
    page().retrySaving();
    EXPECT_TRUE(page().isSaved());
    EXPECT_FALSE(page().showsRetrySaving());
    EXPECT_EQ(store->lastError(), notice);

    const QString exported = folders.path("notes.json");
    QStringList told;
    LocalExport::Dialogs dialogs{[&exported](const QString &) { return std::optional<QString>(exported); },
                                 [&told](const QString &message, const QString &) { told << message; },
                                 [&told](const QString &message, const QString &detail) { told << message << detail; }};
    ASSERT_TRUE(page().exportAllNotes(dialogs));
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).array().size(), 2);
    EXPECT_EQ(told, (QStringList{"Export saved without unreadable items",
                                 "One saved item could not be read and was left out of the file. Everything else "
                                 "was saved."}));
}

TEST_F(NotesTest, DeletingTheSelectedNoteCancelsItsPendingWrite)
{
    const QUuid other = addNote(QStringLiteral("Other"), QString());
    const QUuid doomed = addNote(QStringLiteral("Doomed"), QString());
    page().pageShown();
    scheduler.runPosted();
    ASSERT_EQ(page().selectedNoteID(), doomed);

    page().setDraftBody(QStringLiteral("never mind"));
    page().requestDeleteSelected();
    EXPECT_TRUE(page().isConfirmingDelete());
    page().cancelDelete();
    EXPECT_TRUE(store->note(doomed).has_value());

    page().requestDeleteSelected();
    page().confirmDelete();
    EXPECT_FALSE(page().isConfirmingDelete());
    scheduler.advance(1000);
    scheduler.runPosted();
    EXPECT_FALSE(store->note(doomed).has_value()) << "not written again";
    EXPECT_EQ(page().selectedNoteID(), other);
    EXPECT_EQ(str(page().draftTitle()), "Other");

    // Deleting the only note leaves nothing selected.
    page().requestDeleteSelected();
    page().confirmDelete();
    EXPECT_FALSE(page().selectedNoteID().has_value());
    EXPECT_TRUE(page().draftTitle().isEmpty());
    EXPECT_EQ(page().listContent(), NotesPageModel::ListContent::noNotes);
}

TEST_F(NotesTest, HidingOrDroppingThePageWritesTheDraft)
{
    const QUuid id = addNote(QStringLiteral("Plan"), QString());
    page().pageShown();
    scheduler.runPosted();
    page().setDraftBody(QStringLiteral("hidden"));
    page().pageHidden();
    EXPECT_EQ(str(bodyOf(id)), "hidden");
    EXPECT_FALSE(hasDraft(id));

    // A page destroyed while a write waits writes it first.
    page().setDraftBody(QStringLiteral("dropped"));
    model.reset();
    EXPECT_EQ(str(bodyOf(id)), "dropped");
    EXPECT_FALSE(hasDraft(id));
    EXPECT_EQ(scheduler.waitingSteps(), 0u);
}

TEST(NotesDraftCounts, WordsAndCharactersOfTheBody)
{
    const struct {
        QString body;
        qsizetype words;
        qsizetype characters;
    } cases[] = {
        {"", 0, 0},
        {"  hello   world \n", 2, 17},
        {"tab\tand\nlines\r\n", 3, 14},
        {QStringLiteral("👍🏽 e\u0301"), 2, 3},
    };
    CoordinatorRig rig;
    NoteStore store(rig.folders.path("notes.json"));
    ManualNotesScheduler scheduler;
    NotesPageModel model(store, rig.c(), rig.settings(), &scheduler);
    for (const auto &c : cases) {
        model.setDraftBody(c.body);
        EXPECT_EQ(model.wordCount(), c.words) << c.body.toStdString();
        EXPECT_EQ(model.characterCount(), c.characters) << c.body.toStdString();
    }
}

TEST(NotesAndTheQuitGuard, TheGuardSeesAndWritesWhatThePageLeftUnsaved)
{
    CoordinatorRig rig;
    NoteStoreDrafts drafts; // the application's note store, in the rig's folders
    ManualNotesScheduler scheduler;
    NotesPageModel page(drafts.store(), rig.c(), rig.settings(), &scheduler);
    QStringList alerts;
    QuitGuard guard([&rig] { return rig.c().status(); }, drafts,
                    [&alerts](const QString &message, const QString &) { alerts << message; });

    page.createNote();
    scheduler.runPosted();
    const QUuid id = *page.selectedNoteID();
    page.setDraftBody(QStringLiteral("typed just before quitting"));
    EXPECT_TRUE(drafts.hasPendingNotes());

    // Quitting inside the 0.45 s writes the edit instead of losing it.
    {
        NoteWriteRefusal refusal(drafts.store().databaseURL());
        EXPECT_FALSE(guard.shouldTerminate());
        EXPECT_EQ(alerts, QStringList{QuitGuard::notesMessage});
    }
    EXPECT_TRUE(guard.shouldTerminate());
    EXPECT_FALSE(drafts.hasPendingNotes());
    EXPECT_EQ(drafts.store().note(id)->body, QStringLiteral("typed just before quitting"));
}

TEST_F(NotesTest, AnUneditedDraftTakesTextWrittenBehindItAnEditedOneKeepsTheUsers)
{
    const QUuid id = addNote(QStringLiteral("Plan"), QStringLiteral("old"));
    page().pageShown();
    scheduler.runPosted();

    // Another window (or a take whose page has gone) writes the note.
    ASSERT_TRUE(store->update(id, QStringLiteral("Plan"), QStringLiteral("written elsewhere"), written.addSecs(5)));
    scheduler.runPosted();
    EXPECT_EQ(str(page().draftBody()), "written elsewhere");
    EXPECT_TRUE(page().isSaved());
    page().pageHidden();
    EXPECT_EQ(str(bodyOf(id)), "written elsewhere") << "the stale draft is not written back";

    // What the user typed wins over a change behind it.
    page().setDraftBody(QStringLiteral("mine"));
    ASSERT_TRUE(store->update(id, QStringLiteral("Plan"), QStringLiteral("theirs"), written.addSecs(9)));
    EXPECT_EQ(str(page().draftBody()), "mine");
    page().pageHidden();
    EXPECT_EQ(str(bodyOf(id)), "mine");
}
