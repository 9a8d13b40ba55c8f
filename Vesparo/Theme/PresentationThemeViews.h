#pragma once

#include "Integration/ShortcutConfiguration.h"
#include "Settings/AppAppearanceMode.h"
#include "Settings/AppThemeColor.h"
#include "Theme/AnimatedValue.h"
#include "Theme/AnimationFrames.h"

#include <QAbstractButton>
#include <QColor>
#include <QLinearGradient>
#include <QPointer>
#include <QWidget>

#include <functional>

class AppSettings;
class CachedDropShadow;
class QColorDialog;
class QuilvoListeningWaveform;

// The clickable card of one appearance mode: a miniature window in the mode's
// colours, an icon, a title and a one-line subtitle. The card of the mode
// in force carries the accent (tint, border, glow and a check badge); the
// others brighten under the pointer. It knows nothing of the settings: a
// click only runs the caller's action. The hover eases in and out; a new
// selection moves along the curve its caller gives. Frames come from
// `clock` (which must outlive the card) and run only while something moves.
class ThemePresentationCard : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr double hoverSeconds = 0.15;

    ThemePresentationCard(AppAppearanceMode mode, AppAppearanceMode currentMode, const QString &title,
                          const QString &subtitle, const QColor &accentColor, std::function<void()> action,
                          OverlayClock &clock = SystemOverlayClock::shared(), QWidget *parent = nullptr);

    // The three cards of the Preferences page, in order, with their texts.
    struct Choice {
        AppAppearanceMode mode;
        QString title;
        QString subtitle;
    };
    static QList<Choice> preferencesCards();

    AppAppearanceMode mode() const { return m_mode; }
    void setCurrentMode(AppAppearanceMode currentMode, const MotionCurve &curve = MotionCurve::immediate());
    void setAccentColor(const QColor &accent);
    bool isSelected() const { return m_mode.rawValue() == m_currentMode.rawValue(); }
    bool isHovered() const { return m_hovered; }
    // Where the drawing has got to, 0...1 (a spring may overshoot a little).
    qreal shownSelection() const { return m_selection.value(); }
    qreal shownHover() const { return m_hover.value(); }
    bool isAnimating() const { return m_frames.isRunning(); }

    // How the card is drawn; `selection` runs 0...1 as the card becomes the
    // chosen one, `hover` 0...1 while the pointer enters (a chosen card
    // ignores it). The glow keeps the accent's colour and only fades.
    struct Look {
        QColor fill;
        QColor border;
        qreal borderWidth = 1;
        QColor glow; // alpha 0 when none
        qreal badgeOpacity = 0;
    };
    static Look look(qreal selection, qreal hover, const QColor &accent, const QColor &primary);
    static QString iconSymbol(AppAppearanceMode mode);
    static QLinearGradient iconGradient(AppAppearanceMode mode, const QRectF &rect);
    // Draws the miniature of `mode` into `rect` (72 high on the card).
    static void paintMiniWindow(QPainter &painter, const QRectF &rect, AppAppearanceMode mode, const QColor &accent,
                                const QPalette &palette);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovered(bool hovered);
    void refreshGlow();
    bool step(double seconds);

    AppAppearanceMode m_mode;
    AppAppearanceMode m_currentMode;
    QString m_title;
    QString m_subtitle;
    QColor m_accent;
    bool m_hovered = false;
    AnimatedValue m_hover;
    AnimatedValue m_selection;
    AnimationFrames m_frames;
    QPointer<CachedDropShadow> m_glow;
};

// A still life of the Listening pill for the appearance section: the pill
// in the recording colour with a live waveform and the shortcut that ends a
// take, on a soft backdrop. Follows the settings as they change.
class ThemeHUDPresentationCanvas : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal pillMaximumWidth = 380;
    static constexpr qreal waveformLevel = 0.42;

    explicit ThemeHUDPresentationCanvas(AppSettings &settings, QWidget *parent = nullptr);

    // "Dictate · Esc to cancel · <shortcut> to stop".
    static QString hintText(const ShortcutConfiguration &shortcut);
    static QColor backdropColor(bool dark);
    static QColor pillFill();
    static QColor lime();

    QRectF pillRect() const;
    QuilvoListeningWaveform *waveform() const { return m_waveform; }
    // The hint as drawn now: cut to one line of the space left.
    QString shownHint() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void settingsChanged();
    qreal pillHeight() const;
    QRectF textRect() const;

    AppSettings &m_settings;
    QuilvoListeningWaveform *m_waveform = nullptr;
};

// The accent palette: one round swatch per preset accent and, at the end,
// a colour well for a colour of the user's own.
class AccentColorPalettePicker : public QWidget {
    Q_OBJECT
public:
    explicit AccentColorPalettePicker(AppSettings &settings, QWidget *parent = nullptr);

    // Every preset but `custom`, in order.
    static QList<AppThemeColor> supportedThemes();
    // While the accent is custom, no swatch is selected.
    static bool isSwatchSelected(const AppSettings &settings, AppThemeColor theme);
    // A swatch stores its preset; the custom text stays.
    static void selectPreset(AppSettings &settings, AppThemeColor theme);
    // The well stores `custom`, then the colour as "#RRGGBB".
    static void storeCustomColor(AppSettings &settings, const QColor &color);
    // The well shows the accent in use, preset or custom.
    static QColor wellColor(const AppSettings &settings);

    QList<QAbstractButton *> swatches() const { return m_swatches; }
    QAbstractButton *colorWell() const { return m_well; }
    // The open colour dialog, if any.
    QColorDialog *colorDialog() const;

private:
    void openColorDialog();

    AppSettings &m_settings;
    QList<QAbstractButton *> m_swatches;
    QAbstractButton *m_well = nullptr;
    QPointer<QColorDialog> m_dialog;
};
