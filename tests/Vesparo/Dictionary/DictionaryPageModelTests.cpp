/*
 * Checks the dictionary page's model against a real store in a temporary folder, so what is saved,
 * deleted or imported goes through an actual database. Most tests put entries straight into the
 * store, act on the model as the page would, and then compare the store's entries with the model's
 * own state. Failures are made by having the database refuse one kind of statement and later
 * lifting that refusal. The filter rules are tested without a store, and the file dialogs are
 * replaced by callbacks.
 */
#include "Dictionary/DictionaryPageModel.h"

#include "IsolatedFolders.h"
#include "../../VesparoCore/Stores/StoreTestSupport.h"

#include "TextProcessing/PersonalDictionaryStore.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <memory>

namespace {

// Each call makes a new id, so two entries with the same texts are still different ones. The texts
// are read as UTF-8 because some contain accents.
DictionaryEntry entry(const char *spoken, const char *replacement, DictionaryOrigin origin, bool snippet)
{
    return DictionaryEntry{QUuid::createUuid(), QString::fromUtf8(spoken), QString::fromUtf8(replacement), origin,
                           snippet};
}

class DictionaryPageModelTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        // The store's file lies in this folder, so the folder is made before the store is opened.
        ASSERT_TRUE(QDir().mkpath(folders.path("dict")));
        store = std::make_unique<PersonalDictionaryStore>(folders.path("dict/personal-dictionary.json"));
        // Each reading is one second after the last, starting at 1700000001. Entries get distinct,
        // rising times however fast the test runs.
        store->setClock([this] { return QDateTime::fromSecsSinceEpoch(1700000000 + ++m_tick, Qt::UTC); });
        model = std::make_unique<DictionaryPageModel>(*store);
    }

    // This is the database the store really writes to, whose name differs from the JSON path given
    // to the constructor. Refusals have to be set on this file.
    QString database() const { return store->persistence().databaseURL(); }

    // Writes to the store directly and leaves the composer out, so a test's starting entries don't
    // depend on the code being tested. A failed write ends only this helper, not the test.
    void add(const char *spoken, const char *replacement, bool snippet = false,
             DictionaryOrigin origin = DictionaryOrigin::manual)
    {
        ASSERT_TRUE(store->upsert(QString::fromUtf8(spoken), QString::fromUtf8(replacement), origin, snippet));
    }

    // The order is kept, so comparing this list checks both which entries are shown and where.
    QStringList shownSpoken() const
    {
        QStringList spoken;
        for (const DictionaryEntry &e : model->filteredEntries())
            spoken << e.spoken;
        return spoken;
    }

    // Puts each entry on one line, such as "teh=the manual" or "addr=1 Main St manual snippet".
    // One comparison then covers texts, origin, kind, order and the number of entries.
    QStringList storedLines() const
    {
        QStringList lines;
        for (const DictionaryEntry &e : store->entries())
            lines << QStringLiteral("%1=%2 %3%4")
                         .arg(e.spoken, e.replacement, dictionaryOriginRawValue(e.origin),
                              e.isSnippet ? QStringLiteral(" snippet") : QString());
        return lines;
    }

    // The phrase must match exactly, including case, so after an edit from teh to TEH only the new
    // spelling is found. An unknown phrase fails the test and gives a null id.
    QUuid idOf(const QString &spoken) const
    {
        for (const DictionaryEntry &e : store->entries()) {
            if (e.spoken == spoken)
                return e.id;
        }
        ADD_FAILURE() << "no entry " << spoken.toStdString();
        return {};
    }

    // Returns a copy that stays as it was when the store changes later. Unlike idOf(), an unknown
    // phrase gives a default entry without failing the test.
    DictionaryEntry stored(const QString &spoken) const
    {
        for (const DictionaryEntry &e : store->entries()) {
            if (e.spoken == spoken)
                return e;
        }
        return {};
    }

    // The model works on this store, so the store is declared first and destroyed last.
    std::unique_ptr<PersonalDictionaryStore> store;
    std::unique_ptr<DictionaryPageModel> model;

private:
    qint64 m_tick = 0;
};

// ---------------------------------------------------------------------------
// Filter pills and search.

