#include "Audio/AudioCuePlayer.h"
#include "Audio/SoundEffectCueLibrary.h"
#include "Shell/AppDelegate.h"
#include "Shell/SingleInstance.h"
#include "Shell/UnixSignalWatcher.h"
#include "Platform/DesktopSession.h"
#include "Platform/Portal/DesktopPortals.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDebug>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Quilvo %s\n", QUILVO_VERSION);
            return 0;
        }
    }

    UnixSignalWatcher::holdUntilWatched({SIGTERM, SIGINT});
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quilvo"));
    QApplication::setApplicationVersion(QStringLiteral(QUILVO_VERSION));
    QApplication::setDesktopFileName(DesktopPortals::applicationId);
    // A tray application keeps running with every window closed.
    QApplication::setQuitOnLastWindowClosed(false);

    // One copy per session: a later start hands its activation and its
    // "quilvo:" URLs to the running copy and ends before building anything.
    const QStringList urls = SingleInstance::callbackUrls(QCoreApplication::arguments());
    SingleInstance instance(QDBusConnection::sessionBus());
    switch (instance.claim(urls)) {
    case SingleInstance::Outcome::handedOver:
        return 0;
    case SingleInstance::Outcome::failed:
        qWarning().noquote() << "Quilvo: another copy is running but does not answer; this one ends.";
        return 1;
    case SingleInstance::Outcome::noBus:
        qWarning().noquote() << "Quilvo: no session bus; starting without the single-instance check.";
        break;
    case SingleInstance::Outcome::primary:
        break;
    }

    // The desktop lists our portal requests (the global shortcuts) under this
    // application; said before anything else asks the portal. X11 sessions
    // use no such portal.
    if (desktopSessionKind() == DesktopSessionKind::wayland)
        DesktopPortals::registerApplication(QDBusConnection::sessionBus());

    // The cues play the sounds compiled into the application.
    AudioCuePlayer::installShared(std::make_unique<AudioCuePlayer>(std::make_unique<SoundEffectCueLibrary>()));

    AppDelegate delegate;
    delegate.attachSingleInstance(instance);
    delegate.applicationDidFinishLaunching();
    delegate.openUrls(urls);
    return QApplication::exec();
}
