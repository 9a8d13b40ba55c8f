// The Dictionary page's widgets follow the model: cards, empty states, the
// selection bar, the composer sheet and the delete confirmation. Captures
// are kept under <build>/screenshots/DictionaryPage/.
#include "Dictionary/DictionaryComposerSheet.h"
#include "Dictionary/DictionaryPage.h"
#include "Dictionary/DictionaryWordGrid.h"

#include "IsolatedFolders.h"
#include "LayoutCheck.h"
#include "TestConfig.h"

#include "Platform/InMemoryPreferencesStore.h"
#include "Settings/AppSettings.h"
#include "TextProcessing/PersonalDictionaryStore.h"
#include "Theme/ColorThemeBridge.h"
#include "Theme/ElidedLabel.h"
#include "Theme/SystemSymbols.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <memory>

namespace {

// Runs the event loop five times because handling one event can post another, such as a layout
// request or a queued signal, which may only be served in a later pass. Tests call it after a
// store or model change and before they look at the widgets.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Gives each test its own store file in an isolated folder and a page that is really shown.
// Showing it matters because isVisible() is true only when a widget and its ancestors are shown,
// so on a hidden page the visibility checks would mean nothing.
class DictionaryPageWidgetTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test goes on with
        // a null page.
        ASSERT_TRUE(QDir().mkpath(folders.path("dict")));
        store = std::make_unique<PersonalDictionaryStore>(folders.path("dict/personal-dictionary.json"));
        page = std::make_unique<DictionaryPage>(settings, *store);
        page->resize(1000, 700);
        page->show();
        settle();
    }
    // The page goes first, so the appearance change after it no longer has this page to restyle.
    // Resetting an already empty pointer does nothing, which covers a test that has destroyed the
    // page itself. The appearance is set through a static call and is put back so that it does not
    // carry over into the next test.
    void TearDown() override
    {
        page.reset();
        ColorThemeBridge::applyAppearance(AppAppearanceMode::system);
    }

    // Looks through all descendants for an object that has both the name and the type T; a widget
    // of that name but another type counts as missing. ASSERT macros need a void function, so a
    // missing widget is reported by name and null is still returned.
    template <typename T>
    T *find(const char *name) const
    {
        T *widget = page->findChild<T *>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Asks the grid again on each call instead of keeping the list, because cards come and go as
    // the store changes. Take a fresh card after each settle() that follows such a change.
    QList<DictionaryWordCard *> cards() const { return page->findChild<DictionaryWordGrid *>()->cards(); }

    // Saves the page in both appearances, for example cards-light.png and cards-dark.png for the
    // state "cards". It ends in the system appearance, whatever was set before. The result of
    // save() is not checked, so an image that cannot be written fails no test.
    void capture(const QString &state)
    {
        const QString folder = QStringLiteral(QUILVO_TEST_BUILD_DIR "/screenshots/DictionaryPage");
        QDir().mkpath(folder);
        for (AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
            ColorThemeBridge::applyAppearance(mode);
            settle();
            page->grab().save(QStringLiteral("%1/%2-%3.png")
                                  .arg(folder, state, mode == AppAppearanceMode::dark ? "dark" : "light"));
        }
        ColorThemeBridge::applyAppearance(AppAppearanceMode::system);
    }

    // Order matters: members are destroyed from the last to the first, so the page goes before the
    // store and settings it was built with, and settings before its preferences.
    InMemoryPreferencesStore preferences;
    AppSettings settings{preferences};
    std::unique_ptr<PersonalDictionaryStore> store;
    std::unique_ptr<DictionaryPage> page;
};

TEST(DictionarySymbolsTest, EverySymbolOfThePageHasADrawing)
{
    // This lookup finds no icon for any name, so an icon theme installed on the machine cannot
    // stand in for a drawing that the program lacks.
    const SystemSymbols::ThemeLookup noTheme = [](const QString &) { return QIcon(); };
    for (const char *symbol : {"text.badge.plus", "sparkles", "pencil.line", "magnifyingglass", "xmark.circle.fill",
                               "checkmark.circle.fill", "circle", "text.book.closed", "trash", "plus", "ellipsis.circle"}) {
        const QImage coverage = SystemSymbols::coverage(QLatin1String(symbol), QSize(24, 24), noTheme);
        ASSERT_FALSE(coverage.isNull()) << symbol;
        // An image that is not null can still be fully transparent, so at least one pixel must
        // have an alpha above 0. Both loops test the flag and stop at the first such pixel.
        bool drawn = false;
        for (int y = 0; y < coverage.height() && !drawn; ++y) {
            for (int x = 0; x < coverage.width() && !drawn; ++x)
                drawn = coverage.pixelColor(x, y).alpha() > 0;
        }
        EXPECT_TRUE(drawn) << symbol;
    }
}

