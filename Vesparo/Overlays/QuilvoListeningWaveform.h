#pragma once

#include <QBrush>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <array>

class QPainter;

// The animated bar waveform that stands for a live microphone: rounded
// bars whose heights mix the input level with a slow sine per bar, so it
// breathes at silence and rises towards each bar's own ceiling as the user
// speaks. Redraws at most 30 times a second, and only while visible; a new
// level only repaints. Main thread only.
class QuilvoListeningWaveform : public QWidget {
    Q_OBJECT
public:
    struct Style {
        double level = 0;  // 0...1; outside values are tolerated
        QColor accent;     // bottom of each bar, and its glow
        QColor secondary;  // top of each bar
        int barCount = 12;
        double maxHeight = 22;
        double barWidth = 2.2;
        double spacing = 2.3;
    };
    struct Glow {
        double opacity;
        double radius;
    };

    static constexpr std::array<double, 18> weights{0.30, 0.48, 0.68, 0.40, 0.86, 0.58, 0.98, 0.72, 0.44,
                                                    0.82, 1.00, 0.62, 0.78, 0.50, 0.90, 0.55, 0.36, 0.52};
    static constexpr int frameIntervalMs = 33;

    explicit QuilvoListeningWaveform(const Style &style, QWidget *parent = nullptr);

    const Style &waveformStyle() const { return m_style; }
    void setStyle(const Style &style);
    void setLevel(double level);
    bool isAnimating() const { return m_frames.isActive(); }

    // Height in points of bar `index` at `time` (seconds since 1 January
    // 2001 UTC): never below 4, never above `maxHeight` unless 4 is more.
    static double barHeight(int index, double time, double level, double maxHeight);
    // The bar's shift in its 1.3 s cycle.
    static double barPhase(int index);
    // The glow: stronger once the level passes 0.08.
    static Glow glow(double level);
    // Now, as seconds since 1 January 2001 UTC.
    static double referenceTime();
    // Draws the bars of `style` at `time`, centred in `frame` (for views
    // that draw a waveform into their own transformed painter).
    static void paintBars(QPainter &painter, const QRectF &frame, const Style &style, double time);

    // What the widget draws at `time`, with the painter on the widget's
    // rectangle: paintBars() of its own style, but each bar, glow included,
    // is drawn once per quarter point of height and kept as an image, so a
    // frame is a dozen small copies instead of three dozen antialiased fills.
    void paintFrame(QPainter &painter, double time);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // What a frame paints with, made when the colours change rather than on
    // every frame.
    struct Brushes {
        QBrush glow[2][2]; // [strong glow][inner ring]
        QBrush bar;
    };
    static Brushes brushesFor(const Style &style);
    static void paintBars(QPainter &painter, const QRectF &frame, const Style &style, double time,
                          const Brushes &brushes);
    static void paintBar(QPainter &painter, const QRectF &bar, const Glow &halo, const QBrush &outerGlow,
                         const QBrush &innerGlow, const QBrush &fill);

    Style m_style;
    Brushes m_brushes;
    QHash<quint32, QImage> m_sprites;
    qreal m_spriteRatio = 0;
    QTimer m_frames;
};
