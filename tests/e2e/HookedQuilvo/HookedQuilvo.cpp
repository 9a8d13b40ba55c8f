// The app as it is built, plus hooks a test switches on in its environment:
//   QUILVO_TEST_STALL_FILE=<path>   the main thread blocks for good once the
//                                   file exists (looked for every 50 ms), as
//                                   in a call that never returns;
//   QUILVO_TEST_STALL_AT_QUIT=1     it blocks for good as the event loop
//                                   quits, once the delegate's shutdown ran;
//   QUILVO_TEST_PLAY_HISTORY=1      the newest history take starts playing
//                                   right after the launch, as its Play
//                                   button does;
//   QUILVO_TEST_MICROPHONE_FILE=<path>  once the file exists (looked for
//                                   every 50 ms), a microphone opens past the
//                                   check that the sound server answers, as
//                                   when the server stops between that check
//                                   and the stream;
//   QUILVO_TEST_SIGTERM_AFTER_MS=<ms>  the app sends itself SIGTERM that
//                                   long after the launch sequence, as a
//                                   logout right after the start does, and
//                                   says when on the monotonic clock;
//   QUILVO_TEST_SHUTDOWN_GRACE_MS=<ms>  the shutdown watchdog's grace period
//                                   (an instrumented build's is longer than
//                                   the one users get).
#include "Audio/HistoryTakePlayer.h"
#include "Platform/QtAudioInputSource.h"
#include "Platform/TakeTiming.h"
#include "Shell/AppDelegate.h"
#include "Shell/ApplicationMain.h"
#include "Shell/StoreServices.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>

#include <unistd.h>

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

// A microphone open for as long as the delegate lives.
class UncheckedMicrophone : public QObject {
public:
    explicit UncheckedMicrophone(QObject *parent)
        : QObject(parent)
        , m_source([](ChildProcesses &) { return std::optional(QtAudioInputSource::ServerInputs()); })
    {
        m_source.start(AudioInputSource::FormatChoice::preferSpeech, {});
    }

private:
    QtAudioInputSource m_source;
};

// Runs `work` once the file `trigger` exists.
void whenFileExists(AppDelegate &delegate, const QString &trigger, std::function<void()> work)
{
    auto *poll = new QTimer(&delegate);
    QObject::connect(poll, &QTimer::timeout, [poll, trigger, work = std::move(work)] {
        if (!QFileInfo::exists(trigger))
            return;
        poll->stop();
        work();
    });
    poll->start(50);
}

} // namespace

int main(int argc, char **argv)
{
    ApplicationMain::Hooks hooks;
    hooks.launched = [](AppDelegate &delegate) {
        const QString trigger = qEnvironmentVariable("QUILVO_TEST_STALL_FILE");
        if (!trigger.isEmpty())
            whenFileExists(delegate, trigger, [] { blockForGood(); });
        const QString microphone = qEnvironmentVariable("QUILVO_TEST_MICROPHONE_FILE");
        if (!microphone.isEmpty())
            whenFileExists(delegate, microphone, [&delegate] { new UncheckedMicrophone(&delegate); });
        if (qEnvironmentVariableIsSet("QUILVO_TEST_STALL_AT_QUIT"))
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { blockForGood(); });
        if (qEnvironmentVariableIsSet("QUILVO_TEST_PLAY_HISTORY"))
            playNewestHistoryTake(delegate);
        bool isNumber = false;
        const int sigtermMs = qEnvironmentVariableIntValue("QUILVO_TEST_SIGTERM_AFTER_MS", &isNumber);
        if (isNumber) {
            QTimer::singleShot(sigtermMs, &delegate, [] {
                std::fprintf(stderr, "quilvo-test-hooked-app: SIGTERM at %.1f\n", TakeTiming::nowMs());
                ::kill(::getpid(), SIGTERM);
            });
        }
    };
    bool isNumber = false;
    const int graceMs = qEnvironmentVariableIntValue("QUILVO_TEST_SHUTDOWN_GRACE_MS", &isNumber);
    if (isNumber)
        hooks.shutdownGrace = std::chrono::milliseconds(graceMs);
    return ApplicationMain::run(argc, argv, hooks);
}
