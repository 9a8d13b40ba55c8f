#include "Platform/QtAudioInputSource.h"

#include "Common/DictationError.h"
#include "Platform/AudioDeviceList.h"
#include "Platform/ChildProcesses.h"
#include "Platform/PactlAudioOutput.h"
#include "Platform/SoundEngineThread.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QDebug>
#include <QMediaDevices>
#include <QProcess>
#include <QPromise>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using Promise = std::shared_ptr<QPromise<AudioInputFormat>>;

AudioInputFormat fromQt(const QAudioFormat &format)
{
    AudioSampleFormat sampleFormat = AudioSampleFormat::unknown;
    switch (format.sampleFormat()) {
    case QAudioFormat::UInt8:
        sampleFormat = AudioSampleFormat::uint8;
        break;
    case QAudioFormat::Int16:
        sampleFormat = AudioSampleFormat::int16;
        break;
    case QAudioFormat::Int32:
        sampleFormat = AudioSampleFormat::int32;
        break;
    case QAudioFormat::Float:
        sampleFormat = AudioSampleFormat::float32;
        break;
    default:
        break;
    }
    return {format.sampleRate(), format.channelCount(), sampleFormat};
}

QAudioFormat speechFormat()
{
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

QString describe(QAudio::Error error)
{
    switch (error) {
    case QAudio::NoError:
        break;
    case QAudio::OpenError:
        return QStringLiteral("The audio input could not be opened.");
    case QAudio::IOError:
        return QStringLiteral("Reading from the audio input failed.");
    case QAudio::UnderrunError:
        return QStringLiteral("The audio input ran out of data.");
    case QAudio::FatalError:
        return QStringLiteral("The audio input failed.");
    }
    return QStringLiteral("The audio input stopped.");
}

// Why a stream stopped or did not open. Qt's fatal error means that its
// engine has no connection to the server: it went away, and Qt connects again
// every few seconds.
std::exception_ptr failureOf(QAudio::Error error)
{
    if (error == QAudio::FatalError)
        return std::make_exception_ptr(SoundServerNotAnswering());
    return std::make_exception_ptr(SystemError(describe(error)));
}

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::optional<QtAudioInputSource::ServerInputs> askPactl(ChildProcesses &children)
{
    // Without the tool, or with one that cannot tell (an older pactl without
    // JSON, a server that refuses it), Qt is left to find out; the open limit
    // still holds.
    QtAudioInputSource::ServerInputs inputs;
    if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
        return inputs;
    PactlAudioOutput pactl;
    pactl.setChildren(&children);
    bool timedOut = false;
    inputs.sources = pactl.sourceNames(&timedOut);
    if (timedOut || children.ended())
        return std::nullopt;
    inputs.defaultInput = pactl.defaultInput(&timedOut).value_or(QString()).toUtf8();
    if (timedOut || children.ended())
        return std::nullopt;
    return inputs;
}

// The server's default input as Qt knows it, else Qt's own choice.
QAudioDevice inputNamed(const QByteArray &serverDefault)
{
    if (!serverDefault.isEmpty()) {
        const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
        const auto found = std::find_if(inputs.begin(), inputs.end(),
                                        [&](const QAudioDevice &input) { return input.id() == serverDefault; });
        if (found != inputs.end())
            return *found;
    }
    return QMediaDevices::defaultAudioInput();
}

// What a capture shares with the source that made it: the handlers, which
// run under the lock and never once the capture is closed, the open in
// flight, which the capture thread or the open limit settles, whichever
// comes first, and the programs the capture runs, which the source ends when
// it drops the capture.
struct Link {
    std::mutex mutex;
    bool closed = false;
    AudioInputSource::Handlers handlers;
    Promise opening;
    std::atomic<bool> settled{false};
    // Since when (steady clock, ms) the capture thread opens its stream
    // past the server check, where the sound server may hold it for good; -1
    // while it does not. This alone decides whether a stop waits for the
    // capture: what else it does ends within closeWait (a question of the
    // server is cut short as `children` end), and an open has captured
    // nothing yet.
    std::atomic<qint64> heldSince{-1};
    // Ended once the capture is dropped: the capture is over.
    ChildProcesses children;

    // True for the one caller that may finish `opening`.
    bool settle() { return !settled.exchange(true); }
    void succeed(const AudioInputFormat &format)
    {
        opening->addResult(format);
        opening->finish();
    }
    void fail(std::exception_ptr failure)
    {
        opening->setException(std::move(failure));
        opening->finish();
    }
    void deliver(AudioInputBuffer buffer)
    {
        const std::lock_guard lock(mutex);
        if (!closed && handlers.buffer)
            handlers.buffer(std::move(buffer));
    }
    void interrupt(AudioInputSource::Interruption kind, const QString &detail)
    {
        const std::lock_guard lock(mutex);
        if (!closed && handlers.interrupted)
            handlers.interrupted(kind, detail);
    }
    void close()
    {
        const std::lock_guard lock(mutex);
        closed = true;
        handlers = {};
    }
    // The capture is gone; it delivers nothing more.
    void markEnded()
    {
        {
            const std::lock_guard lock(mutex);
            ended = true;
        }
        endedChanged.notify_all();
    }
    bool waitUntilEnded(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex);
        return endedChanged.wait_for(lock, limit, [this] { return ended; });
    }

private:
    bool ended = false;
    std::condition_variable endedChanged;
};

