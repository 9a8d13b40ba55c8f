// The desktop portal's global shortcuts, remote desktop (keyboard) and host
// registry on the bus given on the command line. It owns
// org.freedesktop.portal.Desktop, answers every request at once (no dialog
// is ever shown) and reports what it was asked on standard output, one line
// per event:
//   registered <app id>
//   bind <id>=<preferred trigger>;...     (the shortcuts a session asked for)
//   bound <id>,... | declined             (the answer it gave)
//   closed <session path>                 (a session the client closed)
//   select types=<u> persist=<u> token=<token or ->
//   dialog                                (asked without a token it knows)
//   granted token=<new token> | refused
//   key <linux code> <0|1>
// Options: --address <bus>; --no-shortcuts / --no-remote (the interface is
// missing); --decline-shortcuts / --decline-remote; --bind <id,...> (binds
// only those); --token <t> (a restore token it accepts without a dialog);
// --xtest (also presses the keys on $DISPLAY through XTest).
// Commands on standard input, each answered with "ok" once done:
//   activate <id> / deactivate <id>   the signal for the session that bound it
//   close-shortcuts                   the portal ends the shortcuts session
//   vanish / return                   gives up / takes back its bus name
// It prints "ready" once its name is on the bus and runs until its input
// closes.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <unistd.h>

namespace {

struct ShortcutEntry {
    QString id;
    QVariantMap properties;
};

QDBusArgument &operator<<(QDBusArgument &argument, const ShortcutEntry &entry)
{
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ShortcutEntry &entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(ShortcutEntry)

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString root = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString remoteInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

struct Options {
    bool shortcuts = true;
    bool remote = true;
    bool declineShortcuts = false;
    bool declineRemote = false;
    std::optional<QStringList> bindOnly;
    QString knownToken;
    Display *xtest = nullptr;
};

class FakePortal : public QDBusVirtualObject {
public:
    FakePortal(QDBusConnection bus, Options options) : m_bus(std::move(bus)), m_options(std::move(options)) {}

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        const QString interface = message.interface();
        const QString member = message.member();
        const QVariantList arguments = message.arguments();
        if (interface == QLatin1String("org.freedesktop.host.portal.Registry") && member == QLatin1String("Register")) {
            say(QStringLiteral("registered ") + arguments.value(0).toString());
            reply(message, {});
        } else if (interface == QLatin1String("org.freedesktop.portal.Session") && member == QLatin1String("Close")) {
            say(QStringLiteral("closed ") + message.path());
            m_bound.remove(message.path());
            reply(message, {});
        } else if (interface == shortcutsInterface && m_options.shortcuts) {
            handleShortcuts(message, member, arguments);
        } else if (interface == remoteInterface && m_options.remote) {
            handleRemote(message, member, arguments);
        } else {
            m_bus.send(message.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("not offered")));
        }
        return true;
    }

    // The signal for the session that bound `id` most recently.
    void signal(const QString &name, const QString &id)
    {
        for (auto it = m_bound.cbegin(); it != m_bound.cend(); ++it) {
            if (!it.value().contains(id))
                continue;
            QDBusMessage signal = QDBusMessage::createSignal(root, shortcutsInterface, name);
            signal << QVariant::fromValue(QDBusObjectPath(it.key())) << id << qulonglong(++m_time) << QVariantMap();
            m_bus.send(signal);
        }
    }

