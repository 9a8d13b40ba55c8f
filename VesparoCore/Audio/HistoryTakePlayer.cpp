#include "Audio/HistoryTakePlayer.h"

#include "Audio/AudioSinkTakeQueue.h"
#include "Common/SharedObjectScope.h"

#include <QFileInfo>
#include <QPointer>

HistoryTakePlayer::HistoryTakePlayer(TakeQueuePlayerFactory makeQueue, QObject *parent)
    : QObject(parent), m_makeQueue(std::move(makeQueue))
{
    if (!m_makeQueue) {
        m_makeQueue = [](const QStringList &files) -> std::unique_ptr<TakeQueuePlayer> {
            return std::make_unique<AudioSinkTakeQueue>(files);
        };
    }
}

HistoryTakePlayer::~HistoryTakePlayer()
{
    if (m_player)
        m_player->stop();
}

HistoryTakePlayer &HistoryTakePlayer::shared()
{
    return SharedObjectScope::instance<HistoryTakePlayer>([] { return std::make_unique<HistoryTakePlayer>(); });
}

bool HistoryTakePlayer::isPlaying(const QUuid &id) const
{
    return !m_playingID.isNull() && m_playingID == id;
}

void HistoryTakePlayer::toggle(const QUuid &id, const QStringList &urls)
{
    if (isPlaying(id))
        stop();
    else
        play(id, urls);
}

void HistoryTakePlayer::play(const QUuid &id, const QStringList &urls)
{
    stop();
    QStringList existing;
    for (const QString &url : urls) {
        if (QFileInfo(url).isFile())
            existing.append(url);
    }
    if (existing.isEmpty() || id.isNull())
        return;

    std::unique_ptr<TakeQueuePlayer> queue = m_makeQueue(existing);
    if (!queue)
        return;
    m_player = std::move(queue);
    m_playingID = id;
    const quint64 serial = ++m_queueSerial;
    // The reset runs as its own step on the main thread, and only while the
    // queue that ended is still the one loaded.
    QPointer<HistoryTakePlayer> self(this);
    m_endObserver = connect(m_player.get(), &TakeQueuePlayer::lastItemEnded, this, [self, serial] {
        QMetaObject::invokeMethod(
            self,
            [self, serial] {
                if (self && self->m_player && self->m_queueSerial == serial)
                    self->stop();
            },
            Qt::QueuedConnection);
    });
    emit playingIDChanged();
    m_player->play();
}

void HistoryTakePlayer::stop()
{
    if (m_player) {
        m_player->stop();
        // Dropped later: stop() may run inside one of the queue's own signals.
        m_player.release()->deleteLater();
    }
    if (m_endObserver) {
        disconnect(m_endObserver);
        m_endObserver = {};
    }
    m_playingID = QUuid();
    emit playingIDChanged();
}
