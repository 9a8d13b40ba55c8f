/*
 * Drives the notes page model without widgets, over a note store backed by a real SQLite file, and
 * checks what reaches the store, the editor's draft and exported files. The first page() call
 * builds the model; work it posts, such as the focus request, waits until scheduler.runPosted(),
 * so where that call stands in a test is part of what is checked. Assertions tell apart the
 * store's copy (bodyOf, titleOf), the staged unsaved copy (hasDraft) and the text in the editor
 * (draftTitle, draftBody).
 */
#include "NotesTestSupport.h"


#include <sys/stat.h>

namespace {

// A file that cannot be opened gives a marker instead of empty bytes, so a failed export is not
// mistaken for an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Masks off the file type and keeps the nine permission bits: a regular file's 0100600 becomes
// 0600. A failed stat gives 0, which cannot match the expected mode.
unsigned modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// Save dialogs that answer with a fixed path (none: cancelled) and record alerts.
struct ScriptedDialogs {
    // Read when a dialog is asked, not when dialogs() is called, so a test can change it between
    // exports.
    std::optional<QString> destination;
    QStringList suggested;
    int alerts = 0;
    int notices = 0;
    // The callbacks hold a pointer to this object, so it must outlive the returned dialogs.
    LocalExport::Dialogs dialogs()
    {
        return {[this](const QString &name) {
                    suggested << name;
                    return destination;
                },
                [this](const QString &, const QString &) { ++alerts; },
                [this](const QString &, const QString &) { ++notices; }};
    }
};

} // namespace

TEST_F(NotesTest, ANewNoteIsWrittenAtOnceSelectedAndFocusedOnItsTitle)
{
    const QUuid before = addNote(QStringLiteral("Before"), QString());
    page().pageShown();
    scheduler.runPosted();
    page().setDraftBody(QStringLiteral("unsaved words"));
    // Connected after the first runPosted(), so that focus requests from opening the page are not
    // counted.
    SignalCount focus(&page(), &NotesPageModel::focusRequested);

    page().createNote();
    EXPECT_EQ(str(bodyOf(before)), "unsaved words") << "the open draft is written first";
    const QUuid created = *page().selectedNoteID();
    EXPECT_NE(created, before);
    EXPECT_FALSE(hasDraft(created));
    EXPECT_EQ(str(titleOf(created)), "Untitled Note");
    EXPECT_EQ(str(page().draftTitle()), "Untitled Note") << "loaded from the store, not the placeholder";
    EXPECT_TRUE(page().draftBody().isEmpty());
    EXPECT_TRUE(page().isSaved());
    EXPECT_EQ(focus.count(), 0) << "the focus moves once the editor shows the new note";
    scheduler.runPosted();
    ASSERT_EQ(focus.count(), 1);
    EXPECT_EQ(page().focusedField(), NotesPageModel::FocusedField::title);

    // Under a search it does not match, the new note is still selected and loaded.
    page().setSearchText(QStringLiteral("Before"));
    // The title "Untitled Note" does not contain "Before", so the filtered list leaves the new
    // note out. The selection is kept by id, which is why currentNote() is empty while the draft
    // is loaded.
    page().createNote();
    EXPECT_FALSE(page().currentNote().has_value());
    EXPECT_EQ(str(page().draftTitle()), "Untitled Note");
    // Three notes exist by now, but the count covers the search's matches, and one note matches.
    EXPECT_EQ(store->totalCount(), 1);
}

// Deleting the selected note only raises the question and leaves the note stored until it is
// confirmed; deleting another row has no such step. Cancelling in between brings the model back to
// a state where the pin steps can run on the same selection.
TEST_F(NotesTest, TheListsDeleteAsksOnlyForTheSelectedNoteAndPinsWithoutWritingTheDraft)
{
    const QUuid a = addNote(QStringLiteral("A"), QString());
    const QUuid b = addNote(QStringLiteral("B"), QString());
    const QUuid c = addNote(QStringLiteral("C"), QString());
    page().setSelectedNoteID(b);
    scheduler.runPosted();

    page().deleteFromList(a);
    EXPECT_FALSE(store->note(a).has_value()) << "another note goes at once";
    EXPECT_FALSE(page().isConfirmingDelete());
    page().deleteFromList(b);
    EXPECT_TRUE(page().isConfirmingDelete());
    EXPECT_TRUE(store->note(b).has_value());
    page().cancelDelete();

    // The editor's pin writes the draft first; the list's pin takes the
    // store's copy (the staged edit) as it is.
    page().setDraftBody(QStringLiteral("typed"));
    page().togglePinFromList(c);
    EXPECT_TRUE(store->note(c)->isPinned);
    page().togglePinSelected();
    EXPECT_TRUE(store->note(b)->isPinned);
    EXPECT_EQ(str(bodyOf(b)), "typed");
    EXPECT_TRUE(page().isSaved());
    // Pinning can reorder the list, so the selection has to follow the note's id and not its row.
    EXPECT_EQ(page().currentNote()->id, b);
    EXPECT_TRUE(page().currentNote()->isPinned);
    page().togglePinSelected();
    EXPECT_FALSE(store->note(b)->isPinned);
}

TEST_F(NotesTest, ADeleteThatFailsKeepsTheNoteAndTheSelection)
{
    const QUuid id = addNote(QStringLiteral("Stays"), QStringLiteral("text"));
    page().pageShown();
    scheduler.runPosted();
    // A second connection puts a trigger into the store's own database file, so the store's next
    // delete of a note fails inside SQLite. The WHEN clause leaves rows of other collections
    // deletable.
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(database()).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // The store has the same file open; the timeout lets SQLite wait up to 2.5 seconds for a lock
    // instead of failing at once.
    sqlite3_busy_timeout(db, 2500);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse_delete BEFORE DELETE ON documents WHEN old.collection='notes' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close_v2(db);

    // Confirming acts on the pending question, so the request has to come first.
    page().requestDeleteSelected();
    page().confirmDelete();
    EXPECT_EQ(page().selectedNoteID(), id);
    EXPECT_EQ(str(page().draftBody()), "text");
    EXPECT_TRUE(store->note(id).has_value());
    EXPECT_FALSE(store->lastError().isEmpty());
}

