// The desktop portal's global shortcuts, remote desktop (keyboard) and host
// registry on the bus given on the command line. It owns
// org.freedesktop.portal.Desktop and holds its clients to the rules a real
// portal holds them to: option types, the application id registered before
// anything else (and required for global shortcuts), one BindShortcuts per
// session, SelectDevices before Start, keys only into a started session that
// was given the keyboard, persistence only from version 2 of the remote
// desktop. A call that breaks a rule gets the error a real portal gives and
// a "rejected" line. It reports on standard output, one line per event:
//   registered <app id> | register-refused <why>
//   session <shortcuts|remote> <session token>
//   bind <id>=<preferred trigger>;...     (the shortcuts a session asked for)
//   bound <id>,... | declined | failed    (the answer it gave)
//   settings-opened                       (a draft desktop's BindShortcuts)
//   closed <session path>                 (a session the client closed)
//   gone <session path>                   (closed as its client left the bus)
//   configure <session path>              (ConfigureShortcuts, version 2)
//   request-closed <method>               (a request the client withdrew)
//   held <method>                         (a dialog waiting for "answer")
//   select types=<u> persist=<u or -> token=<token or ->
//   dialog                                (asked without a token it knows)
//   granted token=<new token or -> | refused | failed
//   key <linux code> <0|1> / keysym <hex> <0|1>   (a key carried out; with
//                                         --key-times " at=<ms>" follows,
//                                         on the monotonic clock)
//   key-refused <n>                       (the nth key call, --fail-key)
//   key-held <n>                          (the nth key call, --hold-key)
//   crashed                               (ended at a key, --exit-on-key)
//   rejected <what>: <why>
// Keys are answered a moment late (--key-delay <ms>, default 2). A real
// portal handles each call on a thread of its own, so calls in flight
// together may reach the desktop in any order: a press sent while a key of
// the same client is unanswered, or a release sent while one of its
// presses is, is rejected (releases together are fine).
// Options: --address <bus>; --no-shortcuts / --no-remote (the interface is
// missing); --no-registry (a portal older than the registry: no id needed);
// --no-desktop-file (the registry refuses the id); --decline-shortcuts /
// --decline-remote (the user cancels: response 1); --fail <method> (the
// request ends with response 2); --hold <method> (its dialog waits for the
// "answer" command); --bind <id,...> (binds only those); --token <t> (a
// restore token it accepts without a dialog); --remote-version <n> (default
// 2); --no-keyboard (the grant leaves the keyboard out); --draft-shortcuts
// (an early draft of the interface, as Plasma 5.27 has it: the list comes
// with CreateSession and BindShortcuts only opens the settings);
// --respond-first (the Response signal comes before the method's reply);
// --xtest (also presses the keys on $DISPLAY through XTest);
// --shortcuts-version <n> (default 1; 2 offers ConfigureShortcuts);
// --answer-delay <ms> (requests are answered that late, default 5);
// --fail-key <n> (the nth key call gets an error and presses nothing);
// --exit-on-key <n> (the nth key call ends the portal, unanswered);
// --key-delay-at <n>=<ms> (the nth key call is answered that late; may be
// given again for other calls); --hold-key <n> (the nth key call is neither
// carried out nor answered until "answer-key"); --key-times (key lines
// carry the time they were carried out).
// Like Plasma's, its backend (which owns org.freedesktop.impl.portal.
// desktop.fake) keeps the shortcut sessions of a portal that went away: a
// new portal asked for a session at such a path ends the request with 2
// (and closes the old one in passing, as xdg-desktop-portal 1.16 does).
// Commands on standard input, each answered with "ok" once done:
//   activate <id> / deactivate <id>   the signal for the session that bound it
//   change <id>=<trigger text>        the desktop's settings changed a trigger
//   answer <method> <code>            answers the oldest held request
//   close-shortcuts / close-remote    the portal ends those sessions
//   vanish / return                   gives up / takes back its bus name
//   restart-backend                   the backend ends and starts again: it
//                                     forgets its sessions (the portal keeps
//                                     them, but no signal comes for them)
//   answer-key                        carries out and answers a held key
// It prints "ready" once its name is on the bus and runs until its input
// closes.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <optional>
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
const QString registryInterface = QStringLiteral("org.freedesktop.host.portal.Registry");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString portalError = QStringLiteral("org.freedesktop.portal.Error.");
const QString backendName = QStringLiteral("org.freedesktop.impl.portal.desktop.fake");
constexpr uint keyboardDevice = 1;
constexpr uint pointerDevice = 2;

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

