#include "Platform/AudioDeviceList.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMediaDevices>

#include <atomic>

namespace {
std::atomic<bool> g_asked{false};
std::atomic<bool> g_answered{false};
} // namespace

bool AudioDeviceList::isWaitingForSoundServer()
{
    return g_asked.load() && !g_answered.load();
}

AudioDeviceList &AudioDeviceList::shared()
{
    // Never deleted: its thread may be held by a stopped sound server when
    // the program ends, and a running QThread must not be destroyed.
    static AudioDeviceList *list = new AudioDeviceList;
    return *list;
}

AudioDeviceList::AudioDeviceList()
{
    m_thread.setObjectName(QStringLiteral("quilvo-audio-devices"));
    m_home = new QObject;
    m_home->moveToThread(&m_thread);
    m_thread.start();
    g_asked = true;
    QMetaObject::invokeMethod(m_home, [this] {
        QMediaDevices::audioInputs();
        g_answered = true;
        {
            const std::lock_guard lock(m_mutex);
            m_known = true;
        }
        m_answered.notify_all();
        auto *devices = new QMediaDevices(m_home);
        connect(devices, &QMediaDevices::audioInputsChanged, this, &AudioDeviceList::changed, Qt::QueuedConnection);
        QMetaObject::invokeMethod(this, &AudioDeviceList::changed, Qt::QueuedConnection);
    });
    if (QCoreApplication *application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            QMetaObject::invokeMethod(m_home, [home = m_home] {
                delete home;
                QThread::currentThread()->quit();
            });
            // A thread still held by the first question (a stopped sound
            // server) is left behind at once: the shutdown has its own bound.
            if (isKnown())
                m_thread.wait(QDeadlineTimer(250));
        });
    }
}

AudioDeviceList::~AudioDeviceList() = default;

bool AudioDeviceList::isKnown()
{
    std::unique_lock lock(m_mutex);
    if (!m_known && !m_waited) {
        m_waited = true;
        m_answered.wait_for(lock, firstWait, [this] { return m_known; });
    }
    return m_known;
}

std::optional<bool> AudioDeviceList::hasInput()
{
    if (!isKnown())
        return std::nullopt;
    return !QMediaDevices::audioInputs().isEmpty();
}

std::optional<bool> AudioDeviceList::hasDefaultInput()
{
    if (!isKnown())
        return std::nullopt;
    return !QMediaDevices::defaultAudioInput().isNull();
}
