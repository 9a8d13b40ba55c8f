#include "SingleInstance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace {

const QString applicationInterface = QStringLiteral("org.freedesktop.Application");

bool isCallbackUrl(const QUrl &url)
{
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
        QList<QUrl> urls;
        for (const QString &uri : uris) {
            const QUrl url(uri, QUrl::StrictMode);
            if (isCallbackUrl(url))
                urls << url;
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

SingleInstance::Outcome SingleInstance::claim(const QList<QUrl> &urls)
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

bool SingleInstance::handOver(const QList<QUrl> &urls)
{
    QDBusMessage call;
    if (urls.isEmpty()) {
        call = QDBusMessage::createMethodCall(serviceName, objectPath, applicationInterface, QStringLiteral("Activate"));
        call << QVariantMap();
    } else {
        QStringList uris;
        for (const QUrl &url : urls)
            uris << url.toString(QUrl::FullyEncoded);
        call = QDBusMessage::createMethodCall(serviceName, objectPath, applicationInterface, QStringLiteral("Open"));
        call << uris << QVariantMap();
    }
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

QList<QUrl> SingleInstance::callbackUrls(const QStringList &arguments)
{
    QList<QUrl> urls;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QUrl url(arguments.at(i), QUrl::StrictMode);
        if (isCallbackUrl(url))
            urls << url;
    }
    return urls;
}

#include "SingleInstance.moc"
