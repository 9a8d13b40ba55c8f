#include "Platform/SoundEngineThread.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

enum class Engine { none, making, made };

// Before Qt's engine tries again, 3 s after it lost the server.
constexpr std::chrono::milliseconds beforeEngineRetry{2000};
constexpr std::chrono::milliseconds askAgain{500};

std::mutex g_mutex;
std::condition_variable g_changed;
Engine g_engine = Engine::none;

// Runs work on the thread. Never deleted, like the thread.
QObject *home()
{
    static QObject *const object = [] {
        auto *object = new QObject;
        object->moveToThread(SoundEngineThread::thread());
        return object;
    }();
    return object;
}

// Qt makes its engine as an open begins, before it looks at the format; a
// format without a rate fails the open right there, before any stream.
void openWithoutStream(const QAudioDevice &device)
{
    if (device.mode() == QAudioDevice::Output) {
        QAudioSink sink(device, QAudioFormat());
        sink.start();
    } else {
        QAudioSource source(device, QAudioFormat());
        source.start();
    }
}

} // namespace

QThread *SoundEngineThread::thread()
{
    // Never ended nor deleted: the engine connects again from it.
    static QThread *const thread = [] {
        auto *thread = new QThread;
        thread->setObjectName(QStringLiteral("quilvo-sound"));
        thread->start();
        return thread;
    }();
    return thread;
}

bool SoundEngineThread::makeEngine(const QAudioDevice &device)
{
    std::unique_lock lock(g_mutex);
    if (g_engine == Engine::none) {
        if (device.isNull())
            return false;
        g_engine = Engine::making;
        QMetaObject::invokeMethod(home(), [device] {
            openWithoutStream(device);
            {
                const std::lock_guard made(g_mutex);
                g_engine = Engine::made;
            }
            g_changed.notify_all();
        });
    }
    g_changed.wait(lock, [] { return g_engine == Engine::made; });
    return true;
}

void SoundEngineThread::holdEngineUntilServerAnswers(std::function<bool()> answers)
{
    // One hold at a time; the thread's own.
    static bool holding = false;
    if (holding)
        return;
    holding = true;
    QTimer::singleShot(beforeEngineRetry, home(), [answers = std::move(answers)] {
        while (!answers())
            std::this_thread::sleep_for(askAgain);
        holding = false;
    });
}
