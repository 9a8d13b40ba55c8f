#pragma once

#include <QColor>
#include <QLayout>
#include <QLinearGradient>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;
class CachedDropShadow;

// The stateless pieces every page of the main window is built from. They lay
// out what the caller gives them and draw with the palette's semantic
// colours, so light and dark need nothing of their own.

// A capsule label: a symbol and a text in one colour on a pale fill of it.
class QuilvoBadge : public QWidget {
    Q_OBJECT
public:
    QuilvoBadge(const QString &text, const QString &symbol, const QColor &color, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QString m_symbol;
    QColor m_color;
};

// The title block of a page: a large title with an optional badge at its
// trailing edge, and a subtitle that wraps over as many lines as it needs.
// Texts are shown verbatim (already translated) and as plain text.
class QuilvoPageHeader : public QWidget {
    Q_OBJECT
public:
    QuilvoPageHeader(const QString &title, const QString &subtitle, const std::optional<QString> &badge = {},
                     const std::optional<QString> &badgeSystemImage = {}, const QColor &badgeColor = defaultBadgeColor(),
                     QWidget *parent = nullptr);

    static QColor defaultBadgeColor();
    // The badge's symbol: the one given, else "sparkles".
    static QString badgeSymbol(const std::optional<QString> &badgeSystemImage);

    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    // Null when the header has no badge text.
    QuilvoBadge *badge() const { return m_badge; }

private:
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QuilvoBadge *m_badge = nullptr;
};

// Lays out one item in a column of bounded width, centred in the space
// given, at the height the item needs for that width.
class CenteredColumnLayout : public QLayout {
public:
    explicit CenteredColumnLayout(int maximumWidth, QWidget *parent = nullptr);
    ~CenteredColumnLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return m_item ? 1 : 0; }
    QLayoutItem *itemAt(int index) const override { return index == 0 ? m_item : nullptr; }
    QLayoutItem *takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

private:
    int itemHeight(int width) const;

    int m_maximumWidth;
    QLayoutItem *m_item = nullptr;
};

// A whole page: a vertically scrolling column at most 960 wide (its 28 of
// padding included), centred in a wider window, holding the content with
// 24 between items. Its own background is clear so the window's wash shows.
class QuilvoThemePage : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int maximumColumnWidth = 960;
    static constexpr int columnPadding = 28;
    static constexpr int itemSpacing = 24;

    explicit QuilvoThemePage(QWidget *parent = nullptr);

    // Where the caller adds the page's content, top to bottom.
    QVBoxLayout *contentLayout() const { return m_content; }
    QWidget *column() const { return m_column; }

private:
    QWidget *m_column = nullptr;
    QVBoxLayout *m_content = nullptr;
};

// A rounded card spanning its column, content inset by `padding` from the
// leading edge; the soft shadow under it is a cached image.
class QuilvoThemeCard : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 18;

    explicit QuilvoThemeCard(qreal padding, QWidget *parent = nullptr);

    QVBoxLayout *contentLayout() const { return m_content; }
    CachedDropShadow *shadow() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_content = nullptr;
    QPointer<CachedDropShadow> m_shadow;
};

// Wraps `content` in a new card with that padding; the card takes the
// content's place in its parent's layout, if it had one.
QuilvoThemeCard *quilvoThemeCard(QWidget *content, qreal padding);

// A large rounded surface filling the space given (inset 18), for two-pane
// editors; content taller or wider than it is cut at its rounded edge.
class QuilvoFloatingStage : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 24;
    static constexpr int inset = 18;

    explicit QuilvoFloatingStage(QWidget *parent = nullptr);

    QVBoxLayout *contentLayout() const { return m_content; }
    // The rounded surface that holds and clips the content.
    QWidget *surface() const { return m_surface; }

private:
    QWidget *m_surface = nullptr;
    QVBoxLayout *m_content = nullptr;
};

// The background of the main window's detail area: the window colour under
// an accent tint that fades from the top-leading to the bottom-trailing
// corner.
class QuilvoAccentWash : public QWidget {
    Q_OBJECT
public:
    explicit QuilvoAccentWash(const QColor &accent, QWidget *parent = nullptr);
    void setAccent(const QColor &accent);
    QColor accent() const { return m_accent; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_accent;
};

namespace QuilvoPageChrome {
QuilvoAccentWash *accentWash(const QColor &accent, QWidget *parent = nullptr);
// The tint over `rect`: accent at 0.08, 0.025, then clear, evenly spaced.
QLinearGradient accentWashGradient(const QRectF &rect, const QColor &accent);
} // namespace QuilvoPageChrome