// The thread the captures open on, one for all sources, until the sound
// server holds one in an open: it is left behind (never ended, as Qt may still
// wait on it), and the next capture gets a new one. Any thread.
class CaptureThreads {
public:
    static QThread *current()
    {
        const std::lock_guard lock(s_mutex);
        if (!s_current) {
            s_current = new QThread;
            s_current->setObjectName(QStringLiteral("quilvo-capture"));
            s_current->start();
        }
        return s_current;
    }
    // `thread` serves no further capture; `link` tells whether it still waits.
    static void leaveBehind(QThread *thread, std::shared_ptr<Link> link)
    {
        const std::lock_guard lock(s_mutex);
        if (s_current == thread)
            s_current = nullptr;
        s_leftBehind->push_back(std::move(link));
    }
    static bool anyWaitingOnServer()
    {
        const std::lock_guard lock(s_mutex);
        return std::any_of(s_leftBehind->begin(), s_leftBehind->end(),
                           [](const std::shared_ptr<Link> &link) { return link->heldSince.load() >= 0; });
    }

private:
    static inline std::mutex s_mutex;
    // Never deleted, as the threads are never ended.
    static inline QThread *s_current = nullptr;
    static inline auto *const s_leftBehind = new std::vector<std::shared_ptr<Link>>;
};

// Marks the stretch of the capture thread that the sound server may hold for
// good. The capture marks it before it asks whether it is over, and the
// dropping side ends the children before it reads the mark: so either the
// dropping side waits for the capture, or the capture learns that it is over.
class ServerCall {
public:
    explicit ServerCall(Link &link) : m_link(link) { m_link.heldSince = steadyMs(); }
    ~ServerCall() { m_link.heldSince = -1; }
    ServerCall(const ServerCall &) = delete;
    ServerCall &operator=(const ServerCall &) = delete;

private:
    Link &m_link;
};

std::mutex g_answeredHookMutex;
std::function<void()> g_answeredHook;

void serverAnswered()
{
    std::function<void()> hook;
    {
        const std::lock_guard lock(g_answeredHookMutex);
        hook = g_answeredHook;
    }
    if (hook)
        hook();
}

} // namespace

// Opens on the capture thread; once its stream is open, moves to the thread
// of Qt's sound engine (see SoundEngineThread), where it runs to its end.
// Every member runs on the thread it lives on. Qt turns the event loop inside
// some of its calls (deleting a source does), so a retire asked for during
// an open waits until the open is over.
class QtAudioInputSource::Capture : public QObject {
public:
    Capture(FormatChoice choice, std::shared_ptr<Link> link, ServerCheck serverCheck, bool watchServer)
        : m_choice(choice), m_link(std::move(link)), m_serverCheck(std::move(serverCheck)), m_watchServer(watchServer)
    {
    }
    ~Capture() override
    {
        close();
        m_link->markEnded();
    }

