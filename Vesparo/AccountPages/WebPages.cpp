#include "WebPages.h"

#include "BuildConfiguration.h"
#include "Localization/LocalizedStrings.h"

#include <QDesktopServices>

namespace WebPages {

namespace {

QUrl page(const char *path)
{
    QUrl url = website();
    QString base = url.path();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + QLatin1String(path));
    return url;
}

} // namespace

QUrl website()
{
    return QUrl(QStringLiteral(QUILVO_BUILT_IN_WEBSITE_URL));
}

QUrl contact()
{
    return page("/contact");
}

QUrl privacyPolicy()
{
    return page("/privacy");
}

QUrl termsOfService()
{
    return page("/terms");
}

QUrl cookiePolicy()
{
    return page("/cookies");
}

QUrl releaseNotes()
{
    return page("/release-notes");
}

QString supportAddress()
{
    return LocalizedStrings::supportEmailAddress();
}

QUrl supportMail()
{
    return QUrl(QStringLiteral("mailto:") + supportAddress());
}

bool isOpenable(const QUrl &url)
{
    if (!url.isValid())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return !url.host().isEmpty();
    return url.scheme() == QLatin1String("mailto") && !url.path().isEmpty();
}

bool openExternal(const QUrl &url)
{
    return isOpenable(url) && QDesktopServices::openUrl(url);
}

} // namespace WebPages
