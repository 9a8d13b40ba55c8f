// The History page's widgets follow the model: feed with day headers, card
// buttons, banner, empty states, footer, correction sheet and the clear
// confirmation. Captures are kept under <build>/screenshots/HistoryPage/.
#include "HistoryTestSupport.h"

#include "History/HistoryCorrectionSheet.h"
#include "History/HistoryEntryCard.h"
#include "History/HistoryPage.h"

#include "TestConfig.h"
#include "Theme/ColorThemeBridge.h"
#include "Theme/SystemSymbols.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

// Handling an event can post new ones, so several passes are made before a test looks at the
// widgets. It does not sleep, so a timer that is not yet due will not have fired.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// Puts a real page on top of the fixture's store, dictionary, settings and player. The page is not
// handed the fixture's own model, so these tests steer it through page->model() and check shared
// effects on the store, settings and player.
class HistoryPageWidgetTest : public HistoryPageTest {
protected:
    void SetUp() override
    {
        HistoryPageTest::SetUp();
        notes.clear();
    }
    void TearDown() override
    {
        // The page was built on references to the fixture's objects, so it goes first. The
        // appearance is set through a static call and would otherwise carry over into the next
        // test.
        page.reset();
        ColorThemeBridge::applyAppearance(AppAppearanceMode::system);
    }

    // Clock, calendar and locale are pinned before the page is shown, so that day headers and
    // times do not depend on the machine. Settings a test wants from the start are made before
    // this call. The clock reads now through the fixture each time, so the page must not outlive
    // it.
    void showPage()
    {
        page = std::make_unique<HistoryPage>(*history, *dictionary, *settings, *player,
                                             [this](const TranscriptHistoryEntry &e) { notes << e.text; });
        page->model().setClock([this] { return now; });
        page->model().setCalendar(calendar);
        page->model().setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        page->resize(1080, 720);
        page->show();
        settle();
    }

