#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class PortalGlobalShortcuts;
class PreferencesStore;

// The keys the shortcuts really fire on, for the pages that name them. Where
// the desktop matches the shortcuts (Wayland's global shortcuts portal) it
// owns their keys: the one chosen in Quilvo was only a suggestion for the
// first binding, so the pages show the desktop's key and say where it is
// changed (the desktop's own shortcut settings, opened by Quilvo where the
// portal offers that). Main thread; follows the portal.
class DesktopShortcutKeys : public QObject {
    Q_OBJECT
public:
    // `shortcuts` may be none (X11, or no portal): then the desktop owns nothing.
    explicit DesktopShortcutKeys(PortalGlobalShortcuts *shortcuts, QObject *parent = nullptr);

    // The desktop runs the dictation shortcut.
    bool ownsKeys() const;
    // How the desktop names the keys ("Ctrl+Alt+Space"); empty when it set none.
    QString dictationKey() const;
    QString translateKey() const;
    // What to show for the dictation shortcut: the desktop's key, or that it
    // has none.
    QString dictationTitle() const;
    // Where the keys are changed, in one sentence.
    QString changeHint() const;
    // The desktop can show its settings for these shortcuts itself.
    bool canOpenSettings() const;
    void openSettings();

    // Where the key last told is kept.
    static const QString announcedKeyPreference;
    // The message that tells which key the desktop runs dictation on and
    // where to change it, once per key: none when the desktop owns no key
    // or this one was told before (`preferences` keeps it, from now on).
    std::optional<QString> takeAnnouncement(PreferencesStore &preferences) const;

signals:
    void changed();

private:
    QPointer<PortalGlobalShortcuts> m_shortcuts;
};