TEST_F(NotesTest, TheListsContentCountAndPages)
{
    // An empty list has two meanings: no notes without a search, no results with one. The store is
    // empty in both checks, so the search text alone decides.
    EXPECT_EQ(page().listContent(), NotesPageModel::ListContent::noNotes);
    page().setSearchText(QStringLiteral("zebra"));
    EXPECT_EQ(page().listContent(), NotesPageModel::ListContent::noSearchResults);
    page().setSearchText(QString());

    {
        LocalDatabase &db = store->persistence().usableDatabase();
        // Writes the rows straight to the database in one transaction, past the store's own
        // create(). That avoids 450 separate commits; the search set afterwards makes the store
        // read them.
        db.transaction([&] {
            for (int n = 1; n <= 450; ++n) {
                const QDateTime when = written.addSecs(n);
                const NoteEntry note{QUuid::createUuid(), QStringLiteral("Note %1").arg(n), "body", when, when, false};
                db.put(note, QStringLiteral("notes"), note.id, when, when, note.title + "\nbody");
            }
        });
    }
    page().setSearchText(QStringLiteral("Note"));
    EXPECT_EQ(str(page().countLine()), "450 matching notes") << "every match, not the loaded page";
    EXPECT_EQ(store->notes().size(), 200);
    EXPECT_EQ(page().listContent(), NotesPageModel::ListContent::list);
    // The first extra load still leaves some of the 450 notes behind, and the second brings the
    // rest, so hasMore() is seen both true and false.
    page().loadMore();
    EXPECT_TRUE(store->hasMore());
    page().loadMore();
    EXPECT_FALSE(store->hasMore());
    EXPECT_EQ(store->notes().size(), 450);
}

TEST_F(NotesTest, ExportsWriteTheDraftAsTextAndEveryNoteWithTheDraftsAsJson)
{
    const QUuid id = addNote(QStringLiteral("Trip"), QString());
    page().pageShown();
    scheduler.runPosted();
    page().setDraftBody(QStringLiteral("Pack the tent.\nBuy food."));
    ScriptedDialogs dialogs;
    dialogs.destination = folders.path("draft.txt");

    EXPECT_TRUE(page().exportDraft(dialogs.dialogs()));
    // The layout is title, blank line, body.
    EXPECT_EQ(readAll(folders.path("draft.txt")), QByteArray("Trip\n\nPack the tent.\nBuy food."));
    EXPECT_EQ(modeOf(folders.path("draft.txt")), 0600u);
    page().setDraftTitle(QString());
    EXPECT_TRUE(page().exportDraft(dialogs.dialogs()));
    // An empty title still leaves its two line feeds and gets no placeholder. The second export
    // also replaces the first file's contents instead of adding to them.
    EXPECT_EQ(readAll(folders.path("draft.txt")), QByteArray("\n\nPack the tent.\nBuy food."));

    // The unsaved draft is part of the notes export.
    dialogs.destination = folders.path("notes.json");
    EXPECT_TRUE(page().exportAllNotes(dialogs.dialogs()));
    // The search is for a backslash followed by n, because JSON escapes the line feed inside a
    // string.
    EXPECT_TRUE(readAll(folders.path("notes.json")).contains("Pack the tent.\\nBuy food."));
    EXPECT_EQ(modeOf(folders.path("notes.json")), 0600u);
    EXPECT_TRUE(hasDraft(id)) << "exporting saves nothing";
    EXPECT_EQ(dialogs.suggested, (QStringList{"Quilvo-draft.txt", "Quilvo-draft.txt", "Quilvo-notes.json"}));

    // A cancelled dialog writes nothing; a folder that cannot be written alerts once.
    dialogs.destination.reset();
    EXPECT_FALSE(page().exportDraft(dialogs.dialogs()));
    dialogs.destination = folders.path("missing-folder/draft.txt");
    EXPECT_FALSE(page().exportDraft(dialogs.dialogs()));
    // The count covers both failed exports: the cancelled one adds no alert, the unwritable folder
    // adds one.
    EXPECT_EQ(dialogs.alerts, 1);
}

TEST_F(NotesTest, ASearchEndsWithItsPage)
{
    addNote(QStringLiteral("Groceries"), QStringLiteral("milk"));
    addNote(QStringLiteral("Plan"), QStringLiteral("launch"));

    // Left with a search: the next page's empty field shows every note.
    page().pageShown();
    page().setSearchText(QStringLiteral("milk"));
    ASSERT_EQ(store->notes().size(), 1);
    page().pageHidden();
    // Destroys the page but not the store, so a search left in the store would reach the model
    // that the next page() call builds.
    model.reset();
    page().pageShown();
    EXPECT_EQ(str(page().countLine()), "2 matching notes");
    EXPECT_EQ(page().listContent(), NotesPageModel::ListContent::list);
    EXPECT_EQ(store->notes().size(), 2);
    EXPECT_TRUE(page().selectedNoteID().has_value());
    model.reset();

    // A search some other page left in the store (it was never hidden).
    store->search(QStringLiteral("zebra"));
    page().pageShown();
    // Neither note contains "zebra"; finding both shows that opening the page replaced the
    // leftover search.
    EXPECT_EQ(store->notes().size(), 2);
    EXPECT_TRUE(page().selectedNoteID().has_value());
}
