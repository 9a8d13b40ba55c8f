#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

// What the listening waveform is asked to show.
struct ListeningWaveformStyle {
    qreal level = 0;  // 0...1
    QColor accent;
    QColor secondary;
    int barCount = 16;
    qreal maxHeight = 28;
    qreal barWidth = 2.4;
    qreal spacing = 2.6;
};

// The one place the theme previews get their listening waveform from, and
// restyle it. The recording HUD's own waveform replaces the stand-in behind
// these two functions once it exists.
QWidget *makeListeningWaveform(const ListeningWaveformStyle &style, QWidget *parent);
void restyleListeningWaveform(QWidget *waveform, const ListeningWaveformStyle &style);

// A simple moving bar waveform standing in for the HUD's: rounded bars in a
// gradient from accent to secondary, their heights swaying around the level.
// It animates at most 30 times a second, and only while shown.
class ListeningWaveformStandIn : public QWidget {
    Q_OBJECT
public:
    ListeningWaveformStandIn(const ListeningWaveformStyle &style, QWidget *parent = nullptr);

    void setStyle(const ListeningWaveformStyle &style);
    const ListeningWaveformStyle &waveformStyle() const { return m_style; }
    QSize sizeHint() const override;
    // The height of bar `index` at `seconds` into the animation.
    qreal barHeight(int index, qreal seconds) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    ListeningWaveformStyle m_style;
    QTimer m_frames;
    QElapsedTimer m_clock;
};