TEST(DictionaryFilterTest, KindAndQueryDecideTogether)
{
    const DictionaryEntry manualWord = entry("kubernetes", "Kubernetes", DictionaryOrigin::manual, false);
    const DictionaryEntry learnedWord = entry("jason", "JSON", DictionaryOrigin::automatic, false);
    const DictionaryEntry manualSnippet = entry("my link", "https://cal.example/me", DictionaryOrigin::manual, true);
    const DictionaryEntry learnedSnippet = entry("sig", "Best,\nAna", DictionaryOrigin::automatic, true);
    const DictionaryEntry accented = entry("cafe", "café", DictionaryOrigin::manual, false);

    const struct {
        // One row builds its entry in place. Brace initialisation keeps that temporary alive as
        // long as the array, so the reference stays valid in the loop.
        const DictionaryEntry &entry;
        const char *tag;
        const char *search;
        bool passes;
    } cases[] = {
        {manualWord, "all", "", true},
        {manualWord, "manual", "", true},
        {manualWord, "auto", "", false},
        {learnedWord, "auto", "", true},
        {learnedWord, "manual", "", false},
        // A snippet counts as a snippet only, whatever its origin.
        {learnedSnippet, "snippet", "", true},
        {learnedSnippet, "auto", "", false},
        {manualSnippet, "manual", "", false},
        {manualSnippet, "snippet", "", true},
        // Tags are exact; anything else shows nothing.
        {manualWord, "All", "", false},
        {manualWord, "", "", false},
        // The query is trimmed and matches anywhere, in any case, in either text.
        {manualWord, "all", "  BERN \n", true},
        {learnedWord, "all", "json", true},
        {manualSnippet, "all", "CAL.EXAMPLE", true},
        {manualSnippet, "all", "calendar", false},
        {manualWord, "all", " \n\t ", true},
        // Accents are not folded.
        {accented, "all", "cafe", true},
        {accented, "all", "café", true},
        {entry("resume", "resume", DictionaryOrigin::manual, false), "all", "résumé", false},
        {manualWord, "snippet", "kube", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DictionaryPageModel::passes(c.entry, QString::fromUtf8(c.tag), QString::fromUtf8(c.search)), c.passes)
            << c.entry.spoken.toStdString() << " tag=" << c.tag << " search='" << c.search << "'";
    }
}

TEST(DictionaryFilterTest, KindTooltipsAndTheReplacementLine)
{
    // The kind comes before the origin: an automatic snippet is described as a snippet, not as
    // auto-added.
    EXPECT_EQ(DictionaryPageModel::tooltip(entry("a", "b", DictionaryOrigin::automatic, true)),
              "Voice snippet · click to edit");
    EXPECT_EQ(DictionaryPageModel::tooltip(entry("a", "b", DictionaryOrigin::automatic, false)),
              "Auto-added · click to edit");
    EXPECT_EQ(DictionaryPageModel::tooltip(entry("a", "b", DictionaryOrigin::manual, false)),
              "Manually added · click to edit");

    // From github to GitHub only the case changes, so the second text is left out. From "git hub"
    // the space goes as well, and the replacement is shown.
    EXPECT_FALSE(DictionaryPageModel::showsReplacement(entry("github", "GitHub", DictionaryOrigin::manual, false)));
    EXPECT_TRUE(DictionaryPageModel::showsReplacement(entry("git hub", "GitHub", DictionaryOrigin::manual, false)));
}

TEST_F(DictionaryPageModelTest, TheListFollowsTheStoreSearchAndFilterInStoreOrder)
{
    // The phrases are added out of alphabetical order, so a sorted list would fail here.
    add("zeta", "Zeta");
    add("alpha", "Alpha", true);
    add("mid", "Middle");
    EXPECT_EQ(shownSpoken(), (QStringList{"zeta", "alpha", "mid"}));

    model->setFilter("snippet");
    EXPECT_EQ(shownSpoken(), QStringList{"alpha"});
    // The model is not told about this entry, yet it shows up at once because the list follows the
    // store.
    add("beta", "Beta", true);
    EXPECT_EQ(shownSpoken(), (QStringList{"alpha", "beta"}));

    // The snippet filter is still on, so both conditions apply: alpha is a snippet but doesn't
    // contain the text.
    model->setSearch("BET");
    EXPECT_EQ(shownSpoken(), QStringList{"beta"});
}

