#include "SingleInstance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace {

const QString applicationInterface = QStringLiteral("org.freedesktop.Application");

// A "quilvo:" URL; it travels on as the text it came as (the account layer
// compares its parts as written).
bool isCallbackUrl(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && url.scheme().compare(QLatin1String("quilvo"), Qt::CaseInsensitive) == 0;
}

} // namespace

// The desktop's application interface, served by the first copy.
class ApplicationBusAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ApplicationBusAdaptor(SingleInstance *instance) : QDBusAbstractAdaptor(instance), m_instance(instance) {}

public slots:
    void Activate(const QVariantMap &)
    {
        emit m_instance->activationRequested();
    }
    void Open(const QStringList &uris, const QVariantMap &)
    {
        emit m_instance->activationRequested();
        QStringList urls;
        for (const QString &uri : uris) {
            if (isCallbackUrl(uri))
                urls << uri;
        }
        if (!urls.isEmpty())
            emit m_instance->urlsReceived(urls);
    }
    void ActivateAction(const QString &, const QVariantList &, const QVariantMap &)
    {
        emit m_instance->activationRequested();
    }

private:
    SingleInstance *m_instance;
};

SingleInstance::SingleInstance(const QDBusConnection &sessionBus, QObject *parent)
    : QObject(parent), m_bus(sessionBus)
{
    new ApplicationBusAdaptor(this);
}

SingleInstance::~SingleInstance()
{
    if (m_registered) {
        m_bus.unregisterObject(objectPath);
        m_bus.unregisterService(serviceName);
    }
}

SingleInstance::Outcome SingleInstance::claim(const QStringList &urls)
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return Outcome::noBus;
    // The object is there before the name, so a copy that finds the name
    // always finds the object too.
    if (!m_registered && !m_bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors))
        return Outcome::failed;
    m_registered = true;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus.interface()->registerService(
            serviceName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
            return Outcome::primary;
        if (handOver(urls))
            return Outcome::handedOver;
    }
    return Outcome::failed;
}

bool SingleInstance::handOver(const QStringList &urls)
{
    QDBusMessage call;
    if (urls.isEmpty()) {
        call = QDBusMessage::createMethodCall(serviceName, objectPath, applicationInterface, QStringLiteral("Activate"));
        call << QVariantMap();
    } else {
        call = QDBusMessage::createMethodCall(serviceName, objectPath, applicationInterface, QStringLiteral("Open"));
        call << urls << QVariantMap();
    }
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

QStringList SingleInstance::callbackUrls(const QStringList &arguments)
{
    QStringList urls;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (isCallbackUrl(arguments.at(i)))
            urls << arguments.at(i);
    }
    return urls;
}

#include "SingleInstance.moc"
