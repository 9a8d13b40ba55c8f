#include "ApplicationMain.h"

#include "AppDelegate.h"
#include "ShutdownWatchdog.h"
#include "SingleInstance.h"
#include "UnixSignalWatcher.h"

#include "Audio/AudioCuePlayer.h"
#include "Audio/AudioSinkTakeQueue.h"
#include "Audio/MediaPlaybackController.h"
#include "Audio/SoundEffectCueLibrary.h"
#include "Common/BackgroundWork.h"
#include "Common/SharedObjectScope.h"
#include "Platform/AudioDeviceList.h"
#include "Platform/DesktopSession.h"
#include "Platform/QtAudioInputSource.h"
#include "Platform/Portal/DesktopPortals.h"
#include "Theme/DesktopColorScheme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDebug>

#include <cstdio>
#include <cstring>
#include <optional>

#include <unistd.h>

namespace {

// The share of the watchdog's grace period the sound server gets to take the
// output back.
constexpr std::chrono::milliseconds mediaFinishLimit{1000};

} // namespace

int ApplicationMain::run(int argc, char **argv, const Hooks &hooks)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Quilvo %s\n", QUILVO_VERSION);
            return 0;
        }
    }

    UnixSignalWatcher::holdUntilWatched({SIGTERM, SIGINT});
    ShutdownWatchdog::Timing timing = ShutdownWatchdog::defaultTiming();
    if (hooks.shutdownGrace)
        timing.grace = *hooks.shutdownGrace;
    ShutdownWatchdog watchdog(timing);
    int status = 0;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Quilvo"));
        QApplication::setApplicationVersion(QStringLiteral(QUILVO_VERSION));
        QApplication::setDesktopFileName(DesktopPortals::applicationId);
        // A tray application keeps running with every window closed.
        QApplication::setQuitOnLastWindowClosed(false);
        // Every shared object goes before the application does.
        SharedObjectScope sharedObjects;
        // Made as the quit begins; its end waits for the background work
        // under way, before the shared objects that work uses go.
        std::optional<BackgroundWork::Quit> backgroundQuit;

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
        // The session bus holds calls to us back until two queued calls of
        // Qt's own have run (the first, posted when the connection was made,
        // posts the second). Run them now: a call that comes while the rest
        // starts up then waits for that work only, not for the first window
        // to be drawn.
        for (int hop = 0; hop < 2; ++hop)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);

        // The desktop lists our portal requests (the global shortcuts) under this
        // application; said before anything else asks the portal, which then
        // waits for the answer. X11 sessions use no such portal.
        if (desktopSessionKind() == DesktopSessionKind::wayland)
            DesktopPortals::registerApplication(QDBusConnection::sessionBus());

        // Asked now, so the desktop's answer is in before the first window is
        // drawn, without waiting for it.
        DesktopColorScheme::shared();

        // The sound server is first asked off the main thread, which then
        // never waits for it (Qt holds every asker until it has answered).
        AudioDeviceList::shared();
        // The cues play the sounds compiled into the application.
        AudioCuePlayer::installShared(std::make_unique<AudioCuePlayer>(std::make_unique<SoundEffectCueLibrary>()));
        MediaPlaybackController &media = MediaPlaybackController::shared();
        watchdog.setLastWork(media.outputRestorer());
        // Any quit, not only a signal, ends within the grace period. Connected
        // before the delegate's shutdown, which it covers. The background
        // jobs not begun yet are dropped then, and those under way end at
        // their next check while the delegate shuts down.
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [&watchdog, &backgroundQuit] {
            watchdog.arm(0);
            if (!backgroundQuit)
                backgroundQuit.emplace();
        });

        {
            AppDelegate delegate;
            delegate.attachSingleInstance(instance);
            delegate.attachShutdownWatchdog(watchdog);
            delegate.applicationDidFinishLaunching();
            delegate.openUrls(urls);
            if (hooks.launched)
                hooks.launched(delegate);
            status = QApplication::exec();
        }
        // The delegate's shutdown asked for the output back; the sound server
        // gets a bounded time to do it, or the watchdog does it instead.
        if (!media.finish(mediaFinishLimit)) {
            qWarning().noquote() << "Quilvo: the sound server did not answer in time; ending now.";
            watchdog.endNow();
        }
    }
    watchdog.shutdownFinished();
    // Qt Multimedia's exit handler waits for its first connection to the
    // sound server, which a stopped server never gives; and it frees the
    // sound library's main loop, which aborts the program while a history
    // playback, cue or microphone thread still waits on the server there.
    if (AudioDeviceList::isWaitingForSoundServer() || AudioSinkTakeQueue::isWaitingForSoundServer()
        || SoundEffectCueLibrary::isWaitingForSoundServer() || QtAudioInputSource::isWaitingForSoundServer()) {
        qWarning().noquote() << "Quilvo: the sound server is not answering; ending without waiting for it.";
        std::fflush(nullptr);
        ::_exit(status);
    }
    return status;
}