TEST_F(DictionaryPageModelTest, EmptyStatesTellAnEmptyStoreFromNoMatch)
{
    EXPECT_EQ(model->emptyState(), DictionaryPageModel::EmptyState::emptyStore);
    add("teh", "the");
    EXPECT_EQ(model->emptyState(), DictionaryPageModel::EmptyState::none);
    model->setSearch("zzz");
    EXPECT_EQ(model->emptyState(), DictionaryPageModel::EmptyState::noMatch);
    // The search is cleared first, so the filter alone hides the entry. The result is the same as
    // for a search that finds nothing.
    model->setSearch("");
    model->setFilter("snippet");
    EXPECT_EQ(model->emptyState(), DictionaryPageModel::EmptyState::noMatch);
}

TEST_F(DictionaryPageModelTest, TheSearchFieldOpensAndClosesAsTyped)
{
    EXPECT_FALSE(model->isSearchOpen());
    model->openSearch();
    EXPECT_TRUE(model->isSearchOpen());
    // Return in an empty field closes it.
    model->submitSearch();
    EXPECT_FALSE(model->isSearchOpen());

    // Text keeps it open whatever the flag says; spaces are text.
    model->setSearch("  ");
    // Two spaces are trimmed away when filtering and so hide nothing, but they are still text in
    // the field, which therefore stays open.
    model->submitSearch();
    EXPECT_TRUE(model->isSearchOpen());
    EXPECT_EQ(model->search(), "  ");

    // Clearing both empties the text and closes the field, with no separate submit.
    model->clearSearch();
    EXPECT_FALSE(model->isSearchOpen());
    EXPECT_EQ(model->search(), "");
}

// ---------------------------------------------------------------------------
// Selection and deleting.

TEST_F(DictionaryPageModelTest, SearchAndFilterChangesDropHiddenIdsButStoreChangesDoNot)
{
    add("word", "Word");
    add("snip", "Snip block", true);
    add("other", "Other");
    model->toggleSelection(idOf("word"));
    model->toggleSelection(idOf("snip"));

    // The word is hidden by this filter, so its id is dropped at once. An entry the user can't see
    // is then not deleted along with the others.
    model->setFilter("snippet");
    EXPECT_EQ(model->selection(), QSet<QUuid>{idOf("snip")});

    // Going back to all doesn't restore the dropped id; it takes selectShown() to bring the
    // selection to three.
    model->setFilter("all");
    model->selectShown();
    EXPECT_EQ(model->selection().size(), 3);

    // An entry that leaves the store some other way stays selected until
    // the next search or filter change.
    const QUuid other = idOf("other");
    store->remove(other);
    EXPECT_TRUE(model->isSelected(other));
    // The count comes from the selected ids and not from the store, so it still says three
    // although one entry is gone.
    EXPECT_EQ(model->selectionText(), "3 words selected");
    // Both remaining entries contain an o, one in word and one in block. The removed entry is thus
    // the only one to leave the selection.
    model->setSearch("o");
    EXPECT_FALSE(model->isSelected(other));
}

TEST_F(DictionaryPageModelTest, SelectShownAddsOnlyWhatTheFilterShows)
{
    add("word", "Word");
    add("snip", "Snip", true);
    add("snap", "Snap", true);
    // One of the two snippets is already selected. It must stay selected, which a plain toggle of
    // the shown entries would undo.
    model->toggleSelection(idOf("snip"));
    model->setFilter("snippet");
    model->selectShown();
    EXPECT_EQ(model->selection(), (QSet<QUuid>{idOf("snip"), idOf("snap")}));
}