struct Options {
    bool shortcuts = true;
    bool remote = true;
    bool registry = true;
    bool desktopFile = true;
    bool declineShortcuts = false;
    bool declineRemote = false;
    QStringList fail;
    QStringList hold;
    std::optional<QStringList> bindOnly;
    QString knownToken;
    uint remoteVersion = 2;
    bool keyboard = true;
    bool draftShortcuts = false;
    bool respondFirst = false;
    uint shortcutsVersion = 1;
    int answerDelayMs = 5;
    int keyDelayMs = 2;
    int failKey = 0;
    int exitOnKey = 0;
    QHash<int, int> keyDelayAt;
    int holdKey = 0;
    bool keyTimes = false;
    Display *xtest = nullptr;
};

// The type each option must have, where it has one.
const QHash<QString, QString> &optionTypes()
{
    static const QHash<QString, QString> types{
        {QStringLiteral("handle_token"), QStringLiteral("s")},  {QStringLiteral("session_handle_token"), QStringLiteral("s")},
        {QStringLiteral("types"), QStringLiteral("u")},         {QStringLiteral("persist_mode"), QStringLiteral("u")},
        {QStringLiteral("restore_token"), QStringLiteral("s")}, {QStringLiteral("description"), QStringLiteral("s")},
        {QStringLiteral("preferred_trigger"), QStringLiteral("s")},
    };
    return types;
}

QString signatureOf(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return value.value<QDBusArgument>().currentSignature();
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return QStringLiteral("v");
    const char *signature = QDBusMetaType::typeToSignature(value.metaType());
    return signature ? QString::fromLatin1(signature) : QString();
}

// Why an options map breaks the typing rules, or nothing.
std::optional<QString> badOption(const QVariantMap &options)
{
    for (auto it = options.cbegin(); it != options.cend(); ++it) {
        const QString expected = optionTypes().value(it.key());
        if (!expected.isEmpty() && signatureOf(it.value()) != expected)
            return QStringLiteral("option %1 is %2, not %3").arg(it.key(), signatureOf(it.value()), expected);
    }
    return std::nullopt;
}

struct Request {
    QString path;
    QString method;
    uint code = 0;
    QVariantMap results;
    std::function<void()> onAnswer;
};

