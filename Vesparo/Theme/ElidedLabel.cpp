#include "ElidedLabel.h"

#include <QEvent>
#include <QTextBoundaryFinder>

namespace {

int wrappedHeight(const QFontMetrics &metrics, int width, const QString &text)
{
    return metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text).height();
}

} // namespace

ElidedLabel::ElidedLabel(int maximumLines, QWidget *parent)
    : QLabel(parent), m_maximumLines(std::max(1, maximumLines))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void ElidedLabel::setFullText(const QString &text)
{
    if (text == m_fullText && !text.isEmpty())
        return;
    m_fullText = text;
    setAccessibleName(text);
    refit();
}

QString ElidedLabel::fitted(const QString &text, const QFontMetrics &metrics, int width, int lines)
{
    if (width <= 0 || text.isEmpty())
        return text;
    QStringList sample;
    for (int line = 0; line < lines; ++line)
        sample << QStringLiteral("X");
    const int limit = wrappedHeight(metrics, width, sample.join(QLatin1Char('\n')));
    if (wrappedHeight(metrics, width, text) <= limit)
        return text;
    // The longest start, cut between characters, that fits with the ellipsis.
    QList<qsizetype> cuts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        cuts << finder.position();
    const auto candidate = [&](qsizetype index) { return text.left(cuts.at(index)).trimmed() + QStringLiteral("…"); };
    qsizetype low = 0;
    qsizetype high = cuts.size() - 1;
    if (high < 0 || wrappedHeight(metrics, width, candidate(0)) > limit)
        return QStringLiteral("…");
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (wrappedHeight(metrics, width, candidate(middle)) <= limit)
            low = middle;
        else
            high = middle - 1;
    }
    return candidate(low);
}

int ElidedLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int inner = width - margins.left() - margins.right();
    const QString shown = fitted(m_fullText, fontMetrics(), inner, m_maximumLines);
    return wrappedHeight(fontMetrics(), std::max(1, inner), shown) + margins.top() + margins.bottom();
}

void ElidedLabel::refit()
{
    const QString shown = fitted(m_fullText, fontMetrics(), contentsRect().width(), m_maximumLines);
    if (shown != text())
        setText(shown);
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refit();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        refit();
}