    void open()
    {
        m_opening = true;
        const QString failure = openDevice();
        if (failure.isNull()) {
            // Nothing here touches this capture from now on.
            QThread *engine = SoundEngineThread::thread();
            if (!m_io->parent())
                m_io->moveToThread(engine);
            moveToThread(engine);
            QMetaObject::invokeMethod(this, [this] { opened(); });
            return;
        }
        close();
        if (m_link->settle())
            m_link->fail(m_failure ? m_failure : std::make_exception_ptr(SystemError(failure)));
        m_opening = false;
        if (m_retired)
            retire();
    }

    // Closes the device after handing over what it holds and deletes this
    // capture.
    void retire()
    {
        m_retired = true;
        if (!m_opening)
            delete this;
    }

private:
    // On the engine's thread, the stream open.
    void opened()
    {
        // Too late: the open limit has failed the start, and the source has
        // gone on without this capture.
        if (!m_link->settle()) {
            close();
        } else if (m_source->state() == QAudio::StoppedState) {
            // Stopped on the way here (the server went away).
            serverLost();
            const std::exception_ptr failure = failureOf(m_source->error());
            close();
            m_link->fail(failure);
        } else {
            m_running = true;
            watchServer();
            m_link->succeed(m_format);
        }
        m_opening = false;
        if (m_retired)
            retire();
    }

    void close()
    {
        // What the device already holds belongs to the take.
        readAvailable();
        m_running = false;
        QAudioSource *source = std::exchange(m_source, nullptr);
        m_io = nullptr;
        m_partial.clear();
        if (QProcess *events = std::exchange(m_serverEvents, nullptr)) {
            events->disconnect(this);
            events->kill();
            events->waitForFinished(1000);
            delete events;
            m_link->children.remove(m_serverEventsPid);
        }
        if (source) {
            source->disconnect(this);
            source->stop();
            delete source;
        }
    }

