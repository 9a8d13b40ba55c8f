#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class AppSettings;
class PermissionCenter;

// What the Privacy page states and the three permissions it shows, without
// widgets. Its texts are fixed English (with this platform's words); it
// follows the rewrite settings and the permission flags as they change.
//
// Needs the settings and the permission centre for its whole life. Main
// thread only.
class PrivacyPageModel : public QObject {
    Q_OBJECT

public:
    struct Statement {
        QString symbol;
        QString title;
        QString detail;
    };
    struct Permission {
        QString name; // "microphone", "accessibility", "inputMonitoring", "keyboardControl"
        QString title;
        QString detail;
        bool granted = false;
        QString actionTitle;
        std::function<void()> action;
        // The second line: "Allowed", else the detail.
        QString status() const;
    };

    PrivacyPageModel(AppSettings &settings, PermissionCenter &permissions, QObject *parent = nullptr);

    QString title() const;
    QString subtitle() const;
    QList<Statement> statements() const;
    QList<Permission> permissions() const;
    void refreshPermissions();

signals:
    void changed();

private:
    AppSettings &m_settings;
    PermissionCenter &m_permissions;
};