TEST_F(DictionaryPageModelTest, ACardClickTogglesWhileAnythingIsSelectedElseEdits)
{
    add("one", "One");
    add("two", "Two");
    // Clicks pass whole entries, so copies are taken once and used throughout.
    const DictionaryEntry one = stored("one");
    const DictionaryEntry two = stored("two");

    model->toggleSelection(one.id);
    // With one card selected, a click on another adds it to the selection instead of opening the
    // editor.
    model->clickCard(two);
    EXPECT_FALSE(model->isComposerShown());
    EXPECT_EQ(model->selection(), (QSet<QUuid>{one.id, two.id}));

    model->clickCard(one);
    // The first click left this card as the last one selected, so this click still toggles. Only
    // the next click finds an empty selection and opens the editor.
    model->clickCard(two);
    EXPECT_TRUE(model->selection().isEmpty());
    model->clickCard(two);
    EXPECT_TRUE(model->isComposerShown());
    EXPECT_EQ(model->editingEntry(), std::optional<DictionaryEntry>(two));
}

TEST_F(DictionaryPageModelTest, CountsReadInSingularAndPlural)
{
    add("a", "A");
    add("b", "B");
    // Zero takes the plural; the singular is for exactly one.
    EXPECT_EQ(model->selectionText(), "0 words selected");
    model->toggleSelection(idOf("a"));
    EXPECT_EQ(model->selectionText(), "1 word selected");
    EXPECT_EQ(model->deleteConfirmationTitle(), "Delete 1 dictionary word?");
    model->toggleSelection(idOf("b"));
    EXPECT_EQ(model->selectionText(), "2 words selected");
    EXPECT_EQ(model->deleteConfirmationTitle(), "Delete 2 dictionary words?");
}

TEST_F(DictionaryPageModelTest, BulkDeleteHappensOnlyWhenConfirmed)
{
    add("a", "A");
    add("b", "B");
    add("c", "C");
    model->toggleSelection(idOf("a"));
    model->toggleSelection(idOf("c"));

    model->requestBulkDelete();
    EXPECT_TRUE(model->isConfirmingDelete());
    // Cancelling closes the question and leaves entries and selection as they were, so the user
    // can ask again without selecting anew.
    model->cancelBulkDelete();
    EXPECT_FALSE(model->isConfirmingDelete());
    EXPECT_EQ(store->entries().size(), 3);
    EXPECT_EQ(model->selection().size(), 2);

    model->requestBulkDelete();
    // Confirming removes the two selected entries and empties the selection, so no ids of deleted
    // entries are left in it.
    model->confirmBulkDelete();
    EXPECT_FALSE(model->isConfirmingDelete());
    EXPECT_EQ(storedLines(), QStringList{"b=B manual"});
    EXPECT_TRUE(model->selection().isEmpty());
}

TEST_F(DictionaryPageModelTest, ASingleDeleteDropsItsIdFromTheSelectionAlsoWhenTheStoreFails)
{
    add("a", "A");
    add("b", "B");
    const QUuid a = idOf("a");
    const QUuid b = idOf("b");
    model->toggleSelection(a);
    model->toggleSelection(b);

    // A single delete takes effect without a confirmation and leaves the rest of the selection
    // alone.
    model->deleteEntry(a);
    EXPECT_EQ(model->selection(), QSet<QUuid>{b});
    EXPECT_EQ(storedLines(), QStringList{"b=B manual"});

    // From here on the database refuses deletes. The id still leaves the selection, while the
    // entry stays in the store and the store reports an error.
    refuse(database(), "DELETE", "dictionary");
    model->deleteEntry(b);
    EXPECT_TRUE(model->selection().isEmpty());
    EXPECT_EQ(storedLines(), QStringList{"b=B manual"});
    EXPECT_FALSE(store->lastError().isEmpty());
}

TEST_F(DictionaryPageModelTest, HoverLeavingAnotherCardKeepsTheCurrentHighlight)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    model->hoverEntered(a);
    model->hoverEntered(b);
    // When the pointer moves between cards, the new card's enter may come before the old card's
    // leave. The late leave for the first card must not clear the second one's highlight.
    model->hoverLeft(a);
    EXPECT_EQ(model->hovered(), std::optional<QUuid>(b));
    EXPECT_TRUE(model->isHighlighted(b));
    // A leave for the card that is currently hovered does clear it.
    model->hoverLeft(b);
    EXPECT_FALSE(model->hovered().has_value());
}

// ---------------------------------------------------------------------------
// Composer.