struct RemoteSession {
    bool selected = false;
    bool started = false;
    uint devices = 0;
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
        const QString caller = message.service();
        if (interface == QLatin1String("org.freedesktop.DBus.Properties")) {
            handleProperties(message, arguments);
            return true;
        }
        if (interface == registryInterface && m_options.registry && member == QLatin1String("Register")) {
            handleRegister(message, arguments);
            return true;
        }
        m_called.insert(caller);
        if (m_registering.contains(caller))
            m_callsWhileRegistering.insert(caller);
        if (interface == requestInterface && member == QLatin1String("Close")) {
            for (auto it = m_held.begin(); it != m_held.end(); ++it) {
                if (it->path == message.path()) {
                    say(QStringLiteral("request-closed ") + it->method);
                    m_held.erase(it);
                    break;
                }
            }
            reply(message, {});
        } else if (interface == sessionInterface && member == QLatin1String("Close")) {
            say(QStringLiteral("closed ") + message.path());
            forgetSession(message.path());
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

    // The signal for the session that bound `id`.
    void signal(const QString &name, const QString &id)
    {
        for (auto it = m_bound.cbegin(); it != m_bound.cend(); ++it) {
            if (!it.value().contains(id) || !m_backendSessions.contains(it.key()))
                continue;
            QDBusMessage signal = QDBusMessage::createSignal(root, shortcutsInterface, name);
            signal << QVariant::fromValue(QDBusObjectPath(it.key())) << id << qulonglong(++m_time) << QVariantMap();
            m_bus.send(signal);
        }
    }

    // The user gave `id` another trigger in the desktop's settings.
    void change(const QString &id, const QString &trigger)
    {
        m_triggers.insert(id, trigger);
        for (auto it = m_bound.cbegin(); it != m_bound.cend(); ++it) {
            if (!it.value().contains(id))
                continue;
            QList<ShortcutEntry> entries;
            for (const QString &bound : it.value())
                entries.append(described(bound));
            QDBusMessage signal = QDBusMessage::createSignal(root, shortcutsInterface, QStringLiteral("ShortcutsChanged"));
            signal << QVariant::fromValue(QDBusObjectPath(it.key())) << QVariant::fromValue(entries);
            m_bus.send(signal);
        }
    }

    bool answer(const QString &method, uint code)
    {
        for (auto it = m_held.begin(); it != m_held.end(); ++it) {
            if (it->method != method)
                continue;
            Request request = *it;
            m_held.erase(it);
            request.code = code;
            if (request.onAnswer && code == 0)
                request.onAnswer();
            sendResponse(request.path, code, code == 0 ? request.results : QVariantMap());
            return true;
        }
        return false;
    }

    void closeSessions(bool shortcuts)
    {
        QStringList sessions;
        if (shortcuts) {
            sessions = m_shortcutSessions.values();
            m_bound.clear();
            m_bindCalled.clear();
            m_shortcutSessions.clear();
        } else {
            sessions = m_remote.keys();
            m_remote.clear();
        }
        for (const QString &session : sessions) {
            QDBusMessage closed = QDBusMessage::createSignal(session, sessionInterface, QStringLiteral("Closed"));
            closed << QVariantMap();
            m_bus.send(closed);
        }
    }

    // The backend forgets its sessions; the portal's stay, dead.
    void restartBackend()
    {
        m_backendSessions.clear();
        m_bus.unregisterService(backendName);
        m_bus.registerService(backendName);
    }

    // A portal that ends forgets everything of its clients (its backend
    // keeps the sessions).
    void forgetEverything()
    {
        m_bound.clear();
        m_bindCalled.clear();
        m_shortcutSessions.clear();
        m_remote.clear();
        m_held.clear();
        m_registered.clear();
        m_called.clear();
        m_registering.clear();
        m_callsWhileRegistering.clear();
    }

private:
    void forgetSession(const QString &session)
    {
        m_bound.remove(session);
        m_bindCalled.remove(session);
        m_shortcutSessions.remove(session);
        m_backendSessions.remove(session);
        m_remote.remove(session);
    }

    // As a real portal does, closes the sessions of a client that left the bus.
    void watchClient(const QString &client)
    {
        if (m_clients.contains(client))
            return;
        auto *watcher = new QDBusServiceWatcher(client, m_bus, QDBusServiceWatcher::WatchForUnregistration);
        m_clients.insert(client, watcher);
        QObject::connect(watcher, &QDBusServiceWatcher::serviceUnregistered, watcher, [this, client] {
            QString element = client;
            element.remove(0, 1);
            element.replace(QLatin1Char('.'), QLatin1Char('_'));
            const QString prefix = root + QStringLiteral("/session/") + element + QLatin1Char('/');
            QStringList sessions = m_shortcutSessions.values() + m_remote.keys();
            for (const QString &session : std::as_const(sessions)) {
                if (session.startsWith(prefix)) {
                    say(QStringLiteral("gone ") + session);
                    forgetSession(session);
                }
            }
            m_clients.take(client)->deleteLater();
        });
    }

    static QString sender(const QDBusMessage &message)
    {
        QString name = message.service();
        name.remove(0, 1);
        return name.replace(QLatin1Char('.'), QLatin1Char('_'));
    }

    static QString path(const QDBusMessage &message, const char *kind, const QString &token)
    {
        return root + QLatin1Char('/') + QLatin1String(kind) + QLatin1Char('/') + sender(message) + QLatin1Char('/')
            + token;
    }

    void reply(const QDBusMessage &message, const QVariantList &values)
    {
        QDBusMessage answer = message.createReply();
        answer.setArguments(values);
        m_bus.send(answer);
    }

    void reject(const QDBusMessage &message, const QString &error, const QString &why)
    {
        say(QStringLiteral("rejected %1: %2").arg(message.member(), why));
        m_bus.send(message.createErrorReply(error, why));
    }

    void sendResponse(const QString &request, uint code, const QVariantMap &results)
    {
        QDBusMessage response = QDBusMessage::createSignal(request, requestInterface, QStringLiteral("Response"));
        response << code << results;
        m_bus.send(response);
    }

    // Replies with the request's handle and answers it: a moment later, at
    // once before the reply (--respond-first), or on "answer" (--hold). A
    // method named by --fail ends with 2. `granted` runs when it succeeds.
    void respond(const QDBusMessage &message, const QVariantMap &options, uint code, const QVariantMap &results,
                 std::function<void()> granted = {})
    {
        const QString request = path(message, "request", options.value(QStringLiteral("handle_token")).toString());
        const QString method = message.member();
        if (m_options.fail.contains(method))
            code = 2;
        if (m_options.hold.contains(method)) {
            reply(message, {QVariant::fromValue(QDBusObjectPath(request))});
            say(QStringLiteral("held ") + method);
            m_held.append({request, method, code, results, std::move(granted)});
            return;
        }
        if (code == 0 && granted)
            granted();
        if (m_options.respondFirst) {
            sendResponse(request, code, code == 0 ? results : QVariantMap());
            reply(message, {QVariant::fromValue(QDBusObjectPath(request))});
            return;
        }
        reply(message, {QVariant::fromValue(QDBusObjectPath(request))});
        QTimer::singleShot(m_options.answerDelayMs, [this, request, code, results] {
            sendResponse(request, code, code == 0 ? results : QVariantMap());
        });
    }

    void handleProperties(const QDBusMessage &message, const QVariantList &arguments)
    {
        const QString interface = arguments.value(0).toString();
        const QString property = arguments.value(1).toString();
        uint version = 0;
        if (interface == remoteInterface && m_options.remote)
            version = m_options.remoteVersion;
        else if (interface == shortcutsInterface && m_options.shortcuts)
            version = m_options.shortcutsVersion;
        else if (interface == registryInterface && m_options.registry)
            version = 1;
        if (message.member() != QLatin1String("Get") || property != QLatin1String("version") || version == 0) {
            m_bus.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such property")));
            return;
        }
        reply(message, {QVariant::fromValue(QDBusVariant(version))});
    }

    // Takes a moment, as a real portal's registration does (it looks the
    // caller and the desktop file up): a call the client sends meanwhile
    // makes the portal treat it as unregistered, and the registration fails.
    void handleRegister(const QDBusMessage &message, const QVariantList &arguments)
    {
        const QString caller = message.service();
        const QString id = arguments.value(0).toString();
        const auto refuse = [this, message](const QString &why) {
            say(QStringLiteral("register-refused ") + why);
            m_bus.send(message.createErrorReply(portalError + QStringLiteral("Failed"), why));
        };
        if (m_registered.contains(caller))
            return refuse(QStringLiteral("connection already associated with an application id"));
        if (m_called.contains(caller))
            return refuse(QStringLiteral("registered after another call"));
        m_called.insert(caller);
        QTimer::singleShot(20, [this, message, caller, id, refuse] {
            m_registering.remove(caller);
            if (m_callsWhileRegistering.remove(caller))
                return refuse(QStringLiteral("another call came before the registration ended"));
            if (!m_options.desktopFile)
                return refuse(QStringLiteral("no desktop file ") + id + QStringLiteral(".desktop"));
            m_registered.insert(caller, id);
            say(QStringLiteral("registered ") + id);
            reply(message, {});
        });
        m_registering.insert(caller);
    }

    ShortcutEntry described(const QString &id) const
    {
        return {id,
                {{QStringLiteral("description"), m_descriptions.value(id)},
                 {QStringLiteral("trigger_description"), m_triggers.value(id, QStringLiteral("a key"))}}};
    }

    // Checks a shortcut list's entries; false (and the error sent) when one is wrong.
    bool checkShortcuts(const QDBusMessage &message, const QList<ShortcutEntry> &asked)
    {
        for (const ShortcutEntry &entry : asked) {
            if (const auto bad = badOption(entry.properties)) {
                reject(message, portalError + QStringLiteral("InvalidArgument"), *bad);
                return false;
            }
            if (entry.id.isEmpty() || entry.properties.value(QStringLiteral("description")).toString().isEmpty()) {
                reject(message, portalError + QStringLiteral("InvalidArgument"), QStringLiteral("shortcut without id or description"));
                return false;
            }
        }
        return true;
    }

    QList<ShortcutEntry> boundFrom(const QList<ShortcutEntry> &asked)
    {
        QList<ShortcutEntry> bound;
        for (const ShortcutEntry &entry : asked) {
            m_descriptions.insert(entry.id, entry.properties.value(QStringLiteral("description")).toString());
            if (!m_options.bindOnly || m_options.bindOnly->contains(entry.id))
                bound.append(described(entry.id));
        }
        return bound;
    }

    static QStringList idsOf(const QList<ShortcutEntry> &entries)
    {
        QStringList ids;
        for (const ShortcutEntry &entry : entries)
            ids.append(entry.id);
        return ids;
    }

    void handleShortcuts(const QDBusMessage &message, const QString &member, const QVariantList &arguments)
    {
        if (member == QLatin1String("CreateSession")) {
            const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(0));
            if (const auto bad = badOption(options)) {
                reject(message, portalError + QStringLiteral("InvalidArgument"), *bad);
                return;
            }
            if (m_options.registry && !m_registered.contains(message.service())) {
                reject(message, portalError + QStringLiteral("NotAllowed"), QStringLiteral("an app id is required"));
                return;
            }
            const QString token = options.value(QStringLiteral("session_handle_token")).toString();
            const QString session = path(message, "session", token);
            if (m_shortcutSessions.contains(session)) {
                reject(message, portalError + QStringLiteral("Failed"), QStringLiteral("session exists"));
                return;
            }
            say(QStringLiteral("session shortcuts ") + token);
            watchClient(message.service());
            if (m_backendSessions.contains(session)) {
                // The backend still has it and cannot make it again; the
                // portal's clean-up of the failed session closes the old one.
                say(QStringLiteral("failed"));
                m_backendSessions.remove(session);
                respond(message, options, 2, {});
                return;
            }
            // Sent as a string, as the real portal does.
            QVariantMap results{{QStringLiteral("session_handle"), session}};
            QList<ShortcutEntry> draft;
            if (m_options.draftShortcuts) {
                const QList<ShortcutEntry> asked = qdbus_cast<QList<ShortcutEntry>>(options.value(QStringLiteral("shortcuts")));
                if (!checkShortcuts(message, asked))
                    return;
                draft = boundFrom(asked);
                results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(draft));
            }
            respond(message, options, 0, results, [this, session, draft] {
                m_shortcutSessions.insert(session);
                m_backendSessions.insert(session);
                if (!draft.isEmpty())
                    m_bound.insert(session, idsOf(draft));
            });
        } else if (member == QLatin1String("ConfigureShortcuts") && m_options.shortcutsVersion >= 2) {
            const QString session = arguments.value(0).value<QDBusObjectPath>().path();
            if (!m_bound.contains(session)) {
                reject(message, QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("invalid session"));
                return;
            }
            say(QStringLiteral("configure ") + session);
            reply(message, {});
        } else if (member == QLatin1String("BindShortcuts")) {
            const QString session = arguments.value(0).value<QDBusObjectPath>().path();
            const QList<ShortcutEntry> asked = qdbus_cast<QList<ShortcutEntry>>(arguments.value(1));
            const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(3));
            if (const auto bad = badOption(options)) {
                reject(message, portalError + QStringLiteral("InvalidArgument"), *bad);
                return;
            }
            if (!m_shortcutSessions.contains(session)) {
                reject(message, QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("invalid session"));
                return;
            }
            if (m_bindCalled.contains(session)) {
                reject(message, portalError + QStringLiteral("Failed"), QStringLiteral("shortcuts of a session bind once"));
                return;
            }
            if (!checkShortcuts(message, asked))
                return;
            m_bindCalled.insert(session);
            QStringList described;
            for (const ShortcutEntry &entry : asked)
                described.append(entry.id + QLatin1Char('=')
                                 + entry.properties.value(QStringLiteral("preferred_trigger")).toString());
            say(QStringLiteral("bind ") + described.join(QLatin1Char(';')));
            if (m_options.draftShortcuts) {
                // The draft ignores the list and answers with what it has.
                say(QStringLiteral("settings-opened"));
                QList<ShortcutEntry> bound;
                for (const QString &id : m_bound.value(session))
                    bound.append(this->described(id));
                respond(message, options, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}});
                return;
            }
            if (m_options.declineShortcuts) {
                say(QStringLiteral("declined"));
                respond(message, options, 1, {});
                return;
            }
            if (m_options.fail.contains(member))
                say(QStringLiteral("failed"));
            const QList<ShortcutEntry> bound = boundFrom(asked);
            respond(message, options, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}},
                    [this, session, bound] {
                        m_bound.insert(session, idsOf(bound));
                        say(QStringLiteral("bound ") + idsOf(bound).join(QLatin1Char(',')));
                    });
        } else {
            m_bus.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not offered")));
        }
    }

    void handleRemote(const QDBusMessage &message, const QString &member, const QVariantList &arguments)
    {
        if (member == QLatin1String("NotifyKeyboardKeycode") || member == QLatin1String("NotifyKeyboardKeysym")) {
            handleKey(message, arguments);
            return;
        }
        const QString session = arguments.value(0).value<QDBusObjectPath>().path();
        if (member == QLatin1String("CreateSession")) {
            const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(0));
            if (const auto bad = badOption(options)) {
                reject(message, portalError + QStringLiteral("InvalidArgument"), *bad);
                return;
            }
            const QString token = options.value(QStringLiteral("session_handle_token")).toString();
            const QString created = path(message, "session", token);
            say(QStringLiteral("session remote ") + token);
            respond(message, options, 0, {{QStringLiteral("session_handle"), QVariant::fromValue(QDBusObjectPath(created))}},
                    [this, created] { m_remote.insert(created, {}); });
        } else if (member == QLatin1String("SelectDevices")) {
            QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(1));
            if (const auto bad = badOption(options)) {
                reject(message, portalError + QStringLiteral("InvalidArgument"), *bad);
                return;
            }
            if (!m_remote.contains(session)) {
                reject(message, QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("invalid session"));
                return;
            }
            if (m_remote.value(session).selected || m_remote.value(session).started) {
                reject(message, QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("devices already selected"));
                return;
            }
            if (m_options.remoteVersion < 2) {
                // Not part of the first version: dropped, as the real one does.
                options.remove(QStringLiteral("persist_mode"));
                options.remove(QStringLiteral("restore_token"));
            }
            m_offeredToken = options.value(QStringLiteral("restore_token")).toString();
            say(QStringLiteral("select types=%1 persist=%2 token=%3")
                    .arg(options.value(QStringLiteral("types")).toUInt())
                    .arg(options.contains(QStringLiteral("persist_mode"))
                             ? QString::number(options.value(QStringLiteral("persist_mode")).toUInt())
                             : QStringLiteral("-"))
                    .arg(m_offeredToken.isEmpty() ? QStringLiteral("-") : m_offeredToken));
            m_persist = options.value(QStringLiteral("persist_mode")).toUInt();
            const uint types = options.value(QStringLiteral("types"), 7u).toUInt();
            respond(message, options, 0, {}, [this, session, types] {
                m_remote[session].selected = true;
                m_remote[session].devices = types;
            });
        } else if (member == QLatin1String("Start")) {
            const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(2));
            if (const auto bad = badOption(options)) {
                reject(message, portalError + QStringLiteral("InvalidArgument"), *bad);
                return;
            }
            if (!m_remote.contains(session) || !m_remote.value(session).selected || m_remote.value(session).started) {
                reject(message, QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("devices not selected"));
                return;
            }
            const bool restored = !m_options.knownToken.isEmpty() && m_offeredToken == m_options.knownToken;
            if (!restored)
                say(QStringLiteral("dialog"));
            if (!restored && m_options.declineRemote) {
                say(QStringLiteral("refused"));
                respond(message, options, 1, {});
                return;
            }
            if (m_options.fail.contains(member)) {
                say(QStringLiteral("failed"));
                respond(message, options, 2, {});
                return;
            }
            uint devices = m_remote.value(session).devices;
            if (!m_options.keyboard)
                devices = pointerDevice;
            QVariantMap results{{QStringLiteral("devices"), devices}};
            // Tokens are single use: each start hands out the next one.
            QString token;
            if (m_options.remoteVersion >= 2 && m_persist != 0) {
                token = QStringLiteral("token-%1").arg(m_tokens + 1);
                results.insert(QStringLiteral("restore_token"), token);
            }
            respond(message, options, 0, results, [this, session, devices, token] {
                if (!token.isEmpty()) {
                    ++m_tokens;
                    m_options.knownToken = token;
                }
                m_remote[session].started = true;
                m_remote[session].devices = devices;
                say(QStringLiteral("granted token=") + (token.isEmpty() ? QStringLiteral("-") : token));
            });
        } else {
            m_bus.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not offered")));
        }
    }

    void handleKey(const QDBusMessage &message, const QVariantList &arguments)
    {
        const QString session = arguments.value(0).value<QDBusObjectPath>().path();
        const uint state = arguments.value(3).toUInt();
        const RemoteSession remote = m_remote.value(session);
        if (!remote.started || !(remote.devices & keyboardDevice)) {
            reject(message, QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                   QStringLiteral("the session was not started with a keyboard"));
            return;
        }
        ++m_keyCalls;
        if (m_keyCalls == m_options.exitOnKey) {
            say(QStringLiteral("crashed"));
            ::_exit(3);
        }
        // A real portal handles each call on a thread of its own: keys in
        // flight together may reach the desktop out of order.
        const bool press = state != 0;
        Unanswered &unanswered = m_keyUnanswered[message.service()];
        if (press && unanswered.keys > 0) {
            reject(message, QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                   QStringLiteral("a press sent before the previous key was answered"));
            return;
        }
        if (!press && unanswered.presses > 0) {
            reject(message, QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                   QStringLiteral("a release sent before a press was answered"));
            return;
        }
        if (m_keyCalls == m_options.failKey) {
            say(QStringLiteral("key-refused %1").arg(m_keyCalls));
            m_bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                QStringLiteral("the desktop took no key")));
            return;
        }
        ++unanswered.keys;
        if (press)
            ++unanswered.presses;
        if (m_keyCalls == m_options.holdKey) {
            say(QStringLiteral("key-held %1").arg(m_keyCalls));
            m_heldKey = message;
            return;
        }
        carryOut(message, m_options.keyDelayAt.value(m_keyCalls, m_options.keyDelayMs));
    }

