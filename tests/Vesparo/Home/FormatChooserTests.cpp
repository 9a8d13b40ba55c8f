/*
 * Drives the format chooser's model, and in the last test the widget around it, with takes
 * dictated on a faked rig, and checks which style each cleanup is asked for. A take finished
 * before panelShown is cleaned in the stored style once the panel appears; one finished while the
 * panel is shown goes by its application and falls back to the stored style. Each request is
 * appended to `cleanups` and stays open until finishLastCleanup or finishCleanup ends it, so the
 * state in between can be checked.
 */
#include "LivePanelRig.h"

#include "Home/FormatChooser.h"
#include "Home/FormatChooserModel.h"

#include <QToolButton>

namespace {

class FormatChooserTest : public ::testing::Test, public LivePanelRig {
public:
    // Built on the first call, so a test can finish a take or change the settings before the model
    // exists. Later calls return the same object, with its selection and its shown or hidden state
    // kept.
    FormatChooserModel &model()
    {
        if (!m_model)
            m_model = std::make_unique<FormatChooserModel>(settings(), c(), writing, saveNote);
        return *m_model;
    }
    // A take typed into an application of this kind.
    void takeInto(const QString &app, WritingContext context, const QString &text = QStringLiteral("hello world"))
    {
        // The application and its context have to be in place before the take runs, since the
        // style is picked from them as soon as the transcript arrives.
        inserter.appName = app;
        inserter.context = context;
        // The answer stays installed after this call returns, so the lambda holds its own copy of
        // the text.
        transcriber.answer = [text](const QString &) {
            return TranscriptionOutput{text, SpeechLanguage::english, QStringLiteral("en")};
        };
        speakAndFinish();
    }
    QList<LocalWritingStyle> cleanedStyles() const
    {
        QList<LocalWritingStyle> styles;
        for (const Cleanup &cleanup : cleanups)
            styles << cleanup.style;
        return styles;
    }

private:
    // Belongs to the derived class, so it is destroyed before the rig's settings, coordinator and
    // writing session that it was built from.
    std::unique_ptr<FormatChooserModel> m_model;
};

TEST_F(FormatChooserTest, OffersEveryStyleButPlain)
{
    // The lists are compared element by element, so the order of the buttons counts too; the
    // widget test below relies on Email being the first.
    EXPECT_EQ(FormatChooserModel::buttonStyles(),
              (QList<LocalWritingStyle>{LocalWritingStyle::email, LocalWritingStyle::message, LocalWritingStyle::notes,
                                        LocalWritingStyle::work, LocalWritingStyle::prompt}));
}

TEST_F(FormatChooserTest, ShowingThePanelSyncsTheStoredStyleAndCleansOnce)
{
    // The take ends and Plain is stored before model() is called for the first time, so both reach
    // the model only through panelShown.
    speakAndFinish();
    settings().setGlobalWritingStyle(LocalWritingStyle::plain);
    model().panelShown();
    // Plain has no button: Work stands for it.
    EXPECT_EQ(writing.style(), LocalWritingStyle::work);
    // Stops the test if nothing was requested, because the next line indexes the list.
    ASSERT_EQ(cleanups.size(), 1);
    EXPECT_EQ(cleanups[0].text, QStringLiteral("hello world"));
    finishLastCleanup();
    EXPECT_TRUE(model().showsResult());
    // The faked cleanup puts the style's name before the text, so one string shows both what was
    // cleaned and in which style.
    EXPECT_EQ(model().resultText(), QStringLiteral("work: hello world"));

    // Coming back with the same transcript cleans nothing again.
    model().panelHidden();
    model().panelShown();
    EXPECT_EQ(cleanups.size(), 1);
    EXPECT_TRUE(model().showsResult());
}

TEST_F(FormatChooserTest, ChoosingAStyleStoresItAndCleansOnce)
{
    speakAndFinish();
    model().panelShown();
    finishLastCleanup();
    // Showing the panel has already requested a cleanup, so the clicks are counted from here.
    const qsizetype before = cleanups.size();

    model().chooseStyle(LocalWritingStyle::prompt);
    EXPECT_EQ(settings().globalWritingStyle(), LocalWritingStyle::prompt);
    EXPECT_EQ(model().selectedStyle(), LocalWritingStyle::prompt);
    // Choosing also changes the stored style, which the model follows while it is shown. The click
    // and that change must not each start a cleanup.
    ASSERT_EQ(cleanups.size(), before + 1) << "one cleanup per click";
    EXPECT_EQ(cleanups.last().style, LocalWritingStyle::prompt);
    finishLastCleanup();

    // The same style again: stored, cleaned again, the result kept meanwhile.
    model().chooseStyle(LocalWritingStyle::prompt);
    EXPECT_EQ(cleanups.size(), before + 2);
    EXPECT_TRUE(model().showsResult());
    // This second cleanup is left open on purpose: only then can the old result and the formatting
    // status be seen side by side.
    EXPECT_EQ(model().statusKind(), FormatChooserModel::StatusKind::formatting);
    EXPECT_EQ(model().statusText(), QStringLiteral("Formatting as Prompt…"));
    EXPECT_FALSE(model().canFormatAgain());
}

TEST_F(FormatChooserTest, AStoredStyleChangedElsewhereIsAppliedWhileShown)
{
    speakAndFinish();
    model().panelShown();
    finishLastCleanup();
    const qsizetype before = cleanups.size();

    // Assigning the same value is no change.
    settings().setGlobalWritingStyle(settings().globalWritingStyle());
    EXPECT_EQ(cleanups.size(), before);

    // With the panel shown, a stored style that really changes moves the writing session and
    // starts a cleanup at once, without a click.
    settings().setGlobalWritingStyle(LocalWritingStyle::notes);
    EXPECT_EQ(writing.style(), LocalWritingStyle::notes);
    EXPECT_FALSE(model().showsResult()) << "the old style's result is cleared";
    ASSERT_EQ(cleanups.size(), before + 1);

    model().panelHidden();
    settings().setGlobalWritingStyle(LocalWritingStyle::email);
    EXPECT_EQ(cleanups.size(), before + 1) << "hidden: nothing runs";
}

TEST_F(FormatChooserTest, ANewTranscriptIsCleanedInItsApplicationsStyleWithoutStoringIt)
{
    // Work is stored while Mail calls for Email, so the checks can tell which of the two the style
    // came from.
    settings().setGlobalWritingStyle(LocalWritingStyle::work);
    model().panelShown();
    takeInto(QStringLiteral("Mail"), WritingContext::email);
    ASSERT_FALSE(cleanups.isEmpty());
    EXPECT_EQ(cleanups.last().style, LocalWritingStyle::email);
    EXPECT_EQ(model().selectedStyle(), LocalWritingStyle::email);
    // The detected style is selected for this transcript only; the stored one has to survive it,
    // or one mail would change the format of later takes elsewhere.
    EXPECT_EQ(settings().globalWritingStyle(), LocalWritingStyle::work);
    finishLastCleanup();
    EXPECT_TRUE(model().showsResult());
    EXPECT_EQ(model().statusText(), QStringLiteral("Detected Mail — Email format"));

    // Format again keeps the style shown as selected.
    const qsizetype before = cleanups.size();
    // Falling back to the stored style would give Work here; Email proves that the selection is
    // used.
    model().formatAgain();
    ASSERT_EQ(cleanups.size(), before + 1);
    EXPECT_EQ(cleanups.last().style, LocalWritingStyle::email);
    finishLastCleanup();

    // Back on the page later: the result stays.
    model().panelHidden();
    model().panelShown();
    EXPECT_EQ(cleanups.size(), before + 1);
    EXPECT_TRUE(model().showsResult());
}

TEST_F(FormatChooserTest, UnrecognisedApplicationsUseTheStoredStyle)
{
    settings().setGlobalWritingStyle(LocalWritingStyle::message);
    model().panelShown();
    // Three ways to have no matching style: a named application with a form, a named one of
    // unknown context, and no name at all. Each has to end at the stored Message.
    const std::pair<std::optional<QString>, WritingContext> cases[] = {
        {QStringLiteral("Firefox"), WritingContext::form},
        {QStringLiteral("Terminal"), WritingContext::unknown},
        {std::nullopt, WritingContext::unknown},
    };
    int take = 0;
    for (const auto &[app, context] : cases) {
        inserter.appName = app;
        inserter.context = context;
        // The texts run from "take 1" to "take 3", so each round brings the model a transcript it
        // has not seen.
        const QString text = QStringLiteral("take %1").arg(++take);
        transcriber.answer = [text](const QString &) {
            return TranscriptionOutput{text, SpeechLanguage::english, QStringLiteral("en")};
        };
        speakAndFinish();
        ASSERT_FALSE(cleanups.isEmpty());
        EXPECT_EQ(cleanups.last().style, LocalWritingStyle::message);
        EXPECT_EQ(writing.style(), LocalWritingStyle::message);
        finishLastCleanup();
        EXPECT_EQ(model().statusKind(), FormatChooserModel::StatusKind::noApplication);
        EXPECT_EQ(model().statusText(), FormatChooserModel::noApplicationText);
    }
}

TEST_F(FormatChooserTest, AResultOfAnOlderTranscriptIsHidden)
{
    model().panelShown();
    takeInto(QString(), WritingContext::unknown, QStringLiteral("first"));
    // Taken before the second take appends its own cleanup. With the index the first can be
    // finished while the second is still open.
    const int first = int(cleanups.size()) - 1;
    takeInto(QString(), WritingContext::unknown, QStringLiteral("second"));
    // The first cleanup finishing late publishes nothing.
    finishCleanup(first);
    EXPECT_FALSE(model().showsResult());
    finishLastCleanup();
    EXPECT_TRUE(model().showsResult());
    EXPECT_TRUE(model().resultText().endsWith(QStringLiteral("second")));
}

TEST_F(FormatChooserTest, BlankTranscriptsAreNeverCleaned)
{
    settings().setGlobalWritingStyle(LocalWritingStyle::notes);
    model().panelShown();
    // Read after panelShown, so that only the direct call below can account for a change of style.
    const LocalWritingStyle before = writing.style();
    model().formatLastTranscript(QStringLiteral("  \n\t "));
    EXPECT_TRUE(cleanups.isEmpty());
    EXPECT_EQ(writing.style(), before) << "no synchronisation either";
}

TEST_F(FormatChooserTest, TheResultBoxActsOnTheCleanedText)
{
    // The widget brings its own model, and the fixture's model() is not called here, so a single
    // model reacts to the settings and requests cleanups.
    FormatChooser chooser(settings(), c(), writing, saveNote);
    speakAndFinish();
    chooser.model()->panelShown();
    finishLastCleanup();
    chooser.model()->saveResultAsNote();
    EXPECT_EQ(savedNotes, QStringList{writing.cleanedText()});

    const QList<QToolButton *> buttons = chooser.styleButtons();
    ASSERT_EQ(buttons.size(), 5);
    // Counting the checked buttons catches a second checked one, which a look at the expected
    // button alone would miss.
    int selected = 0;
    for (QToolButton *button : buttons) {
        if (button->isChecked()) {
            ++selected;
            EXPECT_EQ(button->text(), writing.style().displayName());
        }
    }
    EXPECT_EQ(selected, 1);
    buttons[0]->click();
    EXPECT_EQ(settings().globalWritingStyle(), LocalWritingStyle::email);
    EXPECT_TRUE(buttons[0]->isChecked());
}

} // namespace