TEST_F(DictionaryPageModelTest, SaveNeedsVisibleTextInBothFields)
{
    const struct {
        const char *spoken;
        const char *replacement;
        bool enabled;
    } cases[] = {
        {"", "", false},          {"teh", "", false},        {"", "the", false},
        {" \n\t", "the", false},  {"teh", "  \n ", false},   {"teh", "the", true},
        {" teh ", "\nthe\n", true},
    };
    // The composer is opened once and both fields are set anew for each row, so no row depends on
    // the one before.
    model->beginNewWord();
    for (const auto &c : cases) {
        model->setSpoken(QString::fromUtf8(c.spoken));
        model->setReplacement(QString::fromUtf8(c.replacement));
        // Text with spaces or line breaks around it is enough, since what counts is what is left
        // after trimming.
        EXPECT_EQ(model->canSave(), c.enabled) << "'" << c.spoken << "' / '" << c.replacement << "'";
    }
}

TEST_F(DictionaryPageModelTest, NewWordAndSnippetStartCleanAndSaveCloses)
{
    model->beginNewSnippet();
    model->setSpoken("my link");
    model->setReplacement("block");
    // Cancelling writes nothing. The new word below must then start without the snippet's texts
    // and without its kind.
    model->cancelComposer();
    EXPECT_FALSE(model->isComposerShown());
    EXPECT_TRUE(store->entries().isEmpty());

    model->beginNewWord();
    EXPECT_EQ(model->spoken(), "");
    EXPECT_FALSE(model->composerIsSnippet());
    EXPECT_EQ(model->composerTitle(), "New word");
    EXPECT_EQ(model->saveButtonTitle(), "Add");
    // The phrase is stored without its outer spaces, so "  teh " becomes teh.
    model->setSpoken("  teh ");
    model->setReplacement("the");
    model->save();
    EXPECT_FALSE(model->isComposerShown());
    EXPECT_EQ(storedLines(), QStringList{"teh=the manual"});
    EXPECT_EQ(model->spoken(), "");
    EXPECT_EQ(model->replacement(), "");

    // A spoken phrase equal but for case updates the entry instead of adding one.
    model->beginNewWord();
    model->setSpoken("TEH");
    model->setReplacement("The");
    model->save();
    // There is still one entry, and it takes over the new spelling of the phrase as well as the
    // new replacement.
    EXPECT_EQ(storedLines(), QStringList{"TEH=The manual"});
}

TEST_F(DictionaryPageModelTest, ASnippetKeepsItsInnerLineBreaks)
{
    model->beginNewSnippet();
    EXPECT_EQ(model->composerTitle(), "New snippet");
    EXPECT_EQ(model->composerWidth(), 520);
    model->setSpoken("sig");
    // A replacement is stored exactly as typed, including the first and last line break. Trimming
    // applies to the phrase but not to this text.
    model->setReplacement("\nBest,\n\nAna\n");
    model->save();
    EXPECT_EQ(stored("sig").replacement, "\nBest,\n\nAna\n");
    EXPECT_TRUE(stored("sig").isSnippet);
}

TEST_F(DictionaryPageModelTest, EditingWithANewPhraseLeavesOneEntryAtTheEnd)
{
    add("first", "First");
    add("middle", "Middle");
    add("last", "Last");
    // The copy keeps the old id for the comparison after the edit.
    const DictionaryEntry edited = stored("first");

    model->beginEdit(edited);
    EXPECT_EQ(model->composerTitle(), "Edit word");
    EXPECT_EQ(model->saveButtonTitle(), "Save");
    // The replacement isn't touched, so it must come from the edited entry: the result is
    // primary=First.
    model->setSpoken("primary");
    model->save();

    EXPECT_FALSE(model->isComposerShown());
    // A new phrase makes a new entry at the end with its own id, and the old one is removed. Three
    // entries go in and three remain, now in a different order.
    EXPECT_EQ(storedLines(), (QStringList{"middle=Middle manual", "last=Last manual", "primary=First manual"}));
    EXPECT_NE(idOf("primary"), edited.id);
    EXPECT_FALSE(model->editingEntry().has_value());
}

