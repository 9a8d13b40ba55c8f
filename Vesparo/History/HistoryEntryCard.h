#pragma once

#include "Stores/TranscriptHistoryEntry.h"

#include <QWidget>

class HistoryPageModel;
class QLabel;
class QMenu;
class QToolButton;

// One take in the feed: its time, its full text (selectable), the corrected
// note, and the play, fix, note and copy buttons; the context menu adds
// Delete. Every action goes to the model. Main thread only.
class HistoryEntryCard : public QWidget {
    Q_OBJECT
public:
    HistoryEntryCard(HistoryPageModel &model, const TranscriptHistoryEntry &entry, QWidget *parent = nullptr);

    const TranscriptHistoryEntry &entry() const { return m_entry; }
    // Null when the entry has no kept audio.
    QToolButton *playButton() const { return m_play; }
    // Follows the take player.
    void refreshPlayback();
    QMenu *buildContextMenu();

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    HistoryPageModel &m_model;
    TranscriptHistoryEntry m_entry;
    QToolButton *m_play = nullptr;
};