    void closeShortcutSessions()
    {
        const QStringList sessions = m_bound.keys();
        for (const QString &session : sessions) {
            QDBusMessage closed =
                QDBusMessage::createSignal(session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"));
            closed << QVariantMap();
            m_bus.send(closed);
        }
        m_bound.clear();
    }

    void forgetSessions() { m_bound.clear(); }

private:
    QString sender(const QDBusMessage &message) const
    {
        QString name = message.service();
        name.remove(0, 1);
        return name.replace(QLatin1Char('.'), QLatin1Char('_'));
    }

    QString path(const QDBusMessage &message, const char *kind, const QVariantMap &options, const char *tokenKey) const
    {
        return root + QLatin1Char('/') + QLatin1String(kind) + QLatin1Char('/') + sender(message) + QLatin1Char('/')
            + options.value(QLatin1String(tokenKey)).toString();
    }

    void reply(const QDBusMessage &message, const QVariantList &values)
    {
        QDBusMessage answer = message.createReply();
        answer.setArguments(values);
        m_bus.send(answer);
    }

    // Replies with the request's handle, then answers it a moment later.
    void respond(const QDBusMessage &message, const QVariantMap &options, uint code, const QVariantMap &results)
    {
        const QString request = path(message, "request", options, "handle_token");
        reply(message, {QVariant::fromValue(QDBusObjectPath(request))});
        QTimer::singleShot(5, [this, request, code, results] {
            QDBusMessage response =
                QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            response << code << results;
            m_bus.send(response);
        });
    }

    void handleShortcuts(const QDBusMessage &message, const QString &member, const QVariantList &arguments)
    {
        if (member == QLatin1String("CreateSession")) {
            const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(0));
            // Sent as a string, as the real portal does.
            respond(message, options, 0,
                    {{QStringLiteral("session_handle"), path(message, "session", options, "session_handle_token")}});
        } else if (member == QLatin1String("BindShortcuts")) {
            const QString session = arguments.value(0).value<QDBusObjectPath>().path();
            const QList<ShortcutEntry> asked = qdbus_cast<QList<ShortcutEntry>>(arguments.value(1));
            const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(3));
            QStringList described;
            QList<ShortcutEntry> bound;
            for (const ShortcutEntry &entry : asked) {
                described.append(entry.id + QLatin1Char('=')
                                 + entry.properties.value(QStringLiteral("preferred_trigger")).toString());
                if (!m_options.declineShortcuts && (!m_options.bindOnly || m_options.bindOnly->contains(entry.id)))
                    bound.append({entry.id, {{QStringLiteral("description"), entry.properties.value(QStringLiteral("description"))},
                                             {QStringLiteral("trigger_description"), QStringLiteral("a key")}}});
            }
            say(QStringLiteral("bind ") + described.join(QLatin1Char(';')));
            if (m_options.declineShortcuts) {
                say(QStringLiteral("declined"));
                respond(message, options, 1, {});
                return;
            }
            QStringList ids;
            for (const ShortcutEntry &entry : bound)
                ids.append(entry.id);
            m_bound.insert(session, ids);
            say(QStringLiteral("bound ") + ids.join(QLatin1Char(',')));
            respond(message, options, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}});
        } else {
            m_bus.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not offered")));
        }
    }

    void handleRemote(const QDBusMessage &message, const QString &member, const QVariantList &arguments)
    {
        if (member == QLatin1String("CreateSession")) {
            const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(0));
            respond(message, options, 0,
                    {{QStringLiteral("session_handle"),
                      QVariant::fromValue(QDBusObjectPath(path(message, "session", options, "session_handle_token")))}});
        } else if (member == QLatin1String("SelectDevices")) {
            const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(1));
            m_offeredToken = options.value(QStringLiteral("restore_token")).toString();
            say(QStringLiteral("select types=%1 persist=%2 token=%3")
                    .arg(options.value(QStringLiteral("types")).toUInt())
                    .arg(options.value(QStringLiteral("persist_mode")).toUInt())
                    .arg(m_offeredToken.isEmpty() ? QStringLiteral("-") : m_offeredToken));
            respond(message, options, 0, {});
        } else if (member == QLatin1String("Start")) {
            const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(2));
            const bool restored = !m_options.knownToken.isEmpty() && m_offeredToken == m_options.knownToken;
            if (!restored)
                say(QStringLiteral("dialog"));
            if (!restored && m_options.declineRemote) {
                say(QStringLiteral("refused"));
                respond(message, options, 1, {});
                return;
            }
            // Tokens are single use: each start hands out the next one.
            m_options.knownToken = QStringLiteral("token-%1").arg(++m_tokens);
            say(QStringLiteral("granted token=") + m_options.knownToken);
            respond(message, options, 0,
                    {{QStringLiteral("devices"), 1u}, {QStringLiteral("restore_token"), m_options.knownToken}});
        } else if (member == QLatin1String("NotifyKeyboardKeycode")) {
            const int code = arguments.value(2).toInt();
            const uint state = arguments.value(3).toUInt();
            say(QStringLiteral("key %1 %2").arg(code).arg(state));
            if (m_options.xtest) {
                XTestFakeKeyEvent(m_options.xtest, unsigned(code + 8), state ? True : False, 0);
                XFlush(m_options.xtest);
            }
            reply(message, {});
        } else {
            m_bus.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not offered")));
        }
    }

    QDBusConnection m_bus;
    Options m_options;
    QMap<QString, QStringList> m_bound;
    QString m_offeredToken;
    int m_tokens = 0;
    qulonglong m_time = 0;
};