TEST_F(DictionaryPageWidgetTest, EmptyStoreNoMatchAndCards)
{
    // Looked up once and used through all three states, so the page has to keep this one label and
    // change only its text and visibility.
    auto *title = find<QLabel>("dictionaryEmptyTitle");
    EXPECT_EQ(title->text(), "No words yet");
    EXPECT_TRUE(find<QWidget>("dictionaryEmptyNewWord")->isVisible());
    capture("empty");

    ASSERT_TRUE(store->upsert("github", "GitHub", DictionaryOrigin::manual));
    // The last argument makes this entry a snippet. The checks below rely on the card order: index
    // 0 is "github" and index 1 is "sig".
    ASSERT_TRUE(store->upsert("sig", "Best,\nAna", DictionaryOrigin::manual, true));
    settle();
    EXPECT_FALSE(title->isVisible());
    ASSERT_EQ(cards().size(), 2);
    // Equal but for case: no replacement line.
    EXPECT_EQ(cards()[0]->findChild<QLabel *>("dictionaryReplacement"), nullptr);
    EXPECT_NE(cards()[1]->findChild<QLabel *>("dictionaryReplacement"), nullptr);
    EXPECT_NE(cards()[1]->findChild<QLabel *>("dictionarySnippetTag"), nullptr);
    EXPECT_EQ(cards()[1]->toolTip(), "Voice snippet · click to edit");
    capture("cards");

    // No match is a different state from an empty store: the same title returns with other words
    // and the button for a new word is hidden. The search field must stay, or the user could not
    // clear the search again.
    page->model().setSearch("zzz");
    settle();
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->text(), "No matching words");
    EXPECT_FALSE(find<QWidget>("dictionaryEmptyNewWord")->isVisible());
    EXPECT_TRUE(find<QLineEdit>("dictionarySearchField")->isVisible());
}

TEST_F(DictionaryPageWidgetTest, LongCardTextsEndInAnEllipsisAfterTheirLines)
{
    const QString spoken = QStringLiteral("kubernetes cluster on the staging environment of the payments team");
    const QString address = QStringLiteral("Flat 4, 12 Long Street, Springfield, with a note for deliveries to ring "
                                           "twice and leave parcels with the neighbour at number 14, or in the shed "
                                           "behind the house when nobody answers the door");
    ASSERT_TRUE(store->upsert(spoken, QStringLiteral("Kubernetes cluster (staging, payments)"), DictionaryOrigin::manual));
    ASSERT_TRUE(store->upsert(QStringLiteral("my address"), address, DictionaryOrigin::manual, true));
    ASSERT_TRUE(store->upsert(QStringLiteral("teh"), QStringLiteral("the"), DictionaryOrigin::manual));
    settle();
    capture("long-texts");

    const struct {
        QString full;
        int lines;
    } texts[] = {{spoken, 2}, {address, 4}, {QStringLiteral("teh"), 2}};
    for (const auto &t : texts) {
        // Labels are found by their full text because text() holds the shortened form once a label
        // is elided.
        ElidedLabel *shown = nullptr;
        for (ElidedLabel *label : page->findChildren<ElidedLabel *>()) {
            if (label->fullText() == t.full)
                shown = label;
        }
        ASSERT_NE(shown, nullptr) << t.full.toStdString();
        EXPECT_EQ(shown->maximumLines(), t.lines);
        // The limit of 40 characters only tells the samples apart: the spoken text has 66 and the
        // address more still, so both must be cut, while "teh" has 3 and must be shown whole.
        const bool long_ = t.full.size() > 40;
        EXPECT_EQ(shown->isElided(), long_) << t.full.toStdString();
        EXPECT_EQ(shown->text().endsWith(QStringLiteral("…")), long_) << shown->text().toStdString();
    }
    const QStringList faults = layoutFaults(*page);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

TEST_F(DictionaryPageWidgetTest, ThePillOfTheFilterStaysChosen)
{
    auto *snippets = find<QToolButton>("dictionaryFilter_snippet");
    // A checkable button normally unchecks on a second click. Here the second click must leave the
    // pill checked and the filter in place, or the page would show a filter that no pill stands
    // for.
    snippets->click();
    snippets->click();
    EXPECT_EQ(page->model().filter(), "snippet");
    EXPECT_TRUE(snippets->isChecked());
    EXPECT_FALSE(find<QToolButton>("dictionaryFilter_all")->isChecked());
}

TEST_F(DictionaryPageWidgetTest, TheComposerSheetFollowsKindAndSavesThroughTheModel)
{
    find<QPushButton>("dictionaryEmptyNewWord")->click();
    settle();
    DictionaryComposerSheet *sheet = page->composerSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleLabel()->text(), "New word");
    EXPECT_FALSE(sheet->saveButton()->isEnabled());

    // QLineEdit emits textEdited only when the user edits, not on setText(), so the signal is
    // emitted by hand to bring the text into the model. Without it the save button would not
    // follow the fields.
    sheet->spokenField()->setText("teh");
    emit sheet->spokenField()->textEdited("teh");
    sheet->wordField()->setText("the");
    emit sheet->wordField()->textEdited("the");
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    EXPECT_EQ(sheet->saveButton()->text(), "Add");

    // Switching to a snippet keeps the text and moves it into the editor.
    sheet->snippetSwitch()->setChecked(true);
    EXPECT_EQ(sheet->titleLabel()->text(), "New snippet");
    EXPECT_EQ(sheet->snippetEditor()->toPlainText(), "the");
    EXPECT_FALSE(sheet->wordField()->isVisible());
    capture("composer-snippet");

    // The store is checked after the click: a single entry with isSnippet set shows that the kind
    // chosen with the switch got through the model and was saved.
    sheet->saveButton()->click();
    settle();
    EXPECT_EQ(page->composerSheet(), nullptr);
    ASSERT_EQ(store->entries().size(), 1);
    EXPECT_TRUE(store->entries().first().isSnippet);
}

