#include "Audio/MediaPlaybackController.h"

#include "Common/SharedObjectScope.h"
#include "Platform/MprisMediaPlayers.h"
#include "Platform/PactlAudioOutput.h"

#include <QDeadlineTimer>
#include <QPromise>
#include <QStringList>
#include <QtDebug>

#include <algorithm>

namespace {

// Time-outs and waits of the steps, in milliseconds.
constexpr int namedPlayingTimeout = 600;
constexpr int namedPauseTimeout = 1000;
constexpr int namedPauseSettle = 100;
constexpr int resumeTimeout = 800;
constexpr int nowPlayingFirstTimeout = 450;
constexpr int nowPlayingCheckTimeout = 350;
constexpr int nowPlayingCommandTimeout = 500;
constexpr int betweenPauses = 80;
constexpr int afterPauses = 120;
constexpr int afterToggle = 200;

// Above this fraction of full volume an unmuted output counts as playing.
constexpr double audibleVolume = 0.02;
// At or below this the output counts as silent already.
constexpr double silentVolume = 0.001;

} // namespace

QString MediaPlaybackController::PausedTarget::logName() const
{
    switch (kind) {
    case TargetKind::music:
        return QStringLiteral("Music");
    case TargetKind::spotify:
        return QStringLiteral("Spotify");
    case TargetKind::nowPlaying:
        break;
    }
    return QStringLiteral("NowPlaying");
}

MediaPlaybackController::MediaPlaybackController(std::unique_ptr<AudioOutputControl> output,
                                                 std::unique_ptr<MediaPlayers> players, Wait wait, LogLine log,
                                                 QObject *parent)
    : QObject(parent), m_output(std::move(output)), m_players(std::move(players)), m_wait(std::move(wait)),
      m_log(std::move(log))
{
    if (!m_wait)
        m_wait = [](int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); };
    if (!m_log)
        m_log = [](const QString &line) { qInfo().noquote() << line; };
    m_workThread.setObjectName(QStringLiteral("com.orvane.quilvo.media-silence"));
    m_workContext = new QObject;
    m_workContext->moveToThread(&m_workThread);
    connect(&m_workThread, &QThread::finished, m_workContext, &QObject::deleteLater);
    m_workThread.start();
}

MediaPlaybackController::~MediaPlaybackController()
{
    finish(std::chrono::milliseconds::max());
}

MediaPlaybackController &MediaPlaybackController::shared()
{
    return SharedObjectScope::instance<MediaPlaybackController>([] {
        return std::make_unique<MediaPlaybackController>(std::make_unique<PactlAudioOutput>(),
                                                         std::make_unique<MprisMediaPlayers>());
    });
}

bool MediaPlaybackController::finish(std::chrono::milliseconds limit)
{
    if (!m_closing.exchange(true))
        quitWhenIdle();
    if (limit == std::chrono::milliseconds::max())
        return m_workThread.wait();
    return m_workThread.wait(QDeadlineTimer(limit));
}

std::function<void()> MediaPlaybackController::outputRestorer() const
{
    return [ledger = m_ledger, output = m_output] {
        for (const OutputSnapshot &snapshot : ledger->takeAll())
            putBack(*output, snapshot);
    };
}

void MediaPlaybackController::OutputLedger::noteChange(const OutputSnapshot &before)
{
    std::lock_guard guard(lock);
    for (const OutputSnapshot &noted : std::as_const(changed)) {
        if (noted.sink == before.sink)
            return; // The oldest state is the one to go back to.
    }
    changed.append(before);
}

void MediaPlaybackController::OutputLedger::noteRestored(const OutputSnapshot &restored)
{
    // Only the state from before every change ends the entry: a stale
    // silence that undoes itself may restore a state that was ours already.
    std::lock_guard guard(lock);
    changed.removeIf([&restored](const OutputSnapshot &noted) { return noted == restored; });
}

QList<MediaPlaybackController::OutputSnapshot> MediaPlaybackController::OutputLedger::takeAll()
{
    std::lock_guard guard(lock);
    return std::exchange(changed, {});
}

QList<MediaPlaybackController::NamedPlayer> MediaPlaybackController::namedPlayers()
{
    return {{TargetKind::music, QString()}, {TargetKind::spotify, QLatin1String(spotifyBusName)}};
}

