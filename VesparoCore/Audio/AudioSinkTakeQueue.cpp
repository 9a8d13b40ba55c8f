#include "Audio/AudioSinkTakeQueue.h"

#include "Audio/AudioFileError.h"
#include "Audio/RetiredAudioOutputs.h"
#include "Audio/WAVAudioChunker.h"
#include "Platform/AudioDeviceList.h"
#include "Platform/PrivateFiles.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QThread>

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr qint64 maximumFileBytes = 512LL * 1024 * 1024;

quint32 readU32(const QByteArray &bytes, qint64 at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

quint16 readU16(const QByteArray &bytes, qint64 at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return quint16(p[0] | (p[1] << 8));
}

// Whether the "fmt " chunk describes our recording format.
bool hasOwnFormat(const QByteArray &contents)
{
    qint64 offset = 12;
    while (offset + 8 <= contents.size()) {
        const quint32 size = readU32(contents, offset + 4);
        if (std::memcmp(contents.constData() + offset, "fmt ", 4) == 0) {
            if (size < 16 || offset + 8 + 16 > contents.size())
                return false;
            const qint64 body = offset + 8;
            return readU16(contents, body) == 1 && readU16(contents, body + 2) == 1
                && readU32(contents, body + 4) == quint32(WAVAudioChunker::sampleRate)
                && readU16(contents, body + 14) == 16;
        }
        offset += 8 + qint64(size) + qint64(size % 2);
    }
    return false;
}

// Threads still held by the sound server when their queue was dropped. Never
// deleted: a running QThread must not be destroyed, and one that ends later
// stays finished here.
void leaveBehind(QThread *thread)
{
    static std::mutex mutex;
    static auto *threads = new std::vector<QThread *>;
    const std::lock_guard lock(mutex);
    threads->push_back(thread);
}

} // namespace

// The playback thread of one queue, with the playback living on it. Dropped
// (main thread) once the queue has stopped and its outputs have rested.
class AudioSinkTakeQueue::Thread : public QObject {
public:
    Thread(const QStringList &files, const std::shared_ptr<AudioSinkPlayback::Link> &link,
           const AudioSinkPlayback::ServerCheck &serverAnswers, AudioSinkTakeQueue *queue)
        : m_link(link), m_thread(new QThread), m_playback(new AudioSinkPlayback(files, link, serverAnswers))
    {
        m_thread->setObjectName(QStringLiteral("quilvo-playback"));
        m_playback->moveToThread(m_thread);
        connect(m_thread, &QThread::finished, m_playback, &QObject::deleteLater);
        connect(m_playback, &AudioSinkPlayback::ended, queue, &AudioSinkTakeQueue::end, Qt::QueuedConnection);
        m_thread->start();
        QMetaObject::invokeMethod(m_playback, &AudioSinkPlayback::play);
    }
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;
    ~Thread() override
    {
        QMetaObject::invokeMethod(m_playback, &AudioSinkPlayback::shutDown);
        if (m_link->waitingMs() < 0 && m_thread->wait(QDeadlineTimer(closeWait.count()))) {
            delete m_thread;
            return;
        }
        // Still held by the server: it shuts down by itself once answered.
        leaveBehind(m_thread);
    }

    void stop() { QMetaObject::invokeMethod(m_playback, &AudioSinkPlayback::stop); }

private:
    std::shared_ptr<AudioSinkPlayback::Link> m_link;
    QThread *m_thread;
    AudioSinkPlayback *m_playback;
};

AudioSinkTakeQueue::AudioSinkTakeQueue(const QStringList &files, QObject *parent,
                                       AudioSinkPlayback::ServerCheck serverAnswers)
    : TakeQueuePlayer(parent), m_files(files), m_serverAnswers(std::move(serverAnswers))
{
    m_watch.setInterval(100);
    connect(&m_watch, &QTimer::timeout, this, &AudioSinkTakeQueue::watchServer);
}

AudioSinkTakeQueue::~AudioSinkTakeQueue()
{
    stop();
}

std::optional<QByteArray> AudioSinkTakeQueue::readSamples(const QString &file)
{
    QByteArray contents;
    if (PrivateFiles::readAll(file, contents, maximumFileBytes) != 0)
        return std::nullopt;
    try {
        const WAVAudioChunker::PCMPayload payload = WAVAudioChunker::pcmPayloadBounds(contents);
        if (!hasOwnFormat(contents))
            return std::nullopt;
        // Whole samples only.
        return contents.mid(payload.offset, payload.byteCount & ~qint64(1));
    } catch (const AudioFileError &) {
        return std::nullopt;
    }
}

bool AudioSinkTakeQueue::isWaitingForSoundServer()
{
    return AudioSinkPlayback::callsWaitingOnServer() > 0;
}

void AudioSinkTakeQueue::play()
{
    if (m_played)
        return;
    m_played = true;
    m_running = true;
    // Qt's first question for the devices holds its thread until the server
    // answers: the device list's, which lasts, rather than a playback thread.
    AudioDeviceList::shared();
    m_thread = new Thread(m_files, m_link, m_serverAnswers, this);
    m_watch.start();
}

void AudioSinkTakeQueue::stop()
{
    m_running = false;
    m_watch.stop();
    m_link->stopped = true;
    if (Thread *thread = std::exchange(m_thread, nullptr)) {
        thread->stop();
        // Its outputs rest a while before the thread takes them down and ends.
        RetiredAudioOutputs::shared().retire(thread);
    }
}

void AudioSinkTakeQueue::watchServer()
{
    if (m_link->waitingMs() < answerLimit.count())
        return;
    qWarning().noquote() << "Quilvo: the sound server did not answer within" << answerLimit.count()
                         << "ms; the take stops playing.";
    end();
}

void AudioSinkTakeQueue::end()
{
    if (!m_running)
        return;
    m_running = false;
    m_watch.stop();
    // A server that answers later plays nothing of it.
    m_link->stopped = true;
    emit lastItemEnded();
}
