// The app as it is built, plus hooks a test switches on in its environment:
//   QUILVO_TEST_STALL_FILE=<path>   the main thread blocks for good once the
//                                   file exists (looked for every 50 ms), as
//                                   in a call that never returns;
//   QUILVO_TEST_STALL_AT_QUIT=1     it blocks for good as the event loop
//                                   quits, once the delegate's shutdown ran;
//   QUILVO_TEST_PLAY_HISTORY=1      the newest history take starts playing
//                                   right after the launch, as its Play
//                                   button does;
//   QUILVO_TEST_SHUTDOWN_GRACE_MS=<ms>  the shutdown watchdog's grace period
//                                   (an instrumented build's is longer than
//                                   the one users get).
#include "Audio/HistoryTakePlayer.h"
#include "Shell/AppDelegate.h"
#include "Shell/ApplicationMain.h"
#include "Shell/StoreServices.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

namespace {

[[noreturn]] void blockForGood()
{
    for (;;)
        QThread::sleep(3600);
}

void playNewestHistoryTake(AppDelegate &delegate)
{
    auto *history = dynamic_cast<HistoryStoreService *>(&delegate.historyStore());
    if (!history || history->store().entries().isEmpty())
        return;
    const QUuid id = history->store().entries().constFirst().id;
    HistoryTakePlayer::shared().play(id, history->store().audioURLs(id));
}

} // namespace

int main(int argc, char **argv)
{
    ApplicationMain::Hooks hooks;
    hooks.launched = [](AppDelegate &delegate) {
        const QString trigger = qEnvironmentVariable("QUILVO_TEST_STALL_FILE");
        if (!trigger.isEmpty()) {
            auto *poll = new QTimer(&delegate);
            QObject::connect(poll, &QTimer::timeout, [trigger] {
                if (QFileInfo::exists(trigger))
                    blockForGood();
            });
            poll->start(50);
        }
        if (qEnvironmentVariableIsSet("QUILVO_TEST_STALL_AT_QUIT"))
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { blockForGood(); });
        if (qEnvironmentVariableIsSet("QUILVO_TEST_PLAY_HISTORY"))
            playNewestHistoryTake(delegate);
    };
    bool isNumber = false;
    const int graceMs = qEnvironmentVariableIntValue("QUILVO_TEST_SHUTDOWN_GRACE_MS", &isNumber);
    if (isNumber)
        hooks.shutdownGrace = std::chrono::milliseconds(graceMs);
    return ApplicationMain::run(argc, argv, hooks);
}
