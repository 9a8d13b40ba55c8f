#include "Platform/Wayland/KWinActiveWindow.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QDir>
#include <QTemporaryFile>

namespace {

const QString kKWinService = QStringLiteral("org.kde.KWin");
const QString kReportInterface = QStringLiteral("com.orvane.quilvo.ActiveWindow");
const QString kReportMethod = QStringLiteral("Activated");
constexpr int kCallTimeoutMs = 5000;

// The script: one report at its start, then one per activation. KWin 5
// names the window a "client", KWin 6 a "window".
QByteArray scriptText(const QString &service)
{
    QByteArray text = R"(
const quilvoActivated = workspace.windowActivated || workspace.clientActivated;
function quilvoReport(window) {
    callDBus("@SERVICE@", "@PATH@", "@INTERFACE@", "@METHOD@",
             window ? String(window.pid) : "", window ? String(window.resourceClass) : "",
             window ? String(window.desktopFileName) : "");
}
quilvoActivated.connect(quilvoReport);
quilvoReport(workspace.activeWindow !== undefined ? workspace.activeWindow : workspace.activeClient);
)";
    text.replace("@SERVICE@", service.toUtf8());
    text.replace("@PATH@", KWinActiveWindow::reportPath().toUtf8());
    text.replace("@INTERFACE@", kReportInterface.toUtf8());
    text.replace("@METHOD@", kReportMethod.toUtf8());
    return text;
}

} // namespace

class KWinActiveWindow::Receiver : public QDBusVirtualObject {
public:
    explicit Receiver(KWinActiveWindow &owner) : m_owner(owner) {}
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        return m_owner.report(message);
    }

private:
    KWinActiveWindow &m_owner;
};

KWinActiveWindow::KWinActiveWindow(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_pluginName(QStringLiteral("quilvo-active-window-%1").arg(QCoreApplication::applicationPid()))
{
}

KWinActiveWindow::~KWinActiveWindow()
{
    unload();
    if (m_receiver)
        m_bus.unregisterObject(reportPath());
}

QString KWinActiveWindow::reportPath()
{
    return QStringLiteral("/com/orvane/quilvo/ActiveWindow");
}

void KWinActiveWindow::start()
{
    if (!m_bus.isConnected() || !m_bus.interface() || m_receiver)
        return;
    m_receiver = std::make_unique<Receiver>(*this);
    if (!m_bus.registerVirtualObject(reportPath(), m_receiver.get())) {
        m_receiver.reset();
        return;
    }
    QDBusMessage owner = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                        QStringLiteral("/org/freedesktop/DBus"),
                                                        QStringLiteral("org.freedesktop.DBus"),
                                                        QStringLiteral("GetNameOwner"));
    owner << kKWinService;
    auto *asked = new QDBusPendingCallWatcher(m_bus.asyncCall(owner, kCallTimeoutMs), this);
    connect(asked, &QDBusPendingCallWatcher::finished, this, [this, asked] {
        asked->deleteLater();
        const QDBusPendingReply<QString> reply = *asked;
        if (!reply.isError() && !reply.value().isEmpty() && m_kwinOwner.isEmpty())
            loadScript(reply.value());
    });
    // A KWin that goes away takes the script with it.
    auto *watcher = new QDBusServiceWatcher(kKWinService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                if (newOwner == m_kwinOwner)
                    return;
                m_live = false;
                m_active.reset();
                m_loaded = false;
                m_kwinOwner.clear();
                if (!newOwner.isEmpty())
                    loadScript(newOwner);
            });
}

void KWinActiveWindow::loadScript(const QString &kwinOwner)
{
    m_kwinOwner = kwinOwner;
    // Private to us, and read by KWin when the script runs.
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    m_script = std::make_unique<QTemporaryFile>(QDir(folder.isEmpty() ? QDir::tempPath() : folder)
                                                    .filePath(QStringLiteral("quilvo-active-window-XXXXXX.js")));
    if (!m_script->open() || m_script->write(scriptText(m_bus.baseService())) < 0 || !m_script->flush()) {
        m_script.reset();
        return;
    }
    QDBusMessage load = QDBusMessage::createMethodCall(kKWinService, QStringLiteral("/Scripting"),
                                                       QStringLiteral("org.kde.kwin.Scripting"),
                                                       QStringLiteral("loadScript"));
    load << m_script->fileName() << m_pluginName;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(load, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<int> reply = *watcher;
        if (reply.isError() || reply.value() < 0)
            return;
        m_loaded = true;
        runScript(reply.value());
    });
}

void KWinActiveWindow::runScript(int id)
{
    // KWin 5 puts a loaded script at /<id>, KWin 6 at /Scripting/Script<id>:
    // one of the two calls finds nothing.
    for (const QString &path : {QStringLiteral("/%1").arg(id), QStringLiteral("/Scripting/Script%1").arg(id)}) {
        const QDBusMessage run =
            QDBusMessage::createMethodCall(kKWinService, path, QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run"));
        m_bus.asyncCall(run, kCallTimeoutMs);
    }
}

void KWinActiveWindow::unload()
{
    if (!m_loaded || !m_bus.isConnected())
        return;
    m_loaded = false;
    QDBusMessage unload = QDBusMessage::createMethodCall(kKWinService, QStringLiteral("/Scripting"),
                                                         QStringLiteral("org.kde.kwin.Scripting"),
                                                         QStringLiteral("unloadScript"));
    unload << m_pluginName;
    // Sent without waiting for the answer.
    unload.setAutoStartService(false);
    m_bus.send(unload);
}

bool KWinActiveWindow::report(const QDBusMessage &message)
{
    if (message.interface() != kReportInterface || message.member() != kReportMethod)
        return false;
    // Anyone else's word on the focus is not taken.
    if (message.service() != m_kwinOwner || m_kwinOwner.isEmpty()) {
        m_bus.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("Only KWin reports here")));
        return true;
    }
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 3)
        return true;
    std::optional<Window> window;
    bool isNumber = false;
    const qint64 pid = arguments.at(0).toString().toLongLong(&isNumber);
    if (isNumber && pid > 0)
        window = Window{pid, arguments.at(1).toString(), arguments.at(2).toString()};
    m_live = true;
    // The file was read when the script started.
    m_script.reset();
    m_active = window;
    emit activated(window);
    if (message.isReplyRequired())
        m_bus.send(message.createReply());
    return true;
}
