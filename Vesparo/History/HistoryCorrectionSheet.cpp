/*
 * Builds the correction dialog from the model's current correction and keeps it in step with that
 * model. The correction must be open before the sheet is constructed, because the text, the heard
 * text and the audio and learning sections are read once there. Save only hands the edited text to
 * the model; the answer comes back through correctionChanged, where follow() either shows the
 * error or, once no entry is being corrected, stops playback and closes the sheet. Cancel goes
 * through reject(), which ends the correction in the model first.
 */
#include "HistoryCorrectionSheet.h"

#include "Audio/HistoryTakePlayer.h"
#include "History/HistoryPageModel.h"
#include "Localization/LocalizedStrings.h"
#include "Theme/SystemSymbols.h"
#include "Theme/ThemeStyle.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Shared look for the sheet's secondary texts. The secondary role is looked up in the palette when
// painting, so these labels follow a palette change by themselves.
QLabel *wrapped(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    label->setForegroundRole(SemanticColors::secondaryRole);
    return label;
}

} // namespace

HistoryCorrectionSheet::HistoryCorrectionSheet(HistoryPageModel &model, QWidget *parent)
    : QDialog(parent), m_model(model)
{
    setObjectName(QStringLiteral("historyCorrectionSheet"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(480, 420);
    // A copy taken at opening time; it fills the widgets below. Later code asks the model again,
    // as the correction may have ended by then.
    const std::optional<TranscriptHistoryEntry> entry = m_model.correctingEntry();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto *titleRow = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Fix transcription"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(ThemeFonts::system(22, QFont::DemiBold));
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("correctionCancel"));
    // In a dialog, a push button with auto-default becomes the default when it gets focus.
    // Switching that off here and on the play button leaves Save as the button Return triggers.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &HistoryCorrectionSheet::reject);
    titleRow->addWidget(cancel);
    column->addLayout(titleRow);

    column->addWidget(wrapped(QStringLiteral("Listen back, then correct what Quilvo got wrong. Corrections teach your "
                                             "local Dictionary when Davad Urede learning is on — nothing is uploaded."),
                              ThemeFonts::callout(), this));

    if (m_model.correctionHasAudio()) {
        m_play = new QPushButton(this);
        m_play->setObjectName(QStringLiteral("correctionPlay"));
        m_play->setAutoDefault(false);
        // The entry is looked up at the click, not captured, so a click after the correction has
        // ended plays nothing.
        connect(m_play, &QPushButton::clicked, this, [this] {
            if (const auto current = m_model.correctingEntry())
                m_model.player().toggle(current->id, m_model.correctionAudioURLs());
        });
        column->addWidget(m_play, 0, Qt::AlignLeft);
        // Connected only in this branch, because refreshPlay() uses m_play without a null check
        // and the button exists only when there is audio.
        connect(&m_model.player(), &HistoryTakePlayer::playingIDChanged, this, &HistoryCorrectionSheet::refreshPlay);
        refreshPlay();
    } else {
        auto *noAudio = wrapped(QStringLiteral("No take audio is saved for this entry. Turn on “Keep take audio for "
                                               "Play-back” for new dictations."),
                                ThemeFonts::caption(), this);
        noAudio->setObjectName(QStringLiteral("correctionNoAudio"));
        column->addWidget(noAudio);
    }

    if (entry && entry->heardText) {
        auto *heardBox = new QGroupBox(QStringLiteral("Originally heard"), this);
        heardBox->setObjectName(QStringLiteral("correctionHeard"));
        auto *heardLayout = new QVBoxLayout(heardBox);
        auto *heard = new QLabel(*entry->heardText, heardBox);
        heard->setTextFormat(Qt::PlainText);
        heard->setWordWrap(true);
        heard->setFont(ThemeFonts::callout());
        // The heard text cannot be edited, but it can be selected, so parts of it can be copied
        // into the editor.
        heard->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        heardLayout->addWidget(heard);
        column->addWidget(heardBox);
    }

    column->addWidget(wrapped(QStringLiteral("Corrected text"), ThemeFonts::caption(QFont::DemiBold), this));
    m_editor = new QPlainTextEdit(this);
    m_editor->setObjectName(QStringLiteral("correctionEditor"));
    m_editor->setMinimumHeight(140);
    // Tab moves on to the next control instead of putting a tab character into the corrected text.
    m_editor->setTabChangesFocus(true);
    m_editor->setPlainText(entry ? entry->text : QString());
    column->addWidget(m_editor, 1);

    if (m_model.correctionLearns()) {
        auto *learning = new QWidget(this);
        learning->setObjectName(QStringLiteral("correctionLearningNote"));
        auto *row = new QHBoxLayout(learning);
        row->setContentsMargins(0, 0, 0, 0);
        auto *icon = new QLabel(learning);
        icon->setPixmap(SystemSymbols::icon(QStringLiteral("brain.head.profile"), SemanticColors::secondary(palette()), 12)
                            .pixmap(12, 12));
        row->addWidget(icon);
        row->addWidget(wrapped(LocalizedStrings::linuxWording(
                                   QStringLiteral("Davad Urede will update your Dictionary on this Mac.")),
                               ThemeFonts::caption(), learning),
                       1);
        column->addWidget(learning);
    }

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("correctionError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(ThemeFonts::caption());
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, QColor(255, 59, 48));
    m_error->setPalette(red);
    column->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_save = new QPushButton(QStringLiteral("Save correction"), this);
    m_save->setObjectName(QStringLiteral("correctionSave"));
    m_save->setDefault(true);
    // The sheet does not close here. If the save fails, it stays open with the typed text intact,
    // since follow() never writes to the editor.
    connect(m_save, &QPushButton::clicked, this, [this] { m_model.saveCorrection(m_editor->toPlainText()); });
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    // The editor was filled before this connection, so that change did not reach it. The Save
    // button's first state is therefore set by hand below, with the same test.
    connect(m_editor, &QPlainTextEdit::textChanged, this,
            [this] { m_save->setEnabled(HistoryPageModel::canSaveCorrection(m_editor->toPlainText())); });
    connect(&m_model, &HistoryPageModel::correctionChanged, this, &HistoryCorrectionSheet::follow);
    m_save->setEnabled(HistoryPageModel::canSaveCorrection(m_editor->toPlainText()));
    follow();
    m_editor->setFocus();
    m_editor->moveCursor(QTextCursor::End);
}

// Runs on each correctionChanged and once from the constructor. No entry means the correction is
// over, whether saved or cancelled.
void HistoryCorrectionSheet::follow()
{
    if (!m_model.correctingEntry()) {
        m_model.player().stop();
        // The constructor calls this before the sheet is shown; a sheet that is not visible has
        // nothing to close.
        if (isVisible())
            done(QDialog::Accepted);
        return;
    }
    m_error->setText(m_model.correctionError());
    // An empty error label is hidden so that it takes up no space or gap in the column.
    m_error->setVisible(!m_model.correctionError().isEmpty());
}

// The test is on this entry's id, so the button keeps saying "Play take" while another entry
// plays. It also does so when no correction is open.
void HistoryCorrectionSheet::refreshPlay()
{
    const auto entry = m_model.correctingEntry();
    const bool playing = entry && m_model.isPlaying(entry->id);
    m_play->setText(playing ? QStringLiteral("Stop") : QStringLiteral("Play take"));
    m_play->setIcon(SystemSymbols::icon(playing ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"),
                                        SemanticColors::primary(palette())));
}

// Escape and the window's close button end up here too, not just Cancel, so each of them also ends
// the correction in the model. When the entry is already gone there is nothing left to cancel, and
// only the dialog closes.
void HistoryCorrectionSheet::reject()
{
    if (m_model.correctingEntry())
        m_model.cancelCorrection();
    QDialog::reject();
}
