/*
 * Fills the help menu and paints the button that opens it. The button keeps the actions and the
 * opener, and passes them to fillHelpMenu just before the menu appears, so a replaced set of
 * actions takes effect at the next opening. Painting is done entirely by hand, with the standard
 * button look and its menu arrow left out.
 */
#include "HelpMenu.h"

#include "AccountWidgets.h"

#include "Theme/SystemSymbols.h"
#include "Theme/ThemeStyle.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

void fillHelpMenu(QMenu &menu, const SidebarHelpActions &actions, WebPages::Opener open)
{
    menu.clear();
    // Wraps an action so that an entry without one does nothing when chosen. The function is
    // copied into the entry, which therefore does not depend on the caller's struct staying alive.
    auto call = [](const std::function<void()> &action) {
        return [action] {
            if (action)
                action();
        };
    };
    menu.addSection(QStringLiteral("Updates"));
    menu.addAction(QStringLiteral("What’s New"), call(actions.onWhatsNew));
    menu.addSection(QStringLiteral("Essentials"));
    menu.addAction(QStringLiteral("Shortcuts"), call(actions.onShortcuts));
    menu.addAction(QStringLiteral("Microphone"), call(actions.onMicrophone));
    menu.addAction(QStringLiteral("Languages"), call(actions.onLanguages));
    menu.addSection(QStringLiteral("Get in touch"));
    // The opener is called without a check, unlike the actions above, so it must hold a function.
    menu.addAction(QStringLiteral("Help Center"), [open] { open(WebPages::contact()); });
    menu.addAction(QStringLiteral("Report an issue"), call(actions.onReportIssue));
    menu.addAction(QStringLiteral("Share feedback"), call(actions.onShareFeedback));
    menu.addAction(QStringLiteral("Email support"), [open] { open(WebPages::supportMail()); });
}

SidebarHelpButton::SidebarHelpButton(SidebarHelpActions actions, QWidget *parent, WebPages::Opener open)
    : QPushButton(parent)
    , m_actions(std::move(actions))
    , m_open(std::move(open))
    , m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("sidebarHelpButton"));
    setAccessibleName(QStringLiteral("Help"));
    setText(QStringLiteral("Help"));
    setFont(ThemeFonts::system(12, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(36);
    setCursor(Qt::PointingHandCursor);
    setContentsMargins(10, 6, 10, 0);
    // The menu starts empty and gets its entries here, before Qt works out its size for showing.
    connect(m_menu, &QMenu::aboutToShow, this, [this] { fillHelpMenu(*m_menu, m_actions, m_open); });
    setMenu(m_menu);
}

void SidebarHelpButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = SemanticColors::primary(palette());
    // A pen 1 wide is centred on the path, so the half-pixel inset keeps the whole outline inside
    // the widget. At a width of 200 the outline runs from 0.5 to 199.5.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(SemanticColors::withOpacity(primary, 0.08), 1));
    painter.setBrush(SemanticColors::withOpacity(primary, isDown() ? 0.10 : 0.05));
    painter.drawRoundedRect(area, 12, 12);

    const qreal iconSize = 16;
    // At the minimum height of 36 the icon's top is (36 - 16) / 2 = 10, and its right edge is 12 +
    // 16 = 28.
    const QRectF iconRect(12, (height() - iconSize) / 2, iconSize, iconSize);
    AccountWidgets::paintSymbol(painter, iconRect, QStringLiteral("questionmark.circle"), primary, palette());
    painter.setPen(primary);
    painter.setFont(font());
    // The text starts at 28 + 8 = 36 and is width - 48 wide, which leaves 12 free on the right to
    // match the icon's 12 on the left.
    painter.drawText(QRectF(iconRect.right() + 8, 0, width() - iconRect.right() - 20, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
}
