/*
 * Builds one row of the history feed and wires its controls to the shared HistoryPageModel. The
 * constructor lays out time, text and buttons once; afterwards only the play button changes,
 * through refreshPlayback, which reads the state back from the model. Clicks and menu choices go
 * to the model through a guarded pointer with a copied entry, so a handler needs nothing from the
 * card itself. The context menu repeats the button actions, adds Delete and can outlive the card
 * that opened it.
 */
#include "HistoryEntryCard.h"

#include "History/HistoryPageModel.h"
#include "Theme/SystemSymbols.h"
#include "Theme/ThemeStyle.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One shade for the first icons and for refreshPlayback, so the play button keeps its colour when
// its symbol is swapped.
QColor buttonColor(const QPalette &palette)
{
    return SemanticColors::withOpacity(SemanticColors::secondary(palette), 0.75);
}

} // namespace

// The entry is copied into m_entry, but the model is held by reference and has to outlive the
// card.
HistoryEntryCard::HistoryEntryCard(HistoryPageModel &model, const TranscriptHistoryEntry &entry, QWidget *parent)
    : QWidget(parent), m_model(model), m_entry(entry)
{
    setObjectName(QStringLiteral("historyEntryCard"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(16);

    auto *time = new QLabel(m_model.timeText(entry.createdAt), this);
    time->setObjectName(QStringLiteral("historyEntryTime"));
    // With QLabel's default AutoText, text that looks like HTML would be rendered as markup.
    time->setTextFormat(Qt::PlainText);
    time->setFont(ThemeFonts::caption(QFont::Medium));
    time->setForegroundRole(SemanticColors::secondaryRole);
    // A fixed width makes the transcripts of all cards start at the same x position, whatever the
    // time string is.
    time->setFixedWidth(72);
    row->addWidget(time, 0, Qt::AlignTop);

    auto *textColumn = new QVBoxLayout;
    textColumn->setSpacing(6);
    auto *text = new QLabel(entry.text, this);
    text->setObjectName(QStringLiteral("historyEntryText"));
    // Dictated words such as "<b>" must show literally, so rich text detection is off here too.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFont(ThemeFonts::system(13));
    textColumn->addWidget(text);
    // The correction note depends on heardText being set; without it the column holds the
    // transcript alone.
    if (entry.heardText) {
        auto *corrected = new QLabel(QStringLiteral("Corrected with Davad Urede"), this);
        corrected->setObjectName(QStringLiteral("historyEntryCorrected"));
        corrected->setTextFormat(Qt::PlainText);
        corrected->setFont(ThemeFonts::caption2(QFont::Medium));
        corrected->setForegroundRole(SemanticColors::secondaryRole);
        textColumn->addWidget(corrected);
    }
    row->addLayout(textColumn, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Captures by reference, so it may only be used inside this constructor. The card is the
    // connection's context, which ends the connection when the card goes.
    auto addButton = [&](const QString &name, const QString &symbol, const QString &tooltip, auto action) {
        auto *button = new QToolButton(this);
        button->setObjectName(name);
        button->setAutoRaise(true);
        button->setIcon(SystemSymbols::icon(symbol, buttonColor(palette())));
        button->setToolTip(tooltip);
        connect(button, &QToolButton::clicked, this, action);
        buttons->addWidget(button);
        return button;
    };
    // QPointer turns null when the model is destroyed, and each handler tests it before calling.
    // The handlers capture the copied entry, not this, so they never read m_entry.
    QPointer<HistoryPageModel> owner = &m_model;
    const TranscriptHistoryEntry copy = entry;
    // Audio is checked once, here. Without it m_play stays null, and a later change shows only
    // when the card is built again.
    if (m_model.hasAudio(entry.id)) {
        m_play = addButton(QStringLiteral("historyPlay"), QStringLiteral("play.fill"), QStringLiteral("Play take"),
                           [owner, copy] {
                               if (owner)
                                   owner->togglePlay(copy.id);
                           });
    }
    addButton(QStringLiteral("historyFix"), QStringLiteral("pencil.and.list.clipboard"),
              QStringLiteral("Fix transcription"), [owner, copy] {
                  if (owner)
                      owner->beginCorrection(copy);
              });
    addButton(QStringLiteral("historyCreateNote"), QStringLiteral("note.text.badge.plus"), QStringLiteral("Create note"),
              [owner, copy] {
                  if (owner)
                      owner->createNote(copy);
              });
    addButton(QStringLiteral("historyCopy"), QStringLiteral("doc.on.doc"), QStringLiteral("Copy"), [owner, copy] {
        if (owner)
            owner->copy(copy);
    });
    row->addLayout(buttons);
    row->setAlignment(buttons, Qt::AlignVCenter);
    // A card can be built while its take is already playing, as after a rebuild of the feed; this
    // replaces the initial play symbol with stop.
    refreshPlayback();
}

void HistoryEntryCard::refreshPlayback()
{
    if (!m_play)
        return;
    // The state is looked up by entry id each time and not stored, so a card whose take has
    // stopped falls back to play on the next refresh.
    const bool playing = m_model.isPlaying(m_entry.id);
    m_play->setIcon(SystemSymbols::icon(playing ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"),
                                        buttonColor(palette())));
    m_play->setToolTip(playing ? QStringLiteral("Stop") : QStringLiteral("Play take"));
}

// The caller gets a menu without a parent. Closing it deletes it; a caller that never shows it has
// to delete it. The play or stop label is fixed at build time and does not follow the player while
// the menu is open.
QMenu *HistoryEntryCard::buildContextMenu()
{
    // Parentless: Delete rebuilds the feed, and this card with it.
    auto *menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<HistoryPageModel> owner = &m_model;
    const TranscriptHistoryEntry entry = m_entry;
    const QColor color = SemanticColors::secondary(palette());
    if (m_model.hasAudio(entry.id)) {
        const bool playing = m_model.isPlaying(entry.id);
        menu->addAction(SystemSymbols::icon(playing ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"), color),
                        playing ? QStringLiteral("Stop") : QStringLiteral("Play take"), menu, [owner, entry] {
                            if (owner)
                                owner->togglePlay(entry.id);
                        });
    }
    menu->addAction(SystemSymbols::icon(QStringLiteral("pencil.and.list.clipboard"), color),
                    QStringLiteral("Fix transcription"), menu, [owner, entry] {
                        if (owner)
                            owner->beginCorrection(entry);
                    });
    menu->addAction(SystemSymbols::icon(QStringLiteral("note.text.badge.plus"), color), QStringLiteral("Create Note"),
                    menu, [owner, entry] {
                        if (owner)
                            owner->createNote(entry);
                    });
    menu->addAction(SystemSymbols::icon(QStringLiteral("doc.on.doc"), color), QStringLiteral("Copy"), menu,
                    [owner, entry] {
                        if (owner)
                            owner->copy(entry);
                    });
    menu->addSeparator();
    menu->addAction(SystemSymbols::icon(QStringLiteral("trash"), QColor(255, 59, 48)), QStringLiteral("Delete"), menu,
                    [owner, entry] {
                        if (owner)
                            owner->deleteEntry(entry.id);
                    });
    return menu;
}

void HistoryEntryCard::contextMenuEvent(QContextMenuEvent *event)
{
    // popup returns at once, unlike exec, so no card code is left on the stack if a menu action
    // leads to this card being destroyed.
    buildContextMenu()->popup(event->globalPos());
}

void HistoryEntryCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = SemanticColors::primary(palette());
    // A 1 pixel pen is centred on its path, so the box is inset by half a pixel. For a 200 wide
    // card the edges lie at 0.5 and 199.5, and the strokes cover 0 to 1 and 199 to 200 without
    // being clipped.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(SemanticColors::withOpacity(primary, 0.06), 1));
    painter.setBrush(SemanticColors::withOpacity(primary, 0.035));
    painter.drawRoundedRect(box, 14, 14);
}