// Answers as the portal on the bus until standard input closes.
int serve(QCoreApplication &app, QDBusConnection &bus, const Options &options)
{
    if (!bus.isConnected()) {
        std::fprintf(stderr, "cannot connect to the bus\n");
        return 1;
    }
    FakePortal portal(bus, options);
    if (!bus.registerVirtualObject(root, &portal, QDBusConnection::SubPath) || !bus.registerService(service)) {
        std::fprintf(stderr, "cannot take the portal's name\n");
        return 1;
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[256];
        if (!std::fgets(line, sizeof line, stdin)) {
            app.quit();
            return;
        }
        const QList<QByteArray> words = QByteArray(line).trimmed().split(' ');
        const QByteArray command = words.value(0);
        if (command == "activate" || command == "deactivate")
            portal.signal(command == "activate" ? QStringLiteral("Activated") : QStringLiteral("Deactivated"),
                          QString::fromUtf8(words.value(1)));
        else if (command == "close-shortcuts")
            portal.closeShortcutSessions();
        else if (command == "vanish") {
            // A portal that ends takes its sessions with it.
            portal.forgetSessions();
            bus.unregisterService(service);
        } else if (command == "return")
            bus.registerService(service);
        // Sent after everything above, so the client has it all by then.
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        say(QStringLiteral("ok"));
    });
    say(QStringLiteral("ready"));
    const int status = app.exec();
    bus.unregisterService(service);
    bus.unregisterObject(root, QDBusConnection::UnregisterTree);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<ShortcutEntry>();
    qDBusRegisterMetaType<QList<ShortcutEntry>>();
    QCommandLineParser parser;
    const QCommandLineOption address(QStringLiteral("address"), QStringLiteral("bus address"), QStringLiteral("address"));
    const QCommandLineOption noShortcuts(QStringLiteral("no-shortcuts"), QStringLiteral("no global shortcuts"));
    const QCommandLineOption noRemote(QStringLiteral("no-remote"), QStringLiteral("no remote desktop"));
    const QCommandLineOption declineShortcuts(QStringLiteral("decline-shortcuts"), QStringLiteral("bind nothing"));
    const QCommandLineOption declineRemote(QStringLiteral("decline-remote"), QStringLiteral("refuse the keyboard"));
    const QCommandLineOption bind(QStringLiteral("bind"), QStringLiteral("bind only these ids"), QStringLiteral("ids"));
    const QCommandLineOption token(QStringLiteral("token"), QStringLiteral("a restore token it knows"), QStringLiteral("t"));
    const QCommandLineOption xtest(QStringLiteral("xtest"), QStringLiteral("press the keys on $DISPLAY"));
    parser.addOptions({address, noShortcuts, noRemote, declineShortcuts, declineRemote, bind, token, xtest});
    parser.process(app);

    Options options;
    options.shortcuts = !parser.isSet(noShortcuts);
    options.remote = !parser.isSet(noRemote);
    options.declineShortcuts = parser.isSet(declineShortcuts);
    options.declineRemote = parser.isSet(declineRemote);
    if (parser.isSet(bind))
        options.bindOnly = parser.value(bind).split(QLatin1Char(','), Qt::SkipEmptyParts);
    options.knownToken = parser.value(token);
    if (parser.isSet(xtest)) {
        options.xtest = XOpenDisplay(nullptr);
        if (!options.xtest) {
            std::fprintf(stderr, "cannot open the display\n");
            return 1;
        }
    }

    const QString connectionName = QStringLiteral("fake-desktop-portal");
    const int status = [&] {
        QDBusConnection bus = QDBusConnection::connectToBus(parser.value(address), connectionName);
        return serve(app, bus, options);
    }();
    // Closed before the program ends: a connection left to the exit handlers
    // can still hold messages of the bus library's own then.
    QDBusConnection::disconnectFromBus(connectionName);
    if (options.xtest)
        XCloseDisplay(options.xtest);
    return status;
}