public:
    // Carries out the held key and answers it.
    void answerHeldKey()
    {
        if (m_heldKey.type() == QDBusMessage::MethodCallMessage)
            carryOut(std::exchange(m_heldKey, QDBusMessage()), 0);
    }

private:
    void carryOut(const QDBusMessage &message, int answerDelayMs)
    {
        const QVariantList arguments = message.arguments();
        const int code = arguments.value(2).toInt();
        const uint state = arguments.value(3).toUInt();
        const bool keysym = message.member() == QLatin1String("NotifyKeyboardKeysym");
        QString line = keysym ? QStringLiteral("keysym %1 %2").arg(QString::number(code, 16)).arg(state)
                              : QStringLiteral("key %1 %2").arg(code).arg(state);
        if (m_options.keyTimes)
            line += QStringLiteral(" at=%1").arg(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now().time_since_epoch())
                                                   .count());
        say(line);
        if (m_options.xtest) {
            const unsigned keycode = keysym ? XKeysymToKeycode(m_options.xtest, KeySym(code)) : unsigned(code + 8);
            XTestFakeKeyEvent(m_options.xtest, keycode, state ? True : False, 0);
            XFlush(m_options.xtest);
        }
        QTimer::singleShot(answerDelayMs, [this, message, press = state != 0] {
            Unanswered &unanswered = m_keyUnanswered[message.service()];
            --unanswered.keys;
            if (press)
                --unanswered.presses;
            reply(message, {});
        });
    }

    struct Unanswered {
        int keys = 0;
        int presses = 0;
    };

    QDBusConnection m_bus;
    Options m_options;
    // Shortcut sessions, and the ids each bound.
    QSet<QString> m_shortcutSessions;
    QSet<QString> m_backendSessions;
    QHash<QString, QDBusServiceWatcher *> m_clients;
    QSet<QString> m_bindCalled;
    QMap<QString, QStringList> m_bound;
    QHash<QString, QString> m_descriptions;
    QHash<QString, QString> m_triggers;
    QMap<QString, RemoteSession> m_remote;
    QList<Request> m_held;
    // Callers by unique name: registered ids, and those that made a call.
    QHash<QString, QString> m_registered;
    QSet<QString> m_called;
    QSet<QString> m_registering;
    QHash<QString, Unanswered> m_keyUnanswered;
    QDBusMessage m_heldKey;
    int m_keyCalls = 0;
    QSet<QString> m_callsWhileRegistering;
    QString m_offeredToken;
    uint m_persist = 0;
    int m_tokens = 0;
    qulonglong m_time = 0;
};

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
    const QCommandLineOption noRegistry(QStringLiteral("no-registry"), QStringLiteral("no host registry"));
    const QCommandLineOption noDesktopFile(QStringLiteral("no-desktop-file"), QStringLiteral("refuse the app id"));
    const QCommandLineOption declineShortcuts(QStringLiteral("decline-shortcuts"), QStringLiteral("bind nothing"));
    const QCommandLineOption declineRemote(QStringLiteral("decline-remote"), QStringLiteral("refuse the keyboard"));
    const QCommandLineOption fail(QStringLiteral("fail"), QStringLiteral("end with 2"), QStringLiteral("method"));
    const QCommandLineOption hold(QStringLiteral("hold"), QStringLiteral("wait for answer"), QStringLiteral("method"));
    const QCommandLineOption bind(QStringLiteral("bind"), QStringLiteral("bind only these ids"), QStringLiteral("ids"));
    const QCommandLineOption token(QStringLiteral("token"), QStringLiteral("a restore token it knows"), QStringLiteral("t"));
    const QCommandLineOption remoteVersion(QStringLiteral("remote-version"), QStringLiteral("remote desktop version"),
                                           QStringLiteral("n"));
    const QCommandLineOption noKeyboard(QStringLiteral("no-keyboard"), QStringLiteral("grant no keyboard"));
    const QCommandLineOption draft(QStringLiteral("draft-shortcuts"), QStringLiteral("the early draft"));
    const QCommandLineOption respondFirst(QStringLiteral("respond-first"), QStringLiteral("response before reply"));
    const QCommandLineOption xtest(QStringLiteral("xtest"), QStringLiteral("press the keys on $DISPLAY"));
    const QCommandLineOption shortcutsVersion(QStringLiteral("shortcuts-version"),
                                              QStringLiteral("global shortcuts version"), QStringLiteral("n"));
    const QCommandLineOption answerDelay(QStringLiteral("answer-delay"), QStringLiteral("answer requests late"),
                                         QStringLiteral("ms"));
    const QCommandLineOption keyDelay(QStringLiteral("key-delay"), QStringLiteral("answer keys late"), QStringLiteral("ms"));
    const QCommandLineOption failKey(QStringLiteral("fail-key"), QStringLiteral("refuse the nth key"), QStringLiteral("n"));
    const QCommandLineOption exitOnKey(QStringLiteral("exit-on-key"), QStringLiteral("end at the nth key"),
                                       QStringLiteral("n"));
    const QCommandLineOption keyDelayAt(QStringLiteral("key-delay-at"), QStringLiteral("answer the nth key late"),
                                        QStringLiteral("n=ms"));
    const QCommandLineOption holdKey(QStringLiteral("hold-key"), QStringLiteral("hold the nth key"), QStringLiteral("n"));
    const QCommandLineOption keyTimes(QStringLiteral("key-times"), QStringLiteral("times on key lines"));
    parser.addOptions({address, noShortcuts, noRemote, noRegistry, noDesktopFile, declineShortcuts, declineRemote, fail,
                       hold, bind, token, remoteVersion, noKeyboard, draft, respondFirst, xtest, shortcutsVersion,
                       answerDelay, keyDelay, failKey, exitOnKey, keyDelayAt, holdKey, keyTimes});
    parser.process(app);

    Options options;
    options.shortcuts = !parser.isSet(noShortcuts);
    options.remote = !parser.isSet(noRemote);
    options.registry = !parser.isSet(noRegistry);
    options.desktopFile = !parser.isSet(noDesktopFile);
    options.declineShortcuts = parser.isSet(declineShortcuts);
    options.declineRemote = parser.isSet(declineRemote);
    options.fail = parser.values(fail);
    options.hold = parser.values(hold);
    if (parser.isSet(bind))
        options.bindOnly = parser.value(bind).split(QLatin1Char(','), Qt::SkipEmptyParts);
    options.knownToken = parser.value(token);
    if (parser.isSet(remoteVersion))
        options.remoteVersion = parser.value(remoteVersion).toUInt();
    options.keyboard = !parser.isSet(noKeyboard);
    options.draftShortcuts = parser.isSet(draft);
    options.respondFirst = parser.isSet(respondFirst);
    if (parser.isSet(shortcutsVersion))
        options.shortcutsVersion = parser.value(shortcutsVersion).toUInt();
    if (parser.isSet(answerDelay))
        options.answerDelayMs = parser.value(answerDelay).toInt();
    if (parser.isSet(keyDelay))
        options.keyDelayMs = parser.value(keyDelay).toInt();
    options.failKey = parser.value(failKey).toInt();
    options.exitOnKey = parser.value(exitOnKey).toInt();
    for (const QString &delay : parser.values(keyDelayAt))
        options.keyDelayAt.insert(delay.section(QLatin1Char('='), 0, 0).toInt(), delay.section(QLatin1Char('='), 1).toInt());
    options.holdKey = parser.value(holdKey).toInt();
    options.keyTimes = parser.isSet(keyTimes);
    if (parser.isSet(xtest)) {
        options.xtest = XOpenDisplay(nullptr);
        if (!options.xtest) {
            std::fprintf(stderr, "cannot open the display\n");
            return 1;
        }
    }

    const QString connectionName = QStringLiteral("fake-desktop-portal");
    int status = 1;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(parser.value(address), connectionName);
        if (!bus.isConnected()) {
            std::fprintf(stderr, "cannot connect to the bus\n");
        } else {
            FakePortal portal(bus, options);
            if (!bus.registerVirtualObject(root, &portal, QDBusConnection::SubPath) || !bus.registerService(service)
                || !bus.registerService(backendName)) {
                std::fprintf(stderr, "cannot take the portal's name\n");
            } else {
                QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
                QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
                    char line[256];
                    if (!std::fgets(line, sizeof line, stdin)) {
                        app.quit();
                        return;
                    }
                    const QList<QByteArray> words = QByteArray(line).trimmed().split(' ');
                    const QByteArray command = words.value(0);
                    const QString argument = QString::fromUtf8(words.value(1));
                    if (command == "activate" || command == "deactivate") {
                        portal.signal(command == "activate" ? QStringLiteral("Activated") : QStringLiteral("Deactivated"),
                                      argument);
                    } else if (command == "change") {
                        portal.change(argument.section(QLatin1Char('='), 0, 0), argument.section(QLatin1Char('='), 1));
                    } else if (command == "answer") {
                        if (!portal.answer(argument, words.value(2).toUInt()))
                            say(QStringLiteral("nothing held for ") + argument);
                    } else if (command == "close-shortcuts" || command == "close-remote") {
                        portal.closeSessions(command == "close-shortcuts");
                    } else if (command == "vanish") {
                        portal.forgetEverything();
                        bus.unregisterService(service);
                    } else if (command == "return") {
                        bus.registerService(service);
                    } else if (command == "restart-backend") {
                        portal.restartBackend();
                    } else if (command == "answer-key") {
                        portal.answerHeldKey();
                    }
                    // Sent after everything above, so the client has it all by then.
                    bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                            QStringLiteral("/org/freedesktop/DBus"),
                                                            QStringLiteral("org.freedesktop.DBus"),
                                                            QStringLiteral("GetId")));
                    say(QStringLiteral("ok"));
                });
                say(QStringLiteral("ready"));
                status = app.exec();
                bus.unregisterService(service);
                bus.unregisterObject(root, QDBusConnection::UnregisterTree);
            }
        }
    }
    // Closed before exit: libdbus keeps what an open connection holds.
    QDBusConnection::disconnectFromBus(connectionName);
    if (options.xtest)
        XCloseDisplay(options.xtest);
    // Without the exit handlers: a message the bus sent as the connection
    // closed can still sit in Qt's bus thread then, and the leak check of the
    // checked build would report it against this stand-in, not the app.
    std::fflush(nullptr);
    ::_exit(status);
}