void MediaPlaybackController::enqueue(std::function<void()> job)
{
    // After finish() the worker's context may be gone; the job (and with it
    // a promise, which then cancels its future) is dropped.
    if (m_closing.load())
        return;
    ++m_pendingJobs;
    QMetaObject::invokeMethod(
        m_workContext,
        [this, job = std::move(job)] {
            job();
            --m_pendingJobs;
        },
        Qt::QueuedConnection);
}

void MediaPlaybackController::quitWhenIdle()
{
    // Runs after everything queued so far, and again after whatever that work queued itself.
    QMetaObject::invokeMethod(
        m_workContext,
        [this] {
            if (m_pendingJobs.load() > 0)
                quitWhenIdle();
            else
                m_workThread.quit();
        },
        Qt::QueuedConnection);
}

QFuture<void> MediaPlaybackController::silenceForDictation()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    quint64 generation;
    {
        std::lock_guard lock(m_stateLock);
        generation = ++m_pauseGeneration;
    }
    enqueue([this, generation, promise] {
        if (m_closing.load() && isStale(generation)) {
            // Nothing was changed yet, so there is nothing to undo.
            QMetaObject::invokeMethod(this, [promise] { promise->finish(); }, Qt::QueuedConnection);
            return;
        }
        const SilenceResult result = performSilence();
        applySilenceResult(result, generation);
        QStringList names;
        for (const PausedTarget &target : result.paused) {
            if (!names.contains(target.logName()))
                names.append(target.logName());
        }
        std::sort(names.begin(), names.end());
        QStringList quoted;
        for (const QString &name : names)
            quoted.append(QLatin1Char('"') + name + QLatin1Char('"'));
        m_log(QStringLiteral("Quilvo: silenced for dictation (outputMuted=%1 media=[%2])")
                  .arg(result.didMuteOutput ? QStringLiteral("true") : QStringLiteral("false"),
                       quoted.join(QStringLiteral(", "))));
        QMetaObject::invokeMethod(this, [promise] { promise->finish(); }, Qt::QueuedConnection);
    });
    return future;
}

void MediaPlaybackController::restoreAfterDictation()
{
    QList<PausedTarget> targets;
    std::optional<OutputSnapshot> snapshot;
    {
        std::lock_guard lock(m_stateLock);
        ++m_pauseGeneration;
        targets.swap(m_pausedTargets);
        snapshot.swap(m_savedOutput);
    }
    enqueue([this, targets, snapshot] {
        if (snapshot)
            restoreOutput(*snapshot);
        resumePlayers(targets);
        m_log(QStringLiteral("Quilvo: restored audio after dictation"));
    });
}

void MediaPlaybackController::cancelPendingPause()
{
    std::lock_guard lock(m_stateLock);
    ++m_pauseGeneration;
}

QFuture<bool> MediaPlaybackController::isMediaPlaying()
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    enqueue([this, promise] {
        const bool playing = performPlayingTest();
        QMetaObject::invokeMethod(
            this,
            [promise, playing] {
                promise->addResult(playing);
                promise->finish();
            },
            Qt::QueuedConnection);
    });
    return future;
}

bool MediaPlaybackController::isStale(quint64 generation)
{
    std::lock_guard lock(m_stateLock);
    return generation != m_pauseGeneration;
}

void MediaPlaybackController::applySilenceResult(const SilenceResult &result, quint64 generation)
{
    {
        std::lock_guard lock(m_stateLock);
        if (generation == m_pauseGeneration) {
            for (const PausedTarget &target : result.paused) {
                if (!m_pausedTargets.contains(target))
                    m_pausedTargets.append(target);
            }
            // The oldest state wins: an earlier silence's snapshot is kept.
            if (!m_savedOutput)
                m_savedOutput = result.snapshot;
            return;
        }
    }
    // Stale: a restore, cancel or newer silence came in between. Undo right
    // here, before any work queued meanwhile, so that work sees the state from
    // before this silence.
    if (result.snapshot)
        restoreOutput(*result.snapshot);
    resumePlayers(result.paused);
}

