// The Notes page drawn offscreen, bound to its model; the captures are kept
// under <build>/screenshots/NotesPage/ to be looked at after a run.
#include "NotesTestSupport.h"
#include "TestConfig.h"

#include "Notes/NotesListModel.h"
#include "Notes/NotesView.h"
#include "Theme/ThemeStyle.h"

#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace {

// Types into a widget as the keyboard would.
void typeText(QWidget *widget, const QString &text)
{
    // The caret has to move to the end first, or the typed text would land before the text already
    // there: " now" must turn "Pack the tent" into "Pack the tent now".
    if (auto *editor = qobject_cast<QPlainTextEdit *>(widget))
        editor->moveCursor(QTextCursor::End);
    // The key code is 0 and the character travels as the event's text, which is what the editors
    // insert. sendEvent delivers at once, so the result can be checked without running the event
    // loop.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(widget, &release);
    }
}

// Adds a real NotesView to the store and coordinator of the base fixture. The view has its own
// model, so these tests go through view().model(); calling page() would create a second model over
// the same store.
class NotesViewTest : public NotesTest {
protected:
    // Built on first use, so notes added before the first call are already stored when the view is
    // created.
    NotesView &view()
    {
        if (!widget) {
            NotesView::Dialogs dialogs;
            dialogs.exports = {[](const QString &) { return std::nullopt; }, [](const QString &, const QString &) {},
                               [](const QString &, const QString &) {}};
            // Answers inside the call, so a click on delete has its full effect before click()
            // returns. Both members are read at that moment, which lets a test change the answer
            // between clicks.
            dialogs.confirmDelete = [this](QWidget *, std::function<void(bool)> answer) {
                ++deleteQuestions;
                answer(confirmDeletes);
            };
            widget = std::make_unique<NotesView>(*store, c(), settings(), nullptr, dialogs, &scheduler);
            widget->resize(1000, 640);
        }
        return *widget;
    }
    template <typename T>
    T *child(const char *name)
    {
        // Looks through the whole widget tree by object name, so renaming an object in the view
        // breaks these lookups. A miss is reported with the name that was asked for.
        T *found = view().findChild<T *>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString text(const char *name) { return child<QLabel>(name)->text(); }

    void capture(const QString &state)
    {
        const QString folder = QStringLiteral(QUILVO_TEST_BUILD_DIR "/screenshots/NotesPage");
        QDir().mkpath(folder);
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            view().setPalette(themePalette(scheme, QColor(10, 132, 255)));
            // Lets the events caused by the palette change run before the picture is taken. The
            // dark palette, applied last, stays on the view afterwards.
            QCoreApplication::processEvents();
            view().grab().save(folder + QLatin1Char('/') + state
                               + (scheme == ColorScheme::light ? QStringLiteral("-light.png") : QStringLiteral("-dark.png")));
        }
    }

    void TearDown() override
    {
        // The view was built on a reference to the store, so it has to go before the base class
        // destroys the store.
        widget.reset();
        NotesTest::TearDown();
    }

    std::unique_ptr<NotesView> widget;
    int deleteQuestions = 0;
    bool confirmDeletes = true;
};

} // namespace

