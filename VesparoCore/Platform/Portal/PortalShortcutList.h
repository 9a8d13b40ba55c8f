#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

// One entry of the portal's shortcut lists (D-Bus "(sa{sv})"): an id and
// its properties ("description", "preferred_trigger" going out,
// "description", "trigger_description" coming back).
struct PortalShortcutEntry {
    QString id;
    QVariantMap properties;
};
using PortalShortcutList = QList<PortalShortcutEntry>;

QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcutEntry &entry);
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcutEntry &entry);

Q_DECLARE_METATYPE(PortalShortcutEntry)

// Registers the list with Qt D-Bus; safe to call again.
void registerPortalShortcutList();
// The entries of a list as it arrives in a variant (a D-Bus argument).
PortalShortcutList portalShortcutList(const QVariant &value);
