#pragma once

#include "Settings/AppAppearanceMode.h"
#include "SpringValue.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QTimer>
#include <QVariantAnimation>

#include <optional>

#include <memory>

class AppSettings;
class QMenu;

// The round appearance control of the main window's toolbar. A click flips
// between light and dark (leaving `system` for the opposite of what is
// shown); the context menu offers Light, Dark and the system's choice. The
// sun or moon spins half a turn with a springy pop on every change made
// here. Main thread only.
class ThemeSwitcherButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int controlSide = 28;
    static constexpr int settleDelayMs = 180;

    explicit ThemeSwitcherButton(AppSettings &settings, QWidget *parent = nullptr);

    static QString tooltipText(AppAppearanceMode stored, bool isDark);
    static QString accessibilityHint(bool isDark);
    // The menu items, in order: the mode each stands for, none for the divider.
    static QList<std::pair<QString, std::optional<AppAppearanceMode>>> menuItems();

    // A click: spin, store the next mode and apply it.
    void switchTheme();
    // A menu item: nothing for the stored mode; else spin, store and apply.
    void chooseMode(AppAppearanceMode mode);
    std::unique_ptr<QMenu> makeMenu();

    // The view state: the rotation keeps growing by 180 per change; the
    // scale pops to 1.08 and settles back to 1.0.
    qreal rotationAngle() const { return m_rotation.target(); }
    qreal scale() const { return m_scale.target(); }
    // Where the animation has got to.
    qreal shownRotation() const { return m_rotation.value(); }
    qreal shownScale() const { return m_scale.value(); }
    bool isHovered() const { return m_hovered; }
    bool isAnimating() const { return m_frames.isActive(); }

    QSize sizeHint() const override { return {controlSide, controlSide}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool hitButton(const QPoint &position) const override;
    void changeEvent(QEvent *event) override;

private:
    void triggerSpringAnimation();
    void step();
    void refreshTexts();
    bool isDark() const;

    AppSettings &m_settings;
    SpringValue m_rotation;
    SpringValue m_scale{1.0};
    bool m_hovered = false;
    qreal m_hoverProgress = 0;
    QVariantAnimation m_hoverAnimation;
    QTimer m_frames;
    QElapsedTimer m_clock;
};
