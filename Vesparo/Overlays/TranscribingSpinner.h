#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

// A turning arc (seven tenths of a circle over a faint full ring) that
// stands for a take being transcribed. Always 26 x 26 in the layout; the
// drawing may be scaled about its centre. Turns once every 0.85 s while
// visible. Main thread only.
class TranscribingSpinner : public QWidget {
    Q_OBJECT
public:
    static constexpr double turnSeconds = 0.85;

    explicit TranscribingSpinner(const QColor &color, double scale = 1.0, QWidget *parent = nullptr);

    bool isSpinning() const { return m_frames.isActive(); }
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QSize sizeHint() const override { return QSize(26, 26); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    double m_scale;
    QTimer m_frames;
    QElapsedTimer m_clock;
};