    // Null when the device delivers; else why not (m_failure may say it better).
    QString openDevice()
    {
        watchDevices();
        const std::optional<ServerInputs> server = m_serverCheck(m_link->children);
        // From here on the sound server may hold this thread: Qt's list of
        // devices waits for its first connection, Qt's open for the stream.
        const ServerCall call(*m_link);
        // Dropped meanwhile: Qt's open is not begun.
        if (m_link->children.ended())
            return dropped();
        if (!server) {
            m_failure = std::make_exception_ptr(SoundServerNotAnswering());
            return QStringLiteral("The sound server is not answering.");
        }
        const QAudioDevice device = inputNamed(server->defaultInput);
        if (device.isNull()) {
            m_failure = std::make_exception_ptr(DictationError::microphoneDenied());
            return QStringLiteral("No audio input device is available.");
        }
        if (server->sources && !server->sources->contains(QString::fromUtf8(device.id()))) {
            // Qt still lists an input of a server that has gone since; a
            // stream of it would fail while Qt waits for it without end.
            m_failure = std::make_exception_ptr(DictationError::microphoneDenied());
            return QStringLiteral("The audio input is gone.");
        }
        QAudioFormat format = speechFormat();
        if (!device.isFormatSupported(format)) {
            if (m_choice == FormatChoice::requireSpeech)
                return QStringLiteral("The audio input does not offer 16 kHz mono 16-bit audio.");
            format = device.preferredFormat();
        }
        const AudioInputFormat delivered = fromQt(format);
        if (!delivered.isValid())
            return QStringLiteral("The audio input's format is not supported.");

        // Qt's engine is made on its own thread before the first stream.
        SoundEngineThread::makeEngine(device);
        if (m_link->children.ended())
            return dropped();
        m_source = new QAudioSource(device, format, this);
        connect(m_source, &QAudioSource::stateChanged, this, [this](QAudio::State state) { stateChanged(state); });
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError) {
            m_failure = failureOf(m_source->error());
            return describe(m_source->error());
        }
        connect(m_io, &QIODevice::readyRead, this, [this] { readAvailable(); });
        m_deviceId = device.id();
        m_format = delivered;
        return {};
    }

    QString dropped()
    {
        m_failure = std::make_exception_ptr(CancellationError());
        return QStringLiteral("The capture was stopped.");
    }

    // Through the shared list rather than a QMediaDevices of this thread's
    // own: Qt 6.4 keeps every QMediaDevices in one list without a lock, and a
    // capture thread left behind may be making or dropping its own while the
    // next one does.
    void watchDevices()
    {
        if (m_watching)
            return;
        m_watching = true;
        connect(&AudioDeviceList::shared(), &AudioDeviceList::changed, this, [this] { inputsChanged(); });
    }

    void readAvailable()
    {
        if (!m_running || !m_io)
            return;
        QByteArray bytes = m_partial + m_io->readAll();
        const int frameBytes = m_format.bytesPerFrame();
        const qsizetype whole = bytes.size() - bytes.size() % frameBytes;
        m_partial = bytes.mid(whole);
        bytes.truncate(whole);
        if (!bytes.isEmpty())
            m_link->deliver({m_format, std::move(bytes)});
    }

    void stateChanged(QAudio::State state)
    {
        if (!m_running || state != QAudio::StoppedState || m_source->error() == QAudio::NoError)
            return;
        m_running = false;
        serverLost();
        m_link->interrupt(Interruption::sourceError, describe(m_source->error()));
    }

    // When Qt stopped the stream as its engine lost the server, the engine
    // connects again once the server is back.
    void serverLost()
    {
        if (m_source->error() != QAudio::FatalError || !m_watchServer)
            return;
        SoundEngineThread::holdEngineUntilServerAnswers([] { return PactlAudioOutput().sourceNames().has_value(); });
    }

    // Qt 6.4 announces no change of the inputs on PulseAudio, so the server's
    // own events are read: a change "on server" may be a new default input.
    void watchServer()
    {
        if (!m_watchServer)
            return;
        m_serverEvents = new QProcess(this);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        m_serverEvents->setProcessEnvironment(environment);
        m_serverEvents->setStandardErrorFile(QProcess::nullDevice());
        // This thread never ends before the program does.
        ChildProcesses::endWithStartingThread(*m_serverEvents);
        connect(m_serverEvents, &QProcess::readyReadStandardOutput, this, [this] {
            bool serverChanged = false;
            while (m_serverEvents->canReadLine())
                serverChanged = m_serverEvents->readLine().contains(" on server") || serverChanged;
            if (serverChanged)
                inputsChanged();
        });
        m_serverEvents->start(QStringLiteral("pactl"), {QStringLiteral("subscribe")});
        // Killed at once when the capture is already being dropped.
        m_serverEventsPid = m_serverEvents->processId();
        m_link->children.add(m_serverEventsPid);
    }

    void inputsChanged()
    {
        if (!m_source || m_link->children.ended())
            return;
        const std::optional<ServerInputs> server = m_serverCheck(m_link->children);
        serverAnswered();
        // A server that does not answer ends the stream by itself; a capture
        // dropped meanwhile hands over what the device holds as it closes.
        if (!server || m_link->children.ended())
            return;
        const QAudioDevice current = inputNamed(server->defaultInput);
        if (current.id() == m_deviceId)
            return;
        m_link->interrupt(Interruption::deviceChanged, current.description());
    }

    const FormatChoice m_choice;
    const std::shared_ptr<Link> m_link;
    const ServerCheck m_serverCheck;
    const bool m_watchServer;
    QProcess *m_serverEvents = nullptr;
    qint64 m_serverEventsPid = 0;
    std::exception_ptr m_failure;
    QAudioSource *m_source = nullptr;
    QIODevice *m_io = nullptr;
    QByteArray m_deviceId;
    AudioInputFormat m_format;
    QByteArray m_partial;
    bool m_running = false;
    bool m_watching = false;
    bool m_opening = false;
    bool m_retired = false;
};