TEST_F(DictionaryPageModelTest, EditingOnlyTheCaseOrTheReplacementKeepsIdAndPlace)
{
    add("github", "GitHub");
    add("other", "Other");
    const DictionaryEntry edited = stored("github");
    model->beginEdit(edited);
    // The phrases are the same apart from case, so the entry is updated where it stands. It keeps
    // its id and stays ahead of the other entry.
    model->setSpoken("GitHub");
    model->setReplacement("GitHub Inc.");
    model->save();
    EXPECT_EQ(storedLines(), (QStringList{"GitHub=GitHub Inc. manual", "other=Other manual"}));
    EXPECT_EQ(idOf("GitHub"), edited.id);
}

TEST_F(DictionaryPageModelTest, EditingOntoAnotherEntrysPhraseMergesIntoIt)
{
    add("colour", "color");
    add("teh", "the");
    model->beginEdit(stored("colour"));
    // This phrase belongs to the other entry, apart from case. That entry takes the new texts and
    // the edited one is removed, so two entries become one.
    model->setSpoken("TEH");
    model->setReplacement("THE");
    model->save();
    EXPECT_EQ(storedLines(), QStringList{"TEH=THE manual"});
}

TEST_F(DictionaryPageModelTest, SwitchingAWordToASnippetWhileEditingKeepsTheTextAndStoresASnippet)
{
    add("addr", "1 Main St");
    model->beginEdit(stored("addr"));
    EXPECT_EQ(model->composerWidth(), 480);
    // Changing the kind switches the title, the labels and the width from 480 to 520, but leaves
    // the text already entered.
    model->setComposerIsSnippet(true);
    EXPECT_EQ(model->composerTitle(), "Edit snippet");
    EXPECT_EQ(model->composerWidth(), 520);
    EXPECT_EQ(model->secondLabel(), "Paste this");
    EXPECT_EQ(model->spokenPlaceholder(), "Cue, e.g. my calendar link");
    EXPECT_EQ(model->replacement(), "1 Main St");
    model->save();
    EXPECT_EQ(storedLines(), QStringList{"addr=1 Main St manual snippet"});
}

TEST_F(DictionaryPageModelTest, CancelLeavesAnEditedEntryUntouched)
{
    add("teh", "the");
    // A copy made before the edit, so the whole list can be compared with it afterwards.
    const QList<DictionaryEntry> before = store->entries();
    model->beginEdit(stored("teh"));
    model->setSpoken("changed");
    model->setReplacement("changed too");
    model->setComposerIsSnippet(true);
    // Edits stay in the composer until they are saved, so dropping them needs no undo in the
    // store. The kind and the edited entry are reset too, or the next new word would inherit them.
    model->cancelComposer();
    EXPECT_EQ(store->entries(), before);
    EXPECT_EQ(model->spoken(), "");
    EXPECT_FALSE(model->composerIsSnippet());
    EXPECT_FALSE(model->editingEntry().has_value());
}

TEST_F(DictionaryPageModelTest, AFailedSaveKeepsTheEntryTheTextAndTheSheet)
{
    add("teh", "the");
    const QList<DictionaryEntry> before = store->entries();
    // The changed phrase needs a new row, which the database now refuses. The old entry must not
    // be lost because of that.
    refuse(database(), "INSERT", "dictionary");

    model->beginEdit(stored("teh"));
    model->setSpoken("tehh");
    model->save();

    EXPECT_TRUE(model->isComposerShown());
    EXPECT_FALSE(store->lastError().isEmpty());
    EXPECT_EQ(store->entries(), before);
    EXPECT_EQ(model->spoken(), "tehh");
    EXPECT_EQ(model->replacement(), "the");
    // The composer still knows which entry it is editing. Without that, a later save would add a
    // second entry and leave the old one behind.
    ASSERT_TRUE(model->editingEntry().has_value());
    EXPECT_EQ(model->composerTitle(), "Edit word");

    // Once the store takes writes again, the same Save finishes the edit.
    dropRefusals(database());
    // Nothing is typed again: the texts and the edited entry kept from the failed attempt are
    // enough.
    model->save();
    EXPECT_FALSE(model->isComposerShown());
    EXPECT_EQ(storedLines(), QStringList{"tehh=the manual"});
}

