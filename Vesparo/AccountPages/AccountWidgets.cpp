/*
 * Builds the small widgets the account pages are made of: dividers, symbols, text labels, buttons
 * and titled cards. The composite helpers rest on the simple ones, so the plain-text and wrapping
 * rules of text() also hold in captions, symbol labels and card headings. An invalid QColor means
 * "no colour given" throughout, and each helper then picks its own default. Widgets are created
 * under the parent passed in, which owns them in the usual Qt way.
 */
#include "AccountWidgets.h"

#include "Theme/QuilvoPageChrome.h"
#include "Theme/SystemSymbols.h"
#include "Theme/ThemeStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace AccountWidgets {

namespace {

// A line one pixel high that takes the full width offered but leaves the indent blank: at width
// 300 and indent 20 it fills 280 pixels from x = 20. The colour is derived from the palette at
// each paint, so it follows a palette change.
class Divider : public QWidget {
public:
    Divider(int indent, QWidget *parent) : QWidget(parent), m_indent(indent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(m_indent, 0, width() - m_indent, 1),
                         SemanticColors::withOpacity(SemanticColors::primary(palette()), 0.1));
    }

private:
    int m_indent;
};

} // namespace

QWidget *divider(QWidget *parent, int indent)
{
    return new Divider(indent, parent);
}

SymbolView::SymbolView(const QString &symbol, qreal size, const QColor &color, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_size(size)
    , m_color(color)
{
    setAccessibleName(symbol);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SymbolView::sizeHint() const
{
    // Rounded up so that a fractional size is not clipped: 13.5 asks for 14 pixels, while painting
    // still uses 13.5. The fixed size policy makes this hint the size a layout gives.
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSymbol(painter, QRectF(QPointF(0, 0), QSizeF(m_size, m_size)), m_symbol, m_color, palette());
}

void paintSymbol(QPainter &painter, const QRectF &area, const QString &symbol, const QColor &color,
                 const QPalette &palette)
{
    // Every symbol of these pages is one of ours; a name we do not know still
    // shows something rather than a hole.
    const QString drawn = SystemSymbols::hasDrawing(symbol) ? symbol : QStringLiteral("questionmark.circle");
    // An invalid colour falls back to the palette's primary colour at paint time, so uncoloured
    // symbols follow the theme.
    SystemSymbols::paint(painter, area, drawn, color.isValid() ? color : SemanticColors::primary(palette));
}

QLabel *text(const QString &value, QWidget *parent)
{
    auto *label = new QLabel(value, parent);
    // QLabel would otherwise guess the format, and a device name or message containing tags would
    // be rendered as rich text instead of shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel *caption(const QString &value, QWidget *parent)
{
    QLabel *label = text(value, parent);
    label->setFont(ThemeFonts::caption());
    label->setForegroundRole(SemanticColors::secondaryRole);
    return label;
}

QWidget *label(const QString &symbol, const QString &value, const QColor &color, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Aligned to the top so the symbol stays beside the first line when the words wrap. The words
    // get the stretch and so take the remaining width.
    layout->addWidget(new SymbolView(symbol, 14, color, row), 0, Qt::AlignTop);
    QLabel *words = text(value, row);
    // Without a valid colour the words keep their inherited palette, and the symbol falls back to
    // the primary colour by itself.
    if (color.isValid()) {
        QPalette palette = words->palette();
        palette.setColor(QPalette::WindowText, color);
        words->setPalette(palette);
    }
    layout->addWidget(words, 1);
    return row;
}

// The tint matters only to the prominent and borderless kinds, with a default blue when it is
// invalid. The destructive kinds use red(), and bordered drops any style sheet to return to the
// native look.
void styleButton(QPushButton *button, ButtonKind kind, const QColor &tint)
{
    const QColor accent = tint.isValid() ? tint : QColor(10, 132, 255);
    switch (kind) {
    case ButtonKind::prominent:
    case ButtonKind::destructiveProminent: {
        const QColor fill = kind == ButtonKind::prominent ? accent : red();
        // The disabled fill needs HexArgb because the plain name() leaves out the alpha, which
        // would make it as strong as the enabled one.
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                             "border-radius: 6px; padding: 5px 12px; }"
                                             "QPushButton:disabled { background: %2; color: rgba(255,255,255,160); }")
                                  .arg(fill.name(), SemanticColors::withOpacity(fill, 0.45).name(QColor::HexArgb)));
        break;
    }
    case ButtonKind::bordered:
        button->setStyleSheet({});
        break;
    case ButtonKind::borderless:
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 6px; }")
                                  .arg(accent.name()));
        break;
    case ButtonKind::destructive:
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(red().name()));
        break;
    }
}

QPushButton *button(const QString &title, ButtonKind kind, const QColor &tint, QWidget *parent)
{
    auto *result = new QPushButton(title, parent);
    // In a dialog, push buttons are auto-default, so Enter could press one of them unasked.
    result->setAutoDefault(false);
    styleButton(result, kind, tint);
    return result;
}

// Returns the card and, if asked, the layout for further rows, which the card owns. The heading is
// already in it, so rows added by the caller come below. Pass null for content when only the
// heading is wanted.
QuilvoThemeCard *preferenceCard(const QString &title, QVBoxLayout **content, QWidget *parent)
{
    auto *card = new QuilvoThemeCard(20, parent);
    QVBoxLayout *layout = card->contentLayout();
    layout->setSpacing(12);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto *heading = text(title, card);
    heading->setFont(ThemeFonts::system(13, QFont::DemiBold));
    heading->setAccessibleName(title);
    layout->addWidget(heading);
    if (content)
        *content = layout;
    return card;
}

QColor orange()
{
    return QColor(255, 149, 0);
}

QColor green()
{
    return QColor(52, 199, 89);
}

QColor red()
{
    return QColor(255, 59, 48);
}

} // namespace AccountWidgets
