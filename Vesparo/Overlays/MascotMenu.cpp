#include "MascotMenu.h"

#include "Overlays/MascotModel.h"

#include <QMenu>

namespace {

// Calls the action if there is one; a menu kept open past its owner's
// lifetime calls a copy, never a dangling reference.
std::function<void()> guarded(std::function<void()> action)
{
    return [action = std::move(action)] {
        if (action)
            action();
    };
}

} // namespace

namespace MascotMenu {

QList<MascotMenuItem> items(const TuvoMascotModel &model, const MascotMenuActions &actions)
{
    MascotMenuItem animation{QStringLiteral("Animation"), false, {}, {}, false};
    for (const TuvoAnimationStyle style : TuvoAnimationStyle::allCases()) {
        const auto select = actions.onSelectAnimation;
        animation.submenu.append({style.displayName(), style == model.animationStyle(), [select, style] {
                                      if (select)
                                          select(style);
                                  },
                                  {}, false});
    }
    MascotMenuItem expressions{QStringLiteral("Expressions"), false, {}, {}, false};
    expressions.submenu.append({QStringLiteral("Blink"), model.blinkEnabled(), guarded(actions.onToggleBlink), {}, false});
    expressions.submenu.append(
        {QStringLiteral("Smile often"), model.smileEnabled(), guarded(actions.onToggleSmile), {}, false});
    return {animation,
            expressions,
            MascotMenuItem{{}, false, {}, {}, true},
            MascotMenuItem{QStringLiteral("Hide TUVO"), false, guarded(actions.onHide), {}, false},
            MascotMenuItem{QStringLiteral("TUVO Preferences…"), false, guarded(actions.onOpenPreferences), {}, false}};
}

QMenu *build(const QList<MascotMenuItem> &items, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    for (const MascotMenuItem &item : items) {
        if (item.separator) {
            menu->addSeparator();
        } else if (!item.submenu.isEmpty()) {
            QMenu *sub = build(item.submenu, menu);
            sub->setTitle(item.title);
            menu->addMenu(sub);
        } else {
            // The text after a tab sits at the menu's right edge.
            const QString text = item.checked ? item.title + QStringLiteral("\t✓") : item.title;
            QAction *action = menu->addAction(text);
            QObject::connect(action, &QAction::triggered, menu, item.action);
        }
    }
    return menu;
}

} // namespace MascotMenu