TEST_F(DictionaryPageModelTest, AnEditWhoseOldEntryCannotBeRemovedStaysOpenAndRetries)
{
    add("teh", "the");
    const QUuid old = idOf("teh");
    // Only deletes are refused, so this edit fails at removing the old entry and not at writing
    // the new one.
    refuse(database(), "DELETE", "dictionary");

    model->beginEdit(stored("teh"));
    model->setSpoken("the");
    model->save();
    EXPECT_TRUE(model->isComposerShown());
    EXPECT_FALSE(store->lastError().isEmpty());

    dropRefusals(database());
    // The retry must end with a single entry. It neither adds the new phrase twice nor forgets to
    // remove the old one.
    model->save();
    EXPECT_FALSE(model->isComposerShown());
    EXPECT_EQ(storedLines(), QStringList{"the=the manual"});
    EXPECT_NE(idOf("the"), old);
}

// ---------------------------------------------------------------------------
// Import and export.

TEST_F(DictionaryPageModelTest, ImportTakesTheLinesOfAPickedUtf8File)
{
    add("teh", "old", true);
    const QString file = folders.path("words.csv");
    // The heading line is skipped. In the last line the quotes and the space after the comma are
    // taken off, which gives New York and NYC.
    writeFile(file, "spoken,replacement\nteh,the\n\"New York\", \"NYC\"\n");
    // The count includes updated entries: one updated and one added make 2. The file name comes
    // from a callback, so no dialog opens.
    EXPECT_EQ(model->importCSV([&] { return std::optional<QString>(file); }), 2);
    // The snippet flag of an existing entry is kept.
    EXPECT_EQ(storedLines(), (QStringList{"teh=the manual snippet", "New York=NYC manual"}));
}

TEST_F(DictionaryPageModelTest, ImportDoesNothingWithoutAReadableUtf8File)
{
    add("keep", "Keep");
    const QList<DictionaryEntry> before = store->entries();
    const QString latin1 = folders.path("latin1.csv");
    // A lone 0xE9 byte is an accented e in Latin-1 but not valid UTF-8. The second line would be
    // fine by itself, so a count of 0 shows that the whole file is refused, not just the bad line.
    writeFile(latin1, "caf\xe9,Caf\xe9\nteh,the\n");

    const struct {
        const char *name;
        // No value means the user cancelled, while an empty path is a separate case; neither
        // changes the store.
        std::optional<QString> picked;
    } cases[] = {
        {"cancelled", std::nullopt},
        {"empty path", QString()},
        {"missing file", folders.path("nowhere.csv")},
        {"not UTF-8", latin1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(model->importCSV([&] { return c.picked; }), 0) << c.name;
        EXPECT_EQ(store->entries(), before) << c.name;
    }
}

// Answers the export's questions without windows and records what was asked and shown. The
// callbacks point back to this object, so it must stay in place while they are in use.
struct ExportRun {
    explicit ExportRun(QString destination, bool cancel = false) : destination(std::move(destination)), cancel(cancel) {}

    // Read when the question is asked, so a test can change it between two exports with the same
    // object.
    QString destination;
    bool cancel;
    QStringList asked;
    int alerts = 0;
    QStringList notices;

    LocalExport::Dialogs dialogs()
    {
        LocalExport::Dialogs d;
        d.chooseDestination = [this](const QString &name) -> std::optional<QString> {
            asked << name;
            return cancel ? std::nullopt : std::optional<QString>(destination);
        };
        d.showFailure = [this](const QString &, const QString &) { ++alerts; };
        // Each notice adds two items to the list, first its message and then its detail.
        d.showNotice = [this](const QString &message, const QString &detail) { notices << message << detail; };
        return d;
    }
};

TEST_F(DictionaryPageModelTest, ExportWritesTheWholeStoreOwnerOnly)
{
    // An empty dictionary can be exported too, and it counts as a success.
    ExportRun run(folders.path("empty.json"));
    ASSERT_TRUE(model->exportDictionary(run.dialogs()));
    EXPECT_EQ(run.asked, QStringList{"Quilvo-dictionary.json"});
    EXPECT_EQ(QJsonDocument::fromJson(readFile(run.destination)).array(), QJsonArray());
    // Owner may read and write, nobody else has access.
    EXPECT_EQ(modeOf(run.destination), 0600u);

    add("teh", "the");
    add("sig", "Best", true);
    // Filter and search leave one entry on the page, yet both must be in the file, because the
    // export takes the store and not the shown list.
    model->setFilter("snippet");
    model->setSearch("sig");
    run.destination = folders.path("all.json");
    ASSERT_TRUE(model->exportDictionary(run.dialogs()));
    EXPECT_EQ(QJsonDocument::fromJson(readFile(run.destination)).array().size(), 2);
    EXPECT_EQ(run.alerts, 0);
}

TEST_F(DictionaryPageModelTest, ACancelledOrFailedExportLeavesNoFile)
{
    add("teh", "the");
    // Cancelling also returns false, but it is the user's choice and raises no alert.
    ExportRun cancelled(folders.path("cancelled.json"), true);
    EXPECT_FALSE(model->exportDictionary(cancelled.dialogs()));
    EXPECT_FALSE(QFile::exists(cancelled.destination));
    EXPECT_EQ(cancelled.alerts, 0);

    // The folder doesn't exist, so the file can't be written. Unlike a cancel, this is shown to
    // the user, exactly once.
    ExportRun unwritable(folders.path("no-such-folder/dictionary.json"));
    EXPECT_FALSE(model->exportDictionary(unwritable.dialogs()));
    EXPECT_EQ(unwritable.alerts, 1);
}

} // namespace

