#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// The maker's web pages and support address, from the build's settings, and
// how the pages open them.
namespace WebPages {

QUrl website();
QUrl contact();
QUrl privacyPolicy();
QUrl termsOfService();
QUrl cookiePolicy();
QUrl releaseNotes();
QString supportAddress();
QUrl supportMail();

// Opens an address with the desktop's handler; false without opening when
// it is neither https nor mailto.
using Opener = std::function<bool(const QUrl &)>;
bool openExternal(const QUrl &url);
// Whether `url` may be handed to the desktop.
bool isOpenable(const QUrl &url);

} // namespace WebPages