MediaPlaybackController::SilenceResult MediaPlaybackController::performSilence()
{
    SilenceResult result;
    if (const std::optional<QString> sink = m_output->defaultOutput()) {
        OutputSnapshot snapshot;
        snapshot.sink = *sink;
        snapshot.wasMuted = m_output->isMuted(*sink) == true;
        snapshot.volumes = m_output->channelVolumes(*sink);
        m_ledger->noteChange(snapshot);
        result.didMuteOutput = m_output->setMuted(*sink, true);
        if (!result.didMuteOutput && snapshot.volumes) {
            const std::optional<double> volume = AudioOutputControl::scalarVolume(*snapshot.volumes);
            if (volume && *volume > silentVolume)
                result.didMuteOutput =
                    m_output->setChannelVolumes(*sink, QList<quint32>(snapshot.volumes->size(), 0));
        }
        result.snapshot = snapshot;
    }
    // The output is silent before any player is touched.
    result.paused = detectAndPausePlayers();
    return result;
}

QStringList MediaPlaybackController::nowPlayingCandidates()
{
    QStringList names = m_players->playerNames();
    for (const NamedPlayer &named : namedPlayers()) {
        if (!named.busName.isEmpty())
            names.removeAll(named.busName);
    }
    return names;
}

QList<MediaPlaybackController::PausedTarget> MediaPlaybackController::detectAndPausePlayers()
{
    QList<PausedTarget> paused;
    // While the run ends, a player not reached yet is left alone.
    for (const NamedPlayer &named : namedPlayers()) {
        if (m_closing.load())
            return paused;
        if (named.busName.isEmpty() || !m_players->isRunning(named.busName))
            continue;
        if (m_players->isPlaying(named.busName, namedPlayingTimeout) != true)
            continue;
        m_players->pause(named.busName, namedPauseTimeout);
        m_wait(namedPauseSettle);
        // Recorded only when it is seen to have stopped, so the restore never
        // starts a player that was not playing.
        if (m_players->isPlaying(named.busName, namedPlayingTimeout) != true)
            paused.append({named.kind, named.busName});
    }

    for (const QString &busName : nowPlayingCandidates()) {
        if (m_closing.load())
            return paused;
        if (m_players->isPlaying(busName, nowPlayingFirstTimeout) != true)
            continue;
        m_players->pause(busName, nowPlayingCommandTimeout);
        m_wait(betweenPauses);
        m_players->pause(busName, nowPlayingCommandTimeout);
        m_wait(afterPauses);
        if (m_players->isPlaying(busName, nowPlayingCheckTimeout) == true) {
            m_players->playPause(busName, nowPlayingCommandTimeout);
            m_wait(afterToggle);
            if (m_players->isPlaying(busName, nowPlayingCheckTimeout) == true)
                continue; // It keeps playing: left alone, and not resumed later.
        }
        paused.append({TargetKind::nowPlaying, busName});
    }
    return paused;
}

void MediaPlaybackController::restoreOutput(const OutputSnapshot &snapshot)
{
    putBack(*m_output, snapshot);
    m_ledger->noteRestored(snapshot);
}

void MediaPlaybackController::putBack(AudioOutputControl &output, const OutputSnapshot &snapshot)
{
    // The same sink only, volume before mute; results do not matter.
    if (snapshot.volumes)
        output.setChannelVolumes(snapshot.sink, *snapshot.volumes);
    output.setMuted(snapshot.sink, snapshot.wasMuted);
}

void MediaPlaybackController::resumePlayers(const QList<PausedTarget> &targets)
{
    QList<PausedTarget> ordered = targets;
    std::stable_sort(ordered.begin(), ordered.end(), [](const PausedTarget &a, const PausedTarget &b) {
        return a.kind != b.kind ? a.kind < b.kind : a.busName < b.busName;
    });
    for (const PausedTarget &target : ordered) {
        if (!target.busName.isEmpty())
            m_players->play(target.busName, resumeTimeout);
    }
}

bool MediaPlaybackController::performPlayingTest()
{
    for (const NamedPlayer &named : namedPlayers()) {
        if (!named.busName.isEmpty() && m_players->isRunning(named.busName)
            && m_players->isPlaying(named.busName, namedPlayingTimeout) == true)
            return true;
    }
    for (const QString &busName : nowPlayingCandidates()) {
        if (m_players->isPlaying(busName, nowPlayingFirstTimeout) == true)
            return true;
    }
    const std::optional<QString> sink = m_output->defaultOutput();
    if (!sink || m_output->isMuted(*sink) == true)
        return false;
    const std::optional<QList<quint32>> volumes = m_output->channelVolumes(*sink);
    const std::optional<double> volume = volumes ? AudioOutputControl::scalarVolume(*volumes) : std::nullopt;
    return volume && *volume > audibleVolume;
}
