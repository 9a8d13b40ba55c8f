#pragma once

#include <QColor>
#include <QPointer>
#include <QPointF>
#include <QRectF>
#include <QWidget>

class QPainter;

// A soft drop shadow of a rounded rectangle, drawn from a blurred nine-patch
// image that is made once per shape, blur and screen scale and then only
// stretched: no blur runs while painting.
struct ShadowStyle {
    QColor color = QColor(0, 0, 0, 0);
    qreal blurRadius = 0;  // how far the shadow spreads, in pixels
    QPointF offset;        // positive y: downwards
    qreal cornerRadius = 0;

    bool isVisible() const { return color.alpha() > 0; }
    // How far beyond the shape the shadow can reach on each side.
    int reach() const;
    bool operator==(const ShadowStyle &) const = default;
};

// Paints the shadow of the rounded rectangle `shape`, around it only: a
// translucent shape does not show its own shadow through itself.
void paintCachedShadow(QPainter &painter, const QRectF &shape, const ShadowStyle &style);
// How many nine-patch images were blurred so far (the cache's size).
int cachedShadowImageCount();

// Draws the shadow of a widget whose shadow reaches beyond its own rectangle:
// a sibling placed right under the widget that follows its geometry, its
// visibility and its parent. It takes no input and is deleted with the
// widget.
class CachedDropShadow : public QWidget {
    Q_OBJECT
public:
    static CachedDropShadow *attach(QWidget *target, const ShadowStyle &style);

    void setShadowStyle(const ShadowStyle &style);
    const ShadowStyle &shadowStyle() const { return m_style; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    CachedDropShadow(QWidget *target, const ShadowStyle &style);
    void follow();

    QPointer<QWidget> m_target;
    ShadowStyle m_style;
};
