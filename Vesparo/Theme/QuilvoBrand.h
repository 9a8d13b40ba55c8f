#pragma once

#include "Coordinator/DictationStatus.h"
#include "Theme/ColorScheme.h"

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QPainterPath>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QSvgRenderer;

// The brand: its two colours, the mark (a rounded signal-coloured square with
// two ink uprights joined by a zig-zag trace), the mark's compiled-in
// artwork and the tray's status images. Main thread only, except the
// colours, which any thread may read.
class QuilvoBrand {
public:
    QuilvoBrand() = delete;

    static const QColor &signal(); // #FF5C35
    static const QColor &ink();    // #141411

    // The mark drawn at a width: corner radius, line width and the three
    // strokes as one path (origin top-left, y downwards).
    struct MarkGeometry {
        qreal cornerRadius = 0;
        qreal lineWidth = 0;
        QPainterPath strokes;
    };
    static MarkGeometry markGeometry(qreal width);
    // Draws the mark into `rect` (its width sets the scale).
    static void paintMark(QPainter &painter, const QRectF &rect);

    // The mark's artwork: "QuilvoMark", else "QuilvoMarkPaper", looked up
    // in `folder` (our compiled-in resources unless a test names another);
    // none when neither loads. The scheme does not change the choice.
    struct MarkArtwork {
        QString name;
        std::shared_ptr<QSvgRenderer> renderer;
    };
    static std::optional<MarkArtwork> markImage(std::optional<ColorScheme> scheme,
                                                const QString &folder = QStringLiteral(":/brand"));

    // The tray image of a status, drawn in the text colour of the desktop's
    // scheme (Linux trays do not tint): the recording and transcribing
    // symbols, and the drawn trace for every other status. Never empty; one
    // object per status and scheme for the whole run.
    static QIcon trayIconImage(const DictationStatus &status);
    static QIcon trayIconImage(const DictationStatus &status, ColorScheme desktopScheme);
};

// The tray's status images, each made once and kept. QuilvoBrand keeps one
// set for the application; tests make their own with another icon theme.
class TrayIconImages {
public:
    using ThemeLookup = std::function<QIcon(const QString &themeName)>;
    explicit TrayIconImages(ThemeLookup lookup = {});

    QIcon image(const DictationStatus &status, ColorScheme desktopScheme);
    // The colour the images are drawn in on a desktop of that scheme.
    static QColor inkFor(ColorScheme desktopScheme);

private:
    enum class Slot { idle, recording, transcribing };
    static Slot slotFor(const DictationStatus &status);
    QIcon make(Slot slot, ColorScheme scheme) const;

    ThemeLookup m_lookup;
    QHash<int, QIcon> m_images;
};

// The mark drawn from its geometry, at whatever size it is given.
class QuilvoMeaningMark : public QWidget {
    Q_OBJECT
public:
    explicit QuilvoMeaningMark(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {64, 64}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The brand mark, `size` × `size`: the artwork when we carry it, else the
// drawing. Announced to assistive technologies as "quilvo".
class QuilvoMark : public QWidget {
    Q_OBJECT
public:
    explicit QuilvoMark(qreal size, QWidget *parent = nullptr);

    qreal markSize() const { return m_size; }
    // The artwork shown; empty when the mark is drawn.
    QString artworkName() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void lookUpArtwork();

    qreal m_size;
    std::optional<QuilvoBrand::MarkArtwork> m_artwork;
};
