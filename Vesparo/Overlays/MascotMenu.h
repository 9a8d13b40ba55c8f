#pragma once

#include "Settings/TuvoAnimationStyle.h"

#include <QList>
#include <QString>

#include <functional>

class QMenu;
class QWidget;
class TuvoMascotModel;

// What the mascot's menu does; the controller supplies each action. Empty
// actions do nothing.
struct MascotMenuActions {
    std::function<void()> onHide;
    std::function<void()> onOpenPreferences;
    std::function<void(TuvoAnimationStyle)> onSelectAnimation;
    std::function<void()> onToggleBlink;
    std::function<void()> onToggleSmile;
};

// One entry of the menu: a command, a submenu or a separator.
struct MascotMenuItem {
    QString title;
    bool checked = false;
    std::function<void()> action;
    QList<MascotMenuItem> submenu;
    bool separator = false;
};

namespace MascotMenu {

// The right-click menu: "Animation" (one item per style, the current one
// checked), "Expressions" ("Blink", "Smile often", checked while on), a
// separator, "Hide TUVO" and "TUVO Preferences…". Built from the model at
// the moment it opens, so the marks show the current values.
QList<MascotMenuItem> items(const TuvoMascotModel &model, const MascotMenuActions &actions);

// The menu as a QMenu owned by `parent`; a checked entry shows "✓" at its
// right end.
QMenu *build(const QList<MascotMenuItem> &items, QWidget *parent);

} // namespace MascotMenu
