#include "Platform/QtAudioInputSource.h"

#include "Common/DictationError.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>
#include <QPromise>

#include <memory>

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

Promise newPromise()
{
    auto promise = std::make_shared<QPromise<AudioInputFormat>>();
    promise->start();
    return promise;
}

void fail(const Promise &promise, const QString &reason)
{
    promise->setException(std::make_exception_ptr(SystemError(reason)));
    promise->finish();
}

} // namespace

// Lives on the capture thread; every member runs there.
class QtAudioInputSource::Capture : public QObject {
public:
    // The device goes before the members its signals would reach.
    ~Capture() override
    {
        forget();
        delete m_devices;
    }

    void open(FormatChoice choice, Handlers handlers, const Promise &promise)
    {
        m_choice = choice;
        m_handlers = std::move(handlers);
        reopen(promise);
    }

    void reopen(const Promise &promise)
    {
        close();
        watchDevices();
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return fail(promise, QStringLiteral("No audio input device is available."));
        QAudioFormat format = speechFormat();
        if (!device.isFormatSupported(format)) {
            if (m_choice == FormatChoice::requireSpeech)
                return fail(promise, QStringLiteral("The audio input does not offer 16 kHz mono 16-bit audio."));
            format = device.preferredFormat();
        }
        const AudioInputFormat delivered = fromQt(format);
        if (!delivered.isValid())
            return fail(promise, QStringLiteral("The audio input's format is not supported."));

        m_source = new QAudioSource(device, format, this);
        connect(m_source, &QAudioSource::stateChanged, this, [this](QAudio::State state) { stateChanged(state); });
        m_io = m_source->start();
        if (!m_io || m_source->error() != QAudio::NoError) {
            const QString reason = describe(m_source->error());
            close();
            return fail(promise, reason);
        }
        connect(m_io, &QIODevice::readyRead, this, [this] { readAvailable(); });
        m_deviceId = device.id();
        m_format = delivered;
        m_running = true;
        promise->addResult(delivered);
        promise->finish();
    }

    void close()
    {
        // What the device already holds belongs to the take.
        readAvailable();
        m_running = false;
        if (m_source) {
            m_source->disconnect(this);
            m_source->stop();
            delete m_source;
        }
        m_source = nullptr;
        m_io = nullptr;
        m_partial.clear();
    }

    void forget()
    {
        close();
        m_handlers = {};
    }

private:
    void watchDevices()
    {
        if (m_devices)
            return;
        m_devices = new QMediaDevices(this);
        connect(m_devices, &QMediaDevices::audioInputsChanged, this, [this] { inputsChanged(); });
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
        if (!bytes.isEmpty() && m_handlers.buffer)
            m_handlers.buffer({m_format, std::move(bytes)});
    }

    void stateChanged(QAudio::State state)
    {
        if (!m_running || state != QAudio::StoppedState || m_source->error() == QAudio::NoError)
            return;
        m_running = false;
        if (m_handlers.interrupted)
            m_handlers.interrupted(Interruption::sourceError, describe(m_source->error()));
    }

    void inputsChanged()
    {
        if (!m_source)
            return;
        const QAudioDevice current = QMediaDevices::defaultAudioInput();
        if (current.id() == m_deviceId)
            return;
        if (m_handlers.interrupted)
            m_handlers.interrupted(Interruption::deviceChanged, current.description());
    }

    FormatChoice m_choice = FormatChoice::preferSpeech;
    Handlers m_handlers;
    QMediaDevices *m_devices = nullptr;
    QAudioSource *m_source = nullptr;
    QIODevice *m_io = nullptr;
    QByteArray m_deviceId;
    AudioInputFormat m_format;
    QByteArray m_partial;
    bool m_running = false;
};

QtAudioInputSource::QtAudioInputSource()
{
    m_thread.setObjectName(QStringLiteral("quilvo-capture"));
    m_capture = new Capture;
    m_capture->moveToThread(&m_thread);
    m_thread.start();
}

QtAudioInputSource::~QtAudioInputSource()
{
    // The capture's children (the device, the device watch) belong to the
    // capture thread and are deleted there.
    Capture *capture = m_capture;
    QMetaObject::invokeMethod(capture, [capture] { delete capture; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QFuture<AudioInputFormat> QtAudioInputSource::start(FormatChoice choice, Handlers handlers)
{
    const Promise promise = newPromise();
    Capture *capture = m_capture;
    QMetaObject::invokeMethod(capture, [capture, choice, handlers = std::move(handlers), promise]() mutable {
        capture->open(choice, std::move(handlers), promise);
    });
    return promise->future();
}

QFuture<AudioInputFormat> QtAudioInputSource::restart()
{
    const Promise promise = newPromise();
    Capture *capture = m_capture;
    QMetaObject::invokeMethod(capture, [capture, promise] { capture->reopen(promise); });
    return promise->future();
}

void QtAudioInputSource::stop()
{
    Capture *capture = m_capture;
    QMetaObject::invokeMethod(capture, [capture] { capture->forget(); }, Qt::BlockingQueuedConnection);
}