TEST_F(NotesViewTest, TheEditorFollowsTheSelectionAndTypingReachesTheDraft)
{
    const QUuid older = addNote(QStringLiteral("Groceries"), QStringLiteral("Milk\nEggs"));
    const QUuid newest = addNote(QStringLiteral("Trip"), QStringLiteral("Pack the tent"));
    view().show();
    scheduler.runPosted();
    EXPECT_EQ(child<QLineEdit>("noteTitle")->text(), QStringLiteral("Trip"));
    EXPECT_EQ(child<QPlainTextEdit>("noteBody")->toPlainText(), QStringLiteral("Pack the tent"));
    EXPECT_EQ(text("notesCount"), QStringLiteral("2 matching notes"));
    EXPECT_EQ(text("savedIndicator"), QStringLiteral("Saved"));
    auto *list = child<QListView>("notesList");
    // The newest note comes first and is the one opened.
    EXPECT_EQ(list->currentIndex().row(), 0);
    // The preview puts a space where the body has a line feed, so it fits on one row.
    EXPECT_EQ(list->model()->index(1, 0).data(NotesListModel::BodyPreviewRole).toString(), QStringLiteral("Milk Eggs"));
    capture(QStringLiteral("editing"));

    typeText(child<QPlainTextEdit>("noteBody"), QStringLiteral(" now"));
    EXPECT_EQ(view().model().draftBody(), QStringLiteral("Pack the tent now"));
    // Delayed steps run only when the manual scheduler is advanced. This test never does that, so
    // the draft stays unsaved until the selection changes.
    EXPECT_EQ(text("savedIndicator"), QStringLiteral("Saving..."));
    EXPECT_EQ(text("wordCount"), QStringLiteral("4 words"));
    child<QLineEdit>("noteTitle")->clear();
    typeText(child<QLineEdit>("noteTitle"), QStringLiteral("Camping"));
    EXPECT_EQ(view().model().draftTitle(), QStringLiteral("Camping"));

    // Choosing the other row writes this draft and opens that note.
    list->setCurrentIndex(list->model()->index(1, 0));
    EXPECT_EQ(view().model().selectedNoteID(), older);
    EXPECT_EQ(titleOf(newest), QStringLiteral("Camping"));
    EXPECT_EQ(child<QLineEdit>("noteTitle")->text(), QStringLiteral("Groceries"));
    scheduler.runPosted();

    // Hiding the page writes the open draft.
    typeText(child<QPlainTextEdit>("noteBody"), QStringLiteral("!"));
    // No posted or delayed step runs between hiding and the check, so the write must happen during
    // hide() itself.
    view().hide();
    EXPECT_EQ(bodyOf(older), QStringLiteral("Milk\nEggs!"));
}

TEST_F(NotesViewTest, EmptyStatesDeletionAndTheVoiceMemoBanner)
{
    view().show();
    EXPECT_TRUE(child<QWidget>("emptyEditor")->isVisible());
    capture(QStringLiteral("empty"));

    child<QPushButton>("emptyEditorNewNote")->click();
    scheduler.runPosted();
    const QUuid created = *view().model().selectedNoteID();
    EXPECT_TRUE(child<QWidget>("noteEditor")->isVisible());
    EXPECT_EQ(child<QLineEdit>("noteTitle")->text(), QStringLiteral("Untitled Note"));

    // The top bar's delete asks first; a "Cancel" keeps the note.
    confirmDeletes = false;
    child<QToolButton>("deleteNote")->click();
    EXPECT_EQ(deleteQuestions, 1);
    EXPECT_TRUE(store->note(created).has_value());
    EXPECT_FALSE(view().model().isConfirmingDelete());

    // A voice memo shows the banner and the stop button while it records.
    child<QPushButton>("voiceMemoButton")->click();
    // Lets the take actually start; the banner and the button's text follow the coordinator's
    // state, not the click.
    settle();
    EXPECT_TRUE(child<QWidget>("voiceMemoBanner")->isVisible());
    EXPECT_EQ(child<QPushButton>("voiceMemoButton")->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(child<QPushButton>("newVoiceMemo")->isEnabled());
    capture(QStringLiteral("recording"));
    c().cancelRecording();
    settle();
    EXPECT_FALSE(child<QWidget>("voiceMemoBanner")->isVisible());
    EXPECT_EQ(child<QPushButton>("voiceMemoButton")->text(), QStringLiteral("Voice Memo"));

    confirmDeletes = true;
    // The same click as before, now answered with yes: the last note goes and the empty editor
    // comes back.
    child<QToolButton>("deleteNote")->click();
    EXPECT_FALSE(store->note(created).has_value());
    EXPECT_TRUE(child<QWidget>("emptyEditor")->isVisible());
}

TEST_F(NotesTest, TheListModelFollowsTheStore)
{
    // Created while the store is empty, so both rows must arrive through the store's changes and
    // not from a first load.
    NotesListModel list(*store);
    addNote(QStringLiteral("One"), QStringLiteral("a\nb"));
    const QUuid two = addNote(QStringLiteral("Two"), QString());
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.idAt(0), two);
    // Row 1 is "One", the older note. Pinning lifts it above the newer "Two", so the two swap
    // rows.
    store->togglePinned(list.idAt(1), written.addSecs(600));
    EXPECT_TRUE(list.index(0).data(NotesListModel::PinnedRole).toBool());
    EXPECT_EQ(list.index(0).data().toString(), QStringLiteral("One"));
    EXPECT_EQ(list.rowOf(two), 1);
    // An id that is not listed gives -1, not a valid row.
    EXPECT_EQ(list.rowOf(QUuid::createUuid()), -1);
}