// A stored word that cannot be read is named on the page's line, not in the
// composer, which shows only why its own save failed; the export takes the
// rest and says one was left out.
TEST_F(DictionaryPageModelTest, AnUnreadableWordIsNamedOnThePageNotInTheComposer)
{
    add("teh", "the");
    // Both are closed before the row is written into the database, the model first because it
    // works on the store. Opening them again makes the new store meet the row while loading.
    model.reset();
    store.reset();
    putUnreadableRow(folders.path("dict/personal-dictionary.json.sqlite3"), "dictionary",
                     "00000000-0000-4000-8000-0000000000A1", "CAST('not json' AS BLOB)");
    store = std::make_unique<PersonalDictionaryStore>(folders.path("dict/personal-dictionary.json"));
    model = std::make_unique<DictionaryPageModel>(*store);
    const QString notice = QStringLiteral("One saved dictionary word cannot be read and is not shown.");
    EXPECT_EQ(shownSpoken(), QStringList{"teh"});
    // The store keeps the notice where its errors go, so the page can show it without any failed
    // action.
    EXPECT_EQ(store->lastError(), notice);

    model->beginNewWord();
    // The store already has an error text, but it doesn't come from this composer's save and so
    // must not appear there.
    EXPECT_TRUE(model->composerError().isEmpty());
    refuse(database(), "INSERT", "dictionary");
    model->setSpoken("recieve");
    model->setReplacement("receive");
    model->save();
    EXPECT_TRUE(model->isComposerShown());
    EXPECT_FALSE(model->composerError().isEmpty());
    // The composer shows the reason for its own failed save, not the older notice about loading.
    EXPECT_NE(model->composerError(), notice);

    dropRefusals(database());
    model->save();
    EXPECT_FALSE(model->isComposerShown());
    EXPECT_EQ(shownSpoken(), (QStringList{"teh", "recieve"}));
    // A successful save doesn't wipe the notice, since the unreadable row is still in the
    // database.
    EXPECT_EQ(store->lastError(), notice);

    ExportRun run(folders.path("dictionary.json"));
    // The export succeeds with the two readable words. The one left out is reported as a notice
    // and not as a failure.
    ASSERT_TRUE(model->exportDictionary(run.dialogs()));
    EXPECT_EQ(QJsonDocument::fromJson(readFile(run.destination)).array().size(), 2);
    EXPECT_EQ(run.alerts, 0);
    EXPECT_EQ(run.notices,
              (QStringList{"Export saved without unreadable items",
                           "One saved item could not be read and was left out of the file. Everything else was saved."}));
}
