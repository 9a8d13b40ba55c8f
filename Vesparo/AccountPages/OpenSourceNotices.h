#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One open-source notice of the Legal page.
struct OpenSourceNotice {
    QString title;
    QString copyright;
    // The component's own notice, followed by the full texts of the common
    // licences it refers to.
    QString licenseText;
    // The Debian source package (whose packages the programs link), or the
    // key of a component with a licence file of its own.
    QString key;
};

// The notices of every third-party component the programs link or ship, in
// the page's order, as the build collected them. Read once from the
// compiled-in resource; any thread.
QList<OpenSourceNotice> openSourceNotices();

// Files the build links that it found no notice for (none in a sound build).
QStringList filesWithoutNotice();