// One capture on the capture thread, made and dropped on the source's thread.
// Dropping it ends the programs the capture runs (a server check under way
// comes back at once) and closes the capture once it has handed over what
// the device holds; that is waited for at most closeWait, and not at all
// while Qt waits on the sound server (then its thread is left behind).
// Afterwards no handler runs.
class QtAudioInputSource::CaptureHandle {
public:
    CaptureHandle(FormatChoice choice, Handlers handlers, const ServerCheck &serverCheck, bool watchServer)
        : m_link(std::make_shared<Link>()), m_thread(CaptureThreads::current())
    {
        m_link->handlers = std::move(handlers);
        m_capture = new Capture(choice, m_link, serverCheck, watchServer);
        m_capture->moveToThread(m_thread);
    }
    ~CaptureHandle()
    {
        Capture *capture = m_capture;
        QMetaObject::invokeMethod(capture, [capture] { capture->retire(); });
        m_link->children.end();
        if (m_link->heldSince.load() < 0 && m_link->waitUntilEnded(closeWait))
            return;
        m_link->close();
        if (m_link->opening && m_link->settle())
            m_link->fail(std::make_exception_ptr(CancellationError()));
        qWarning().noquote() << "Quilvo: a microphone thread did not answer in time; it is left behind.";
        CaptureThreads::leaveBehind(m_thread, m_link);
    }
    CaptureHandle(const CaptureHandle &) = delete;
    CaptureHandle &operator=(const CaptureHandle &) = delete;

    QFuture<AudioInputFormat> open()
    {
        m_link->opening = std::make_shared<QPromise<AudioInputFormat>>();
        m_link->opening->start();
        const QFuture<AudioInputFormat> future = m_link->opening->future();
        Capture *capture = m_capture;
        QMetaObject::invokeMethod(capture, [capture] { capture->open(); });
        return future;
    }

    // Fails the open in flight as unanswered; false when it has settled.
    bool giveUp()
    {
        if (!m_link->settle())
            return false;
        m_link->fail(std::make_exception_ptr(SoundServerNotAnswering()));
        return true;
    }

private:
    std::shared_ptr<Link> m_link;
    QThread *m_thread;
    Capture *m_capture;
};

QtAudioInputSource::QtAudioInputSource(ServerCheck serverCheck) : m_serverCheck(std::move(serverCheck))
{
    if (!m_serverCheck) {
        m_serverCheck = askPactl;
        m_watchServer = !QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty();
    }
}

QtAudioInputSource::~QtAudioInputSource()
{
    retire();
}

bool QtAudioInputSource::isWaitingForSoundServer()
{
    return CaptureThreads::anyWaitingOnServer();
}

void QtAudioInputSource::setServerAnsweredHook(std::function<void()> hook)
{
    const std::lock_guard lock(g_answeredHookMutex);
    g_answeredHook = std::move(hook);
}

QFuture<AudioInputFormat> QtAudioInputSource::start(FormatChoice choice, Handlers handlers)
{
    retire();
    m_choice = choice;
    m_handlers = std::move(handlers);
    return open();
}

QFuture<AudioInputFormat> QtAudioInputSource::restart()
{
    retire();
    return open();
}

void QtAudioInputSource::stop()
{
    retire();
    m_handlers = {};
}

QFuture<AudioInputFormat> QtAudioInputSource::open()
{
    // Qt's first question for the devices holds its thread until the server
    // answers: the device list's, rather than a capture thread.
    AudioDeviceList::shared();
    m_current = std::make_unique<CaptureHandle>(m_choice, m_handlers, m_serverCheck, m_watchServer);
    const QFuture<AudioInputFormat> future = m_current->open();
    const quint64 serial = ++m_serial;
    QTimer::singleShot(openLimit, &m_timers, [this, serial] {
        if (serial != m_serial || !m_current || !m_current->giveUp())
            return;
        qWarning().noquote() << "Quilvo: the sound server did not open the microphone within" << openLimit.count()
                             << "ms.";
        retire();
    });
    return future;
}

void QtAudioInputSource::retire()
{
    m_current.reset();
}
