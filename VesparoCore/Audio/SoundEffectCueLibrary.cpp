#include "Audio/SoundEffectCueLibrary.h"

#include "Platform/SoundEngineThread.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

// Cue threads that did not end when their library closed. Never deleted: a
// running QThread must not be destroyed (nor is the list, which keeps them
// reachable to the end).
std::mutex g_leftBehindMutex;
std::vector<QThread *> *const g_leftBehind = new std::vector<QThread *>;

// How long stopped effects rest before they are deleted: Qt 6.4's PulseAudio
// sink leaves a stream operation pending after stop() whose callback would
// reach a deleted sink.
constexpr std::chrono::milliseconds settle{250};

bool isPlainName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            return false;
    }
    return true;
}

} // namespace

// The thread the sound effects live on, with the object that parents them.
class SoundEffectCueLibrary::CueThread {
public:
    CueThread() : m_thread(new QThread), m_home(new QObject)
    {
        m_thread->setObjectName(QStringLiteral("quilvo-cues"));
        m_home->moveToThread(m_thread);
        m_thread->start();
    }
    ~CueThread()
    {
        // Stops every effect, lets them rest (only as long as the last sound
        // ended less than `settle` ago), then deletes them and ends.
        QObject *home = m_home;
        const std::shared_ptr<QElapsedTimer> quiet = m_quiet;
        QMetaObject::invokeMethod(home, [home, quiet] {
            auto rest = std::chrono::milliseconds(0);
            for (QSoundEffect *effect : home->findChildren<QSoundEffect *>()) {
                if (effect->isPlaying()) {
                    effect->stop();
                    rest = settle;
                }
            }
            if (quiet->isValid()) {
                const qint64 rested = std::min<qint64>(quiet->elapsed(), settle.count());
                rest = std::max(rest, settle - std::chrono::milliseconds(rested));
            }
            QTimer::singleShot(rest, [home] {
                delete home;
                QThread::currentThread()->quit();
            });
        });
        // A thread held by a sound server that does not answer is left
        // behind (deleting a running thread would end the program).
        if (m_thread->wait(QDeadlineTimer(closeWait.count() + settle.count()))) {
            delete m_thread;
            return;
        }
        const std::lock_guard lock(g_leftBehindMutex);
        g_leftBehind->push_back(m_thread);
    }
    // Runs `work` on the cue thread, after the requests before it.
    void post(std::function<void()> work) { QMetaObject::invokeMethod(m_home, std::move(work)); }
    QObject *home() const { return m_home; }
    // Since a sound last started or ended; touched on the cue thread only.
    const std::shared_ptr<QElapsedTimer> &quiet() const { return m_quiet; }

private:
    QThread *m_thread;
    QObject *m_home;
    std::shared_ptr<QElapsedTimer> m_quiet = std::make_shared<QElapsedTimer>();
};

namespace {

class SoundEffectCue : public CueSound {
public:
    SoundEffectCue(std::shared_ptr<SoundEffectCueLibrary::CueThread> thread, const QString &resource)
        : m_thread(std::move(thread)), m_state(std::make_shared<State>())
    {
        const std::shared_ptr<State> state = m_state;
        QObject *home = m_thread->home();
        // Loading runs in the background; a play() before it is done starts
        // the sound once it is.
        request([state, home, resource, quiet = m_thread->quiet()] {
            state->effect = new QSoundEffect(home);
            QObject::connect(state->effect, &QSoundEffect::playingChanged, home, [quiet] { quiet->start(); });
            state->effect->setSource(QUrl(QStringLiteral("qrc") + resource));
        });
    }
    SoundEffectCue(const SoundEffectCue &) = delete;
    SoundEffectCue &operator=(const SoundEffectCue &) = delete;
    ~SoundEffectCue() override
    {
        // The effect stays with the thread, which deletes it when it ends.
        const std::shared_ptr<State> state = m_state;
        m_thread->post([state] {
            if (state->effect)
                state->effect->stop();
        });
    }
    void stop() override
    {
        request([state = m_state] {
            if (state->effect)
                state->effect->stop();
        });
    }
    void setVolume(float volume) override
    {
        request([state = m_state, volume] {
            if (state->effect)
                state->effect->setVolume(volume);
        });
    }
    void play() override
    {
        request([state = m_state] {
            if (!state->effect)
                return;
            // Qt's engine belongs on its own thread, not this one.
            SoundEngineThread::makeEngine(QMediaDevices::defaultAudioOutput());
            state->effect->play();
        });
    }

private:
    struct State {
        // Cue thread only.
        QPointer<QSoundEffect> effect;
        std::atomic<int> waiting{0};
    };

    void request(std::function<void()> work)
    {
        if (m_state->waiting.load() >= SoundEffectCueLibrary::requestLimit)
            return;
        ++m_state->waiting;
        m_thread->post([state = m_state, work = std::move(work)] {
            --state->waiting;
            work();
        });
    }

    std::shared_ptr<SoundEffectCueLibrary::CueThread> m_thread;
    std::shared_ptr<State> m_state;
};

} // namespace

SoundEffectCueLibrary::SoundEffectCueLibrary() = default;

SoundEffectCueLibrary::~SoundEffectCueLibrary() = default;

QString SoundEffectCueLibrary::resourcePath(const QString &name)
{
    if (!isPlainName(name))
        return {};
    return QStringLiteral(":/cues/") + name + QStringLiteral(".wav");
}

bool SoundEffectCueLibrary::isWaitingForSoundServer()
{
    const std::lock_guard lock(g_leftBehindMutex);
    return std::any_of(g_leftBehind->begin(), g_leftBehind->end(), [](QThread *thread) { return thread->isRunning(); });
}

std::shared_ptr<CueSound> SoundEffectCueLibrary::soundNamed(const QString &name)
{
    const QString resource = resourcePath(name);
    if (resource.isEmpty() || !QFile::exists(resource))
        return nullptr;
    if (!m_thread)
        m_thread = std::make_shared<CueThread>();
    return std::make_shared<SoundEffectCue>(m_thread, resource);
}
