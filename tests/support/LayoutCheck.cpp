#include "LayoutCheck.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWidget>

namespace {

// Pixels of rounding a layout may lose.
constexpr int slack = 1;

QString shownText(const QWidget &widget)
{
    if (auto *label = qobject_cast<const QLabel *>(&widget))
        return label->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(&widget))
        return button->text();
    if (auto *combo = qobject_cast<const QComboBox *>(&widget))
        return combo->currentText();
    return {};
}

bool isShown(const QWidget &widget, const QWidget &root)
{
    return &widget == &root || (!widget.isWindow() && widget.isVisibleTo(&root));
}

// Drawn over or under its neighbours on purpose.
bool isDecoration(const QWidget &widget)
{
    return widget.testAttribute(Qt::WA_TransparentForMouseEvents) && shownText(widget).isEmpty();
}

// The width a push button's text and icon need, without the style's
// minimum button width.
int pushButtonNeed(const QPushButton &button)
{
    QString text = button.text();
    text.remove(QLatin1Char('&'));
    int need = button.fontMetrics().horizontalAdvance(text);
    if (!button.icon().isNull())
        need += button.iconSize().width() + 4;
    return need + button.style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button);
}

int comboNeed(const QComboBox &combo)
{
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.currentText = combo.currentText();
    option.editable = combo.isEditable();
    const QSize text(combo.fontMetrics().horizontalAdvance(combo.currentText()), combo.fontMetrics().height());
    QSize need = combo.style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, &combo);
    if (!combo.itemIcon(combo.currentIndex()).isNull())
        need.rwidth() += combo.iconSize().width() + 4;
    return need.width();
}

// Whether the widget's own size holds its text; the reason when not.
QString sizeFault(const QWidget &widget)
{
    const QString text = shownText(widget);
    if (text.trimmed().isEmpty())
        return {};
    const QSize size = widget.size();
    if (auto *label = qobject_cast<const QLabel *>(&widget)) {
        if (label->wordWrap()) {
            const int need = label->heightForWidth(size.width());
            if (size.height() + slack < need)
                return QStringLiteral("wraps to %1 px high but has %2").arg(need).arg(size.height());
            return {};
        }
        const QSize need = label->sizeHint();
        if (size.width() + slack < need.width() || size.height() + slack < need.height())
            return QStringLiteral("needs %1×%2 px but has %3×%4")
                .arg(need.width()).arg(need.height()).arg(size.width()).arg(size.height());
        return {};
    }
    int need = 0;
    if (auto *push = qobject_cast<const QPushButton *>(&widget))
        need = pushButtonNeed(*push);
    else if (auto *combo = qobject_cast<const QComboBox *>(&widget))
        need = comboNeed(*combo);
    else
        need = widget.sizeHint().width();
    if (size.width() + slack < need)
        return QStringLiteral("needs %1 px wide but has %2").arg(need).arg(size.width());
    if (size.height() + slack < widget.fontMetrics().height())
        return QStringLiteral("is lower (%1 px) than one line of its text").arg(size.height());
    return {};
}

// Whether `widget` is what a scroll area scrolls (the child of its viewport).
bool isScrolledContent(const QWidget &widget)
{
    const QWidget *viewport = widget.parentWidget();
    const auto *area = viewport ? qobject_cast<const QAbstractScrollArea *>(viewport->parentWidget()) : nullptr;
    return area && area->viewport() == viewport;
}

// The first ancestor up to `root` that cuts the label, if any. Scrolling
// areas do not count: what they hide can be scrolled to.
const QWidget *clippingAncestor(const QWidget &label, const QWidget &root)
{
    QRect area = label.rect();
    const QWidget *child = &label;
    while (child != &root && child->parentWidget()) {
        const QWidget *parent = child->parentWidget();
        area.translate(child->pos());
        const bool scrolls = parent->parentWidget()
                             && qobject_cast<const QAbstractScrollArea *>(parent->parentWidget())
                             && static_cast<const QAbstractScrollArea *>(parent->parentWidget())->viewport() == parent;
        if (scrolls)
            return nullptr;
        if (!parent->rect().adjusted(-slack, -slack, slack, slack).contains(area))
            return parent;
        child = parent;
    }
    return nullptr;
}

} // namespace

QString describeWidget(const QWidget &widget)
{
    QString name = QString::fromLatin1(widget.metaObject()->className());
    if (!widget.objectName().isEmpty())
        name += QLatin1Char('#') + widget.objectName();
    const QString text = shownText(widget).simplified();
    if (!text.isEmpty())
        name += QStringLiteral(" \"") + (text.size() > 40 ? text.left(40) + QStringLiteral("…") : text)
                + QLatin1Char('"');
    return name;
}

QStringList layoutFaults(const QWidget &root)
{
    QStringList faults;
    QList<const QWidget *> widgets{&root};
    for (const QWidget *widget : root.findChildren<QWidget *>())
        widgets << widget;
    for (const QWidget *widget : std::as_const(widgets)) {
        if (!isShown(*widget, root))
            continue;
        if (const QString fault = sizeFault(*widget); !fault.isEmpty())
            faults << describeWidget(*widget) + QStringLiteral(" ") + fault;
        if (qobject_cast<const QLabel *>(widget) && !shownText(*widget).trimmed().isEmpty()) {
            if (const QWidget *cut = clippingAncestor(*widget, root))
                faults << describeWidget(*widget) + QStringLiteral(" is cut by ") + describeWidget(*cut);
        }

        // A parent holds its children whole (a scrolling viewport aside):
        // what sticks out is cut off.
        if (!isScrolledContent(*widget) && !qobject_cast<const QAbstractScrollArea *>(widget->parentWidget())) {
            for (const QObject *object : widget->children()) {
                auto *child = qobject_cast<const QWidget *>(object);
                if (child && isShown(*child, root) && !isDecoration(*child) && !child->size().isEmpty()
                    && !widget->rect().adjusted(-slack, -slack, slack, slack).contains(child->geometry()))
                    faults << describeWidget(*child) + QStringLiteral(" sticks out of ") + describeWidget(*widget);
            }
        }
        // What a scroll area scrolls must hold its children: beyond it,
        // nothing can be scrolled to.
        if (isScrolledContent(*widget)) {
            for (const QObject *object : widget->children()) {
                auto *child = qobject_cast<const QWidget *>(object);
                if (child && isShown(*child, root) && !isDecoration(*child)
                    && !widget->rect().adjusted(-slack, -slack, slack, slack).contains(child->geometry()))
                    faults << describeWidget(*child) + QStringLiteral(" reaches beyond the scrolled area of ")
                                  + describeWidget(*widget);
            }
        }

        // Siblings: children of this widget, shown and not decorations.
        QList<const QWidget *> children;
        for (const QObject *object : widget->children()) {
            auto *child = qobject_cast<const QWidget *>(object);
            if (child && isShown(*child, root) && !isDecoration(*child) && !child->size().isEmpty())
                children << child;
        }
        const QRect inside = widget->rect();
        for (qsizetype a = 0; a < children.size(); ++a) {
            for (qsizetype b = a + 1; b < children.size(); ++b) {
                const QRect both = children[a]->geometry().intersected(children[b]->geometry()).intersected(inside);
                if (both.width() > slack && both.height() > slack)
                    faults << describeWidget(*children[a]) + QStringLiteral(" overlaps ") + describeWidget(*children[b]);
            }
        }
    }
    return faults;
}
