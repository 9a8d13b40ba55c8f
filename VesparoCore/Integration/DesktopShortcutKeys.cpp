#include "Integration/DesktopShortcutKeys.h"

#include "Integration/DesktopShortcutFeed.h"
#include "Platform/PreferencesStore.h"
#include "Platform/Portal/PortalGlobalShortcuts.h"

namespace {

const QString translateShortcutId = QStringLiteral("translate");

} // namespace

const QString DesktopShortcutKeys::announcedKeyPreference = QStringLiteral("desktopShortcutAnnounced");

DesktopShortcutKeys::DesktopShortcutKeys(PortalGlobalShortcuts *shortcuts, QObject *parent)
    : QObject(parent), m_shortcuts(shortcuts)
{
    if (!shortcuts)
        return;
    connect(shortcuts, &PortalGlobalShortcuts::stateChanged, this, &DesktopShortcutKeys::changed);
    connect(shortcuts, &PortalGlobalShortcuts::triggersChanged, this, &DesktopShortcutKeys::changed);
    connect(shortcuts, &PortalGlobalShortcuts::configurableChanged, this, &DesktopShortcutKeys::changed);
}

bool DesktopShortcutKeys::ownsKeys() const
{
    return m_shortcuts && m_shortcuts->state() == PortalGlobalShortcuts::State::bound
        && m_shortcuts->boundIds().contains(DesktopShortcutFeed::dictationId);
}

QString DesktopShortcutKeys::dictationKey() const
{
    return ownsKeys() ? m_shortcuts->triggerDescription(DesktopShortcutFeed::dictationId) : QString();
}

QString DesktopShortcutKeys::translateKey() const
{
    return ownsKeys() ? m_shortcuts->triggerDescription(translateShortcutId) : QString();
}

QString DesktopShortcutKeys::dictationTitle() const
{
    const QString key = dictationKey();
    return key.isEmpty() ? QStringLiteral("No key set in your desktop") : key;
}

QString DesktopShortcutKeys::changeHint() const
{
    if (!ownsKeys())
        return {};
    if (canOpenSettings())
        return QStringLiteral("Your desktop runs Quilvo's shortcuts: change their keys in its shortcut settings.");
    return QStringLiteral("Your desktop runs Quilvo's shortcuts: change their keys in its keyboard shortcut "
                          "settings, where they are listed under Quilvo (on KDE Plasma: System Settings, "
                          "Shortcuts).");
}

bool DesktopShortcutKeys::canOpenSettings() const
{
    return ownsKeys() && m_shortcuts->canConfigure();
}

void DesktopShortcutKeys::openSettings()
{
    if (canOpenSettings())
        m_shortcuts->configure();
}

std::optional<QString> DesktopShortcutKeys::takeAnnouncement(PreferencesStore &preferences) const
{
    const QString key = dictationKey();
    if (key.isEmpty() || preferences.string(announcedKeyPreference).value_or(QString()) == key)
        return std::nullopt;
    preferences.setString(announcedKeyPreference, key);
    return QStringLiteral("Dictate with %1. ").arg(key) + changeHint();
}
