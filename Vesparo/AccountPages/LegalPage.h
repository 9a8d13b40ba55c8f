#pragma once

#include "OpenSourceNotices.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class AppSettings;
class QuilvoThemePage;

// The Legal page's links: a title key of the interface texts and the page.
struct LegalLink {
    QString titleKey;
    QUrl url;
};
QList<LegalLink> legalLinks();

// The main window's "About & Legal" section: the product and its version,
// the origin stamp where the desktop is set up for Canada, the maker's
// contact and legal pages, and the open-source notices (each collapsed until
// opened). Built again when the interface language changes.
//
// Needs the settings (AppSettings) for its whole life.
class LegalPage : public QWidget {
    Q_OBJECT

public:
    using RegionTest = std::function<bool()>;
    using Opener = std::function<bool(const QUrl &)>;

    // `version`: the installed version (none: this program's, "0.0.0" when
    // it has none); `regionTest` and `open` replace the session's (tests).
    explicit LegalPage(AppSettings &settings, QWidget *parent = nullptr, QString version = {},
                       RegionTest regionTest = {}, Opener open = {});

    static QString versionBadgeText(const QString &version);

private:
    void rebuild();

    AppSettings &m_settings;
    QString m_version;
    RegionTest m_regionTest;
    Opener m_open;
    QuilvoThemePage *m_page = nullptr;
};
