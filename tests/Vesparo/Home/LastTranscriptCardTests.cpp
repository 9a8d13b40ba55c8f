/*
 * Tests the last transcript's card against the rig's coordinator, whose transcriber and history
 * store answer as each test tells them to. speakAndFinish() runs a whole take, after which the
 * card's model gives the text, title and history state. Notes land in `savedNotes`, and the export
 * dialogs are lambdas that return `destination` or record a message in `failures`. The first test
 * builds the widget; the others use the model alone.
 */
#include "LivePanelRig.h"

#include "Home/LastTranscriptCard.h"
#include "Home/LastTranscriptCardModel.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QPushButton>

namespace {

class LastTranscriptCardTest : public ::testing::Test, public LivePanelRig {
public:
    // Empty stands for a cancelled dialog. Both message callbacks below write to the same list, so
    // an empty `failures` shows that neither was called.
    std::optional<QString> destination;
    QStringList failures;
    LocalExport::Dialogs dialogs{[this](const QString &) { return destination; },
                                 [this](const QString &message, const QString &) { failures << message; },
                                 [this](const QString &message, const QString &) { failures << message; }};

    LastTranscriptCardModel &model()
    {
        // Built on first use and then kept, so the export test can replace a callback in `dialogs`
        // before the model is given them.
        if (!m_model)
            m_model = std::make_unique<LastTranscriptCardModel>(settings(), c(), rewrite, saveNote, dialogs);
        return *m_model;
    }

private:
    std::unique_ptr<LastTranscriptCardModel> m_model;
};

TEST_F(LastTranscriptCardTest, EmptyTranscriptShowsThePlaceholderAndNoActions)
{
    // With rewriting enabled, only the missing text can be what hides the rewrite button.
    settings().setRewriteEnabled(true);
    LastTranscriptCard card(settings(), c(), rewrite, writing, saveNote, dialogs);
    EXPECT_EQ(card.model()->title(), QStringLiteral("Last transcription"));
    EXPECT_EQ(card.findChild<QLabel *>(QStringLiteral("lastTranscriptText"))->text(),
              LastTranscriptCardModel::placeholder);
    // isHidden() asks for each widget's own state. The card is never shown, so isVisible() would
    // be false whatever the model decided.
    for (const char *name : {"lastTranscriptCopyButton", "lastTranscriptExportButton", "lastTranscriptSaveNoteButton",
                             "lastTranscriptRewriteButton"})
        EXPECT_TRUE(card.findChild<QPushButton *>(QString::fromLatin1(name))->isHidden()) << name;
    EXPECT_TRUE(card.formatChooser()->isHidden());
    EXPECT_TRUE(card.findChild<QWidget *>(QStringLiteral("rewriteBox"))->isHidden());

    // The actions do nothing without a text.
    card.model()->saveAsNote();
    EXPECT_TRUE(savedNotes.isEmpty());
}

TEST_F(LastTranscriptCardTest, HistoryLabelFollowsTheSettingsAndTheSave)
{
    struct Case {
        bool history;
        HistoryRetention retention;
        bool transcript;
        bool saved;
        const char *label;
    };
    // In this order: the first case has no take yet.
    const Case cases[] = {
        {true, HistoryRetention::forever, false, false, "History enabled"},
        {false, HistoryRetention::forever, false, false, "Not saved"},
        {true, HistoryRetention::forever, true, true, "Saved to History"},
        {true, HistoryRetention::forever, true, false, "History save failed"},
        {false, HistoryRetention::forever, true, true, "Not saved"},
        {true, HistoryRetention::never, true, false, "Not saved"},
    };
    // The inputs are set before the take, whose save depends on them. With history on and kept
    // forever, `addSucceeds` alone decides between "Saved to History" and "History save failed".
    // With history off the label is "Not saved" even though the store would accept the text, and a
    // retention of never gives the same label instead of a failure.
    for (const Case &entry : cases) {
        settings().setSaveTranscriptHistory(entry.history);
        settings().setHistoryRetention(entry.retention);
        history.addSucceeds = entry.saved;
        if (entry.transcript)
            speakAndFinish();
        ASSERT_EQ(model().hasTranscript(), entry.transcript);
        EXPECT_EQ(model().historyLabel(), QString::fromUtf8(entry.label)) << entry.label;
    }
}

TEST_F(LastTranscriptCardTest, AFailedTakeKeepsThePreviousTextUnderItsOwnTitle)
{
    speakAndFinish();
    ASSERT_EQ(model().transcript(), QStringLiteral("hello world"));
    // The new take yields no text, so "hello world" from the take before stays available, and only
    // the title tells that it is older.
    leavePending();
    ASSERT_TRUE(c().status().isFailed());
    EXPECT_EQ(model().title(), QStringLiteral("Previous transcription"));
    model().saveAsNote();
    EXPECT_EQ(savedNotes, QStringList{QStringLiteral("hello world")});
}

TEST_F(LastTranscriptCardTest, CopyReplacesTheClipboardWithOnePlainText)
{
    speakAndFinish();
    // The clipboard takes ownership of this object. The HTML and the extra format give the check
    // on formats() its force: a copy that merely added text would leave more than text/plain.
    auto *old = new QMimeData;
    old->setHtml(QStringLiteral("<b>old</b>"));
    old->setData(QStringLiteral("application/x-other"), "x");
    QGuiApplication::clipboard()->setMimeData(old);

    model().copy();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("hello world"));
    EXPECT_EQ(data->formats(), QStringList{QStringLiteral("text/plain")});
}