    // A missing name is recorded as a failure together with that name, but EXPECT does not end the
    // test, so the result can still be null.
    template <typename T>
    T *find(const char *name) const
    {
        T *widget = page->findChild<T *>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QStringList dayHeaders() const
    {
        QStringList titles;
        for (QLabel *label : page->findChildren<QLabel *>(QStringLiteral("historyDayHeader"))) {
            // Labels that exist but are hidden do not count as headers; the tests compare what a
            // user would see.
            if (label->isVisible())
                titles << label->text();
        }
        return titles;
    }

    // Saves the page in both appearances, for example as feed-light.png and feed-dark.png. The
    // pictures are not compared with anything.
    void capture(const QString &state)
    {
        const QString folder = QStringLiteral(QUILVO_TEST_BUILD_DIR "/screenshots/HistoryPage");
        QDir().mkpath(folder);
        for (AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
            ColorThemeBridge::applyAppearance(mode);
            // The new colours have to reach the widgets before the page is grabbed.
            settle();
            page->grab().save(QStringLiteral("%1/%2-%3.png")
                                  .arg(folder, state, mode == AppAppearanceMode::dark ? "dark" : "light"));
        }
        ColorThemeBridge::applyAppearance(AppAppearanceMode::system);
    }

    // Null until showPage() is called.
    std::unique_ptr<HistoryPage> page;
};

TEST(HistorySymbolsTest, EverySymbolOfThePageHasADrawing)
{
    // The lookup always answers with an empty icon, so only the drawings that come with the code
    // can pass. An installed icon theme could otherwise cover for a missing one.
    const SystemSymbols::ThemeLookup noTheme = [](const QString &) { return QIcon(); };
    for (const char *symbol : {"clock.arrow.circlepath", "pause.circle", "pause.circle.fill",
                               "line.3.horizontal.decrease.circle", "play.fill", "stop.fill", "pencil.and.list.clipboard",
                               "note.text.badge.plus", "doc.on.doc", "trash", "calendar", "text.alignleft",
                               "arrow.up.arrow.down", "chevron.up.chevron.down", "backward.end.fill", "chevron.left",
                               "chevron.right", "forward.end.fill", "brain.head.profile", "magnifyingglass", "checkmark"}) {
        const QImage coverage = SystemSymbols::coverage(QLatin1String(symbol), QSize(24, 24), noTheme);
        ASSERT_FALSE(coverage.isNull()) << symbol;
        // A single pixel that is not fully transparent is enough, and the scan stops there. This
        // catches blank drawings, not wrong ones.
        bool drawn = false;
        for (int y = 0; y < coverage.height() && !drawn; ++y) {
            for (int x = 0; x < coverage.width() && !drawn; ++x)
                drawn = coverage.pixelColor(x, y).alpha() > 0;
        }
        EXPECT_TRUE(drawn) << symbol;
    }
}

TEST_F(HistoryPageWidgetTest, TheFeedGroupsByDayAndOffersPlayOnlyWithAudio)
{
    seed({{"with audio", now.addSecs(-60)}, {"no audio", now.addSecs(-120)}, {"older", now.addDays(-1)}});
    // Ids follow the seeding order from 1, so this is "with audio".
    keepAudio(fixedId(1));
    showPage();

    // The page shows day titles in capitals, where the model's own titles read "Today" and
    // "Yesterday".
    EXPECT_EQ(dayHeaders(), (QStringList{"TODAY", "YESTERDAY"}));
    const QList<HistoryEntryCard *> cards = page->cards();
    ASSERT_EQ(cards.size(), 3);
    HistoryEntryCard *withAudio = nullptr;
    for (HistoryEntryCard *card : cards) {
        if (card->entry().text == "with audio")
            withAudio = card;
        else
            EXPECT_EQ(card->playButton(), nullptr) << card->entry().text.toStdString();
    }
    ASSERT_NE(withAudio, nullptr);
    ASSERT_NE(withAudio->playButton(), nullptr);
    EXPECT_EQ(withAudio->playButton()->toolTip(), "Play take");
    withAudio->playButton()->click();
    // Read from the same card without settle(): the change to playing must update the existing
    // button before click() returns.
    EXPECT_EQ(withAudio->playButton()->toolTip(), "Stop");
    capture("feed");

    // Alphabetical sorting drops the headers.
    page->model().setSortOption(HistorySortOption::alphaAscending);
    settle();
    EXPECT_TRUE(dayHeaders().isEmpty());
    EXPECT_EQ(find<QLabel>("historyCount")->text(), "3 entries");
    // A sort other than newest first counts as an active filter, so the reset button appears
    // although all three entries are listed.
    EXPECT_TRUE(find<QPushButton>("historyResetFilters")->isVisible());
}

TEST_F(HistoryPageWidgetTest, TheContextMenuOffersPlayOnlyWithAudio)
{
    seed({{"with audio", now}, {"no audio", now}});
    keepAudio(fixedId(1));
    showPage();
    for (HistoryEntryCard *card : page->cards()) {
        // The caller owns the returned menu and deletes it at the end of each round.
        QMenu *menu = card->buildContextMenu();
        QStringList titles;
        for (QAction *action : menu->actions())
            titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        const QStringList rest{"Fix transcription", "Create Note", "Copy", "-", "Delete"};
        // Play take is put in front of an otherwise identical menu, so the other actions keep
        // their order whether or not there is audio.
        EXPECT_EQ(titles, card->entry().text == "with audio" ? QStringList{"Play take"} + rest : rest);
        delete menu;
    }
}

TEST_F(HistoryPageWidgetTest, PausedSavingShowsTheBannerAndThePausedPlaceholder)
{
    // Set before the page is built, so this covers the initial state; the click further down
    // covers the change while the page is open.
    settings->setSaveTranscriptHistory(false);
    showPage();
    EXPECT_TRUE(find<QWidget>("historyPausedBanner")->isVisible());
    EXPECT_EQ(find<QLabel>("historyEmptyStateTitle")->text(), "History Is Paused");
    EXPECT_FALSE(find<QCheckBox>("historySaveNew")->isChecked());
    // With no entries there is nothing to clear and nothing to page through, so the button is
    // disabled and the footer hidden.
    EXPECT_FALSE(find<QPushButton>("historyClear")->isEnabled());
    EXPECT_FALSE(find<QWidget>("historyFooter")->isVisible());
    capture("paused-empty");

    find<QCheckBox>("historySaveNew")->click();
    settle();
    EXPECT_TRUE(settings->saveTranscriptHistory());
    EXPECT_FALSE(find<QWidget>("historyPausedBanner")->isVisible());
    EXPECT_EQ(find<QLabel>("historyEmptyStateTitle")->text(), "No Transcriptions Yet");
}

TEST_F(HistoryPageWidgetTest, FooterTextsAndButtonsFollowThePage)
{
    seedNumbered(26);
    showPage();
    EXPECT_EQ(find<QLabel>("historyShowing")->text(), "Showing 1–25 of 26");
    EXPECT_EQ(find<QLabel>("historyPageLabel")->text(), "Page 1 of 2");
    EXPECT_FALSE(find<QToolButton>("historyFirstPage")->isEnabled());
    // 26 entries make two pages, so the jump lands on one that holds a single entry, with only the
    // backward buttons usable.
    find<QToolButton>("historyLastPage")->click();
    settle();
    EXPECT_EQ(find<QLabel>("historyShowing")->text(), "Showing 26–26 of 26");
    EXPECT_FALSE(find<QToolButton>("historyNextPage")->isEnabled());
    EXPECT_TRUE(find<QToolButton>("historyPreviousPage")->isEnabled());
    // Cards exist for the current page alone, not for the whole list.
    EXPECT_EQ(page->cards().size(), 1);
}

TEST_F(HistoryPageWidgetTest, ASearchThatMatchesNothingOffersToResetTheFilters)
{
    seedNumbered(3);
    showPage();
    auto *search = find<QLineEdit>("historySearch");
    search->setText("zebra");
    // QLineEdit sends textEdited only for edits by the user, not for setText(), so the signal is
    // sent by hand to stand for typing.
    emit search->textEdited("zebra");
    settle();
    EXPECT_TRUE(find<QWidget>("historyFilteredEmptyState")->isVisible());
    EXPECT_FALSE(find<QPushButton>("historyClear")->isEnabled());
    capture("no-match");

    find<QPushButton>("historyResetAllFilters")->click();
    settle();
    // The reset has to empty the field as well as the model's search, or the field would show a
    // word that no longer filters.
    EXPECT_EQ(search->text(), "");
    EXPECT_EQ(page->cards().size(), 3);
    EXPECT_TRUE(find<QPushButton>("historyClear")->isEnabled());
}

TEST_F(HistoryPageWidgetTest, ClearAsksAndCancelKeepsEverything)
{
    seedNumbered(2);
    showPage();
    // The question must open without blocking: a dialog run with exec() would keep click() from
    // returning, and the test could never answer it.
    find<QPushButton>("historyClear")->click();
    settle();
    QMessageBox *box = page->clearConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Clear all transcription history?");
    EXPECT_EQ(box->informativeText(),
              "This permanently deletes saved transcript text and any Play-back audio kept with History on this "
              "computer.");
    box->reject();
    settle();
    EXPECT_EQ(history->entries().size(), 2);
    // Cancelling must also withdraw the model's pending request, not just close the box. The
    // second round below shows that the question can then be asked again.
    EXPECT_FALSE(page->model().isConfirmingClear());

    find<QPushButton>("historyClear")->click();
    settle();
    page->clearConfirmation()->findChild<QPushButton *>("confirmClear")->click();
    settle();
    EXPECT_TRUE(history->entries().isEmpty());
    // After a real clear the plain empty state appears, not the one for filters that match
    // nothing.
    EXPECT_TRUE(find<QWidget>("historyEmptyState")->isVisible());
}

TEST_F(HistoryPageWidgetTest, TheCorrectionSheetShowsWhatWasHeardAndSavesTheDraft)
{
    seed({{"teh report", now}});
    // Learning is switched on so that the sheet shows its learning note, which is expected below.
    settings->setVoiceBrainLearning(true);
    showPage();
    page->cards().first()->findChild<QToolButton *>("historyFix")->click();
    settle();
    HistoryCorrectionSheet *sheet = page->correctionSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->editor()->toPlainText(), "teh report");
    // No heard box yet: the entry has not been corrected, so the editor already holds what was
    // heard. The entry has no audio kept, hence the note about that.
    EXPECT_EQ(sheet->findChild<QGroupBox *>("correctionHeard"), nullptr);
    EXPECT_NE(sheet->findChild<QWidget *>("correctionLearningNote"), nullptr);
    EXPECT_NE(sheet->findChild<QLabel *>("correctionNoAudio"), nullptr);

