#pragma once

#include "PrivacyPageModel.h"

#include <QWidget>

class AppSettings;
class PermissionCenter;
class QuilvoThemePage;

// The main window's Privacy section: what stays on this computer and what
// may leave it, and the three permissions with a button for each missing
// one. Drawn again when the rewrite settings or a permission change.
//
// Needs the settings (AppSettings) and the permission centre
// (PermissionCenter) for its whole life.
class PrivacyPage : public QWidget {
    Q_OBJECT

public:
    PrivacyPage(AppSettings &settings, PermissionCenter &permissions, QWidget *parent = nullptr);

    PrivacyPageModel &model() { return m_model; }

private:
    void rebuild();

    AppSettings &m_settings;
    PrivacyPageModel m_model;
    QuilvoThemePage *m_page = nullptr;
    bool m_rebuildScheduled = false;
};
