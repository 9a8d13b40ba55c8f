#include "Audio/AudioCuePlayer.h"
#include "Audio/SoundEffectCueLibrary.h"
#include "Shell/AppDelegate.h"

#include <QApplication>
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

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quilvo"));
    QApplication::setApplicationVersion(QStringLiteral(QUILVO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("quilvo"));
    // A tray application keeps running with every window closed.
    QApplication::setQuitOnLastWindowClosed(false);

    // The cues play the sounds compiled into the application.
    AudioCuePlayer::installShared(std::make_unique<AudioCuePlayer>(std::make_unique<SoundEffectCueLibrary>()));

    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
