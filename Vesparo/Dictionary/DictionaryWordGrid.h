#pragma once

#include "TextProcessing/DictionaryEntry.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <functional>

class DictionaryPageModel;
class QLabel;
class QMenu;
class QToolButton;

// One entry as a card: kind symbol, spoken text, "Snippet" tag and the
// replacement when it differs. Click, hover, select button and context menu
// go to the model. Main thread only.
class DictionaryWordCard : public QWidget {
    Q_OBJECT
public:
    DictionaryWordCard(DictionaryPageModel &model, const DictionaryEntry &entry, std::function<QColor()> accent,
                       QWidget *parent = nullptr);

    const DictionaryEntry &entry() const { return m_entry; }
    // Follows the model's selection and hover.
    void refresh();
    // Draws the kind symbol again (new palette or accent).
    void refreshSymbol();
    // The context menu's actions, in order (also used by tests).
    QMenu *buildContextMenu();
    QToolButton *selectButton() const { return m_select; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    DictionaryPageModel &m_model;
    DictionaryEntry m_entry;
    std::function<QColor()> m_accent;
    QLabel *m_icon = nullptr;
    QLabel *m_spoken = nullptr;
    QToolButton *m_select = nullptr;
};

// The cards in adaptive columns: as many columns of 168 to 240 wide as fit,
// 12 apart, the rows 12 apart, the whole centred. Main thread only.
class DictionaryWordGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumColumn = 168;
    static constexpr int maximumColumn = 240;
    static constexpr int spacing = 12;

    DictionaryWordGrid(DictionaryPageModel &model, std::function<QColor()> accent, QWidget *parent = nullptr);

    // Rebuilds the cards from the model's filtered list.
    void rebuild();
    // Selection state of every card; with `symbols`, their kind symbols too.
    void refreshCards(bool symbols = false);
    void refreshCard(const QUuid &id);
    const QList<DictionaryWordCard *> &cards() const { return m_cards; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Geometry {
        int columns;
        int columnWidth;
        int left;
    };
    Geometry geometryFor(int width) const;
    int place(int width, bool apply) const;

    DictionaryPageModel &m_model;
    std::function<QColor()> m_accent;
    QList<DictionaryWordCard *> m_cards;
};
