#pragma once

#include "MainWindow/AppSection.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class AppSettings;
class MainWindowState;
class Readiness;

// What the sidebar shows beside its section rows: the readiness line, the
// signed-in user's card and the brand's accessible name. Rebuilt from the
// observed objects; `changed` after any of them changed. Main thread.
class SidebarModel : public QObject {
    Q_OBJECT
public:
    // The region test of the made-in-country stamp.
    using RegionTest = std::function<bool()>;

    SidebarModel(AppSettings &settings, Readiness &readiness, MainWindowState &state, RegionTest regionTest = {},
                 QObject *parent = nullptr);

    bool isReady() const;
    // tr("ready") or tr("setupRequired").
    QString statusTitle() const;
    // "checkmark.circle.fill" or "exclamationmark.circle.fill".
    QString statusSymbol() const;

    // The signed-in user's display name; none while signed out.
    std::optional<QString> profileName() const { return m_profileName; }
    void setProfileName(const std::optional<QString> &name);
    // "Profile, <name>".
    QString profileAccessibleName() const;
    // Sets the selection to Account.
    void openProfile();

    bool showsRegionStamp() const;
    QString brandAccessibleName() const;

    QColor accent() const;
    AppInterfaceLanguage language() const;
    QString title(AppSection section) const;

    // The first characters of the first two pieces of `name` split at spaces
    // and at signs, upper-cased; empty when there is no piece.
    static QString userInitials(const QString &name);

signals:
    void changed();

private:
    AppSettings &m_settings;
    Readiness &m_readiness;
    MainWindowState &m_state;
    RegionTest m_regionTest;
    std::optional<QString> m_profileName;
};