    // A draft of nothing but white space cannot be saved.
    sheet->editor()->setPlainText(" \n ");
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    sheet->editor()->setPlainText("the report");
    sheet->saveButton()->click();
    settle();
    EXPECT_EQ(page->correctionSheet(), nullptr);
    // The card is fetched afresh after saving, since a pointer taken earlier might belong to a
    // card that the update replaced.
    HistoryEntryCard *card = page->cards().first();
    EXPECT_EQ(card->entry().text, "the report");
    EXPECT_NE(card->findChild<QLabel *>("historyEntryCorrected"), nullptr);

    // Opened again: the corrected text, and the first heard text in its box.
    card->findChild<QToolButton *>("historyFix")->click();
    settle();
    sheet = page->correctionSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->editor()->toPlainText(), "the report");
    ASSERT_NE(sheet->findChild<QGroupBox *>("correctionHeard"), nullptr);
    capture("correction");
    // Rejecting closes the sheet, and the page then reports none, just as it does after saving.
    sheet->reject();
    settle();
    EXPECT_EQ(page->correctionSheet(), nullptr);
}

TEST_F(HistoryPageWidgetTest, HidingThePageStopsPlaybackAndDropsTheSearchMinimisingDoesNot)
{
    seed({{"play me", now}, {"other take", now.addSecs(-60)}});
    keepAudio(fixedId(1));
    showPage();
    auto *field = find<QLineEdit>("historySearch");
    // Playback starts before the search so that both are active when the window is minimised.
    page->model().togglePlay(fixedId(1));
    page->model().setSearchText("play");
    // A search set on the model shows up in the field too. "other take" does not match, and
    // entries() on the shared store shrinks to 1, which is why a leftover query would affect its
    // other users.
    ASSERT_EQ(field->text(), "play");
    ASSERT_EQ(history->entries().size(), 1);

    // Minimised and restored: the take plays on, the list is still the search's.
    page->showMinimized();
    settle();
    EXPECT_EQ(player->playingID(), fixedId(1));
    EXPECT_EQ(history->query(), "play");
    page->showNormal();
    settle();
    EXPECT_EQ(player->playingID(), fixedId(1));
    EXPECT_EQ(history->entries().size(), 1);
    EXPECT_EQ(page->model().countText(), "1 entry");

    // Hidden for real: playback stops and other pages see the whole history;
    // shown again, the list is what the field still says.
    page->hide();
    // Checked without settle(): stopping playback and dropping the query must be done by the time
    // hide() returns.
    EXPECT_TRUE(player->playingID().isNull());
    EXPECT_EQ(history->query(), "");
    page->show();
    settle();
    // Hiding clears the store's query but not the field, and showing the page hands the field's
    // text back to the store.
    EXPECT_EQ(field->text(), "play");
    EXPECT_EQ(history->query(), "play");
    EXPECT_EQ(page->model().countText(), "1 entry");
}

TEST_F(HistoryPageWidgetTest, ClosingThePageWithTheSheetOpenIsSafe)
{
    seed({{"teh", now}});
    showPage();
    page->model().beginCorrection(history->entries().first());
    settle();
    ASSERT_NE(page->correctionSheet(), nullptr);
    // The page is destroyed while its sheet is still open. There is nothing to compare afterwards;
    // settle() delivers what is still queued, so that a late event or callback reaching a
    // destroyed object would show up as a crash within this test.
    page.reset();
    settle();
}

} // namespace