TEST_F(DictionaryPageWidgetTest, EscapeInTheSheetCancelsWithoutWriting)
{
    ASSERT_TRUE(store->upsert("teh", "the", DictionaryOrigin::manual));
    settle();
    page->model().clickCard(store->entries().first());
    settle();
    ASSERT_NE(page->composerSheet(), nullptr);
    EXPECT_EQ(page->composerSheet()->titleLabel()->text(), "Edit word");
    // Changes the open draft only. The stored entry must still read "teh" afterwards, so the draft
    // has to stay apart from the store until it is saved.
    page->model().setSpoken("changed");
    // Qt dialogs handle Escape through reject(), so this takes the same path without needing
    // keyboard focus.
    page->composerSheet()->reject();
    settle();
    EXPECT_EQ(page->composerSheet(), nullptr);
    EXPECT_FALSE(page->model().isComposerShown());
    EXPECT_EQ(store->entries().first().spoken, "teh");
}

TEST_F(DictionaryPageWidgetTest, SelectionBarAndConfirmedBulkDelete)
{
    // The three entries share the replacement "x"; their different spoken texts keep them apart.
    for (const char *spoken : {"a", "b", "c"})
        ASSERT_TRUE(store->upsert(spoken, "x", DictionaryOrigin::manual));
    settle();
    auto *bar = find<QWidget>("dictionarySelectionBar");
    EXPECT_FALSE(bar->isVisible());

    cards()[0]->selectButton()->click();
    settle();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(find<QLabel>("dictionarySelectionCount")->text(), "1 word selected");
    // With a selection, the select buttons stay shown.
    EXPECT_TRUE(cards()[0]->selectButton()->isVisible());
    capture("selection");

    // One card is already selected, so the count of 3 in the question shows that this button
    // extends the selection to the cards shown and does not toggle it.
    find<QPushButton>("dictionarySelectShown")->click();
    find<QPushButton>("dictionaryBulkDelete")->click();
    settle();
    // The box is still open while the test runs on, so it must not block in a nested event loop.
    // The entries go once its own button is clicked.
    QMessageBox *box = page->deleteConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Delete 3 dictionary words?");
    box->findChild<QPushButton *>("confirmDelete")->click();
    settle();
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(DictionaryPageWidgetTest, TheContextMenuDeletesItsCardWhileTheGridIsRebuilt)
{
    ASSERT_TRUE(store->upsert("a", "x", DictionaryOrigin::manual));
    ASSERT_TRUE(store->upsert("b", "y", DictionaryOrigin::manual));
    settle();
    // Selects the entry behind the first card, which is why that card's menu offers "Deselect".
    page->model().toggleSelection(store->entries().first().id);
    QMenu *menu = cards()[0]->buildContextMenu();
    QStringList titles;
    for (QAction *action : menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, (QStringList{"Edit", "Deselect", "-", "Delete"}));
    // Deleting changes the store, and the grid is rebuilt while the menu whose action started it
    // still exists. The menu has to outlive its card, because it is deleted by hand only after
    // settle(). The deleted id must also leave the selection.
    menu->actions().last()->trigger();
    settle();
    delete menu;
    EXPECT_EQ(store->entries().size(), 1);
    EXPECT_TRUE(page->model().selection().isEmpty());
    EXPECT_EQ(cards().size(), 1);
}

TEST_F(DictionaryPageWidgetTest, ClosingThePageWithTheSheetOpenIsSafe)
{
    page->model().beginNewWord();
    settle();
    ASSERT_NE(page->composerSheet(), nullptr);
    // Destroys the page with its sheet open. There is nothing to compare afterwards: the test
    // passes if neither the destruction nor the events still queued, which settle() runs, reach a
    // deleted object.
    page.reset();
    settle();
}

} // namespace