TEST_F(LastTranscriptCardTest, ExportWritesTheTextAsItIsWhenTheLocationIsChosen)
{
    speakAndFinish();
    const QString path = QDir(folders.root()).filePath(QStringLiteral("out.txt"));
    QString asked;
    // The newer take finishes inside the callback, before a path is returned. The file must hold
    // its text and not "hello world", so the transcript has to be read after the dialog closes.
    dialogs.chooseDestination = [&](const QString &name) {
        asked = name;
        // A newer take lands while the dialog is open.
        transcriber.answer = [](const QString &) {
            return TranscriptionOutput{QStringLiteral("café ünïcode"), SpeechLanguage::english, QStringLiteral("en")};
        };
        speakAndFinish();
        return std::optional<QString>(path);
    };
    EXPECT_TRUE(model().exportTranscript());
    EXPECT_EQ(asked, QStringLiteral("Quilvo-transcript.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("café ünïcode"));
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_TRUE(failures.isEmpty());

    // A cancelled dialog writes nothing and reports nothing.
    destination.reset();
    dialogs.chooseDestination = [this](const QString &) { return destination; };
    // A second model is needed, as model() keeps returning the one built with the earlier
    // callback.
    LastTranscriptCardModel cancelled(settings(), c(), rewrite, saveNote, dialogs);
    EXPECT_FALSE(cancelled.exportTranscript());
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(LastTranscriptCardTest, RewriteShowsTheSessionsOutcomeBesideTheLocalText)
{
    speakAndFinish();
    EXPECT_FALSE(model().showsRewriteButton());

    settings().setRewriteEnabled(true);
    EXPECT_TRUE(model().showsRewriteButton());
    EXPECT_FALSE(model().showsRewriteBox()) << "no result and no status yet";
    EXPECT_EQ(model().rewriteButtonText(), QStringLiteral("Rewrite with my model"));

    // No key is stored: the session says so and sends nothing.
    model().rewrite();
    settle();
    EXPECT_TRUE(model().showsRewriteBox());
    EXPECT_FALSE(model().rewriteStatus().isEmpty());
    EXPECT_TRUE(model().rewrittenText().isEmpty());
    EXPECT_EQ(c().lastTranscript(), QStringLiteral("hello world"));

    // Nothing resets the session here; the setting alone takes the box and the button away.
    settings().setRewriteEnabled(false);
    EXPECT_FALSE(model().showsRewriteBox());
    EXPECT_FALSE(model().showsRewriteButton());
}

} // namespace
