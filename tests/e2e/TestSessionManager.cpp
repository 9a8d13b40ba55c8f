/*
 * Speaks the manager's side of the X session protocol inside the test process. A listening
 * socket's notifier accepts a connection and records a Client, whose own notifier then feeds
 * incoming data to the ICE library. The library answers through the plain callbacks below, which
 * change that Client or add to the answers that endSession() waits for. All of this depends on a
 * running event loop. Client records outlive their connections and are deleted only with the
 * manager.
 */
#include "TestSessionManager.h"

#include "DesktopRig.h"

#include <QSocketNotifier>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <cstdlib>
#include <memory>

// Starts with only `ice` set; `sms` follows in newClient() once the client opens the session
// protocol. `registered` stays true after a close, so readers must check `closed` too.
struct TestSessionManager::Client {
    IceConn ice = nullptr;
    SmsConn sms = nullptr;
    bool registered = false;
    bool closed = false;
    std::unique_ptr<QSocketNotifier> notifier;
};

namespace {

// Set by the first manager and cleared by its destructor. The callbacks go through it because the
// library is initialised once per process, while managers come and go.
TestSessionManager *g_manager = nullptr;

Bool anyHost(char *)
{
    return True;
}

} // namespace

// The protocol library calls back into plain functions; these find their way
// to the manager and the client.
struct TestSessionManagerCallbacks {
    using Client = TestSessionManager::Client;

    static Status newClient(SmsConn sms, SmPointer, unsigned long *mask, SmsCallbacks *callbacks, char **)
    {
        Client *client = nullptr;
        // accept() has already stored the record, so the shared ICE connection identifies it.
        // Without a match the 0 below refuses the client.
        for (Client *candidate : g_manager ? g_manager->m_clients : QList<Client *>()) {
            if (candidate->ice == SmsGetIceConnection(sms))
                client = candidate;
        }
        if (!client)
            return 0;
        client->sms = sms;
        *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask
            | SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask
            | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask
            | SmsGetPropertiesProcMask;
        callbacks->register_client = {registerClient, client};
        // Permission to interact is given at once, with no queue between clients.
        callbacks->interact_request = {[](SmsConn c, SmPointer, int) { SmsInteract(c); }, client};
        callbacks->interact_done = {[](SmsConn, SmPointer, Bool) {}, client};
        // A client's own request for a save is ignored; only endSession() starts one.
        callbacks->save_yourself_request = {[](SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}, client};
        callbacks->save_yourself_phase2_request = {[](SmsConn c, SmPointer) { SmsSaveYourselfPhase2(c); }, client};
        // The answer is stored without its client, so the list shows how many answered and in what
        // order, not who.
        callbacks->save_yourself_done = {[](SmsConn, SmPointer, Bool success) {
                                             if (g_manager)
                                                 g_manager->m_answers.append(success);
                                         },
                                         client};
        callbacks->close_connection = {closeConnection, client};
        // The callback owns the properties: each one is freed, then the array that held them.
        callbacks->set_properties = {[](SmsConn, SmPointer, int count, SmProp **properties) {
                                         for (int i = 0; i < count; ++i)
                                             SmFreeProperty(properties[i]);
                                         std::free(properties);
                                     },
                                     client};
        callbacks->delete_properties = {[](SmsConn, SmPointer, int count, char **names) {
                                            for (int i = 0; i < count; ++i)
                                                std::free(names[i]);
                                            std::free(names);
                                        },
                                        client};
        callbacks->get_properties = {[](SmsConn c, SmPointer) { SmsReturnProperties(c, 0, nullptr); }, client};
        return 1;
    }

    static Status registerClient(SmsConn sms, SmPointer data, char *previousId)
    {
        // A previous ID is dropped unread: each registration gets a newly generated one.
        std::free(previousId);
        char *id = SmsGenerateClientID(sms);
        if (!id)
            return 0;
        const Status registered = SmsRegisterClientReply(sms, id);
        std::free(id);
        static_cast<Client *>(data)->registered = registered != 0;
        return registered;
    }

    // Runs inside IceProcessMessages(), called from the client's own notifier. The notifier is
    // therefore only disabled, and `closed` keeps the destructor from closing the connection
    // again.
    static void closeConnection(SmsConn sms, SmPointer data, int count, char **reasons)
    {
        SmFreeReasons(count, reasons);
        auto *client = static_cast<Client *>(data);
        SmsCleanUp(sms);
        client->sms = nullptr;
        // Without this, closing could first negotiate with the peer instead of ending the
        // connection at once.
        IceSetShutdownNegotiation(client->ice, False);
        IceCloseConnection(client->ice);
        client->closed = true;
        client->notifier->setEnabled(false);
    }
};

TestSessionManager::TestSessionManager()
{
    // A second manager only records the failure. It never takes over g_manager, and its destructor
    // leaves the first one's pointer alone.
    if (g_manager) {
        m_failure = QStringLiteral("another test session manager runs");
        return;
    }
    g_manager = this;
    // A client that goes away is not a reason for this process to end.
    IceSetIOErrorHandler([](IceConn) {});
    char error[256] = {};
    // Static, so the library is initialised once and later managers reuse the result.
    static const bool initialized =
        SmsInitialize(const_cast<char *>("Quilvo tests"), const_cast<char *>("1.0"),
                      TestSessionManagerCallbacks::newClient, nullptr, anyHost, sizeof error, error);
    if (!initialized) {
        m_failure = QStringLiteral("the session protocol did not initialise: ") + QString::fromLocal8Bit(error);
        return;
    }
    IceListenObj *listeners = nullptr;
    if (!IceListenForConnections(&m_listenCount, &listeners, sizeof error, error)) {
        m_failure = QStringLiteral("cannot listen: ") + QString::fromLocal8Bit(error);
        return;
    }
    // Stored before the remaining checks, so the destructor frees the listeners even if no local
    // socket is found.
    m_listeners = listeners;
    // Only the local socket is given to clients.
    QList<IceListenObj> local;
    for (int i = 0; i < m_listenCount; ++i) {
        IceSetHostBasedAuthProc(listeners[i], anyHost);
        char *id = IceGetListenConnectionString(listeners[i]);
        // An ID such as "unix/host:/tmp/.ICE-unix/42" matches; one that starts with "tcp/" stays
        // out of the address.
        if (id && (qstrncmp(id, "local/", 6) == 0 || qstrncmp(id, "unix/", 5) == 0))
            local.append(listeners[i]);
        std::free(id);
        auto *notifier = new QSocketNotifier(IceGetListenConnectionNumber(listeners[i]), QSocketNotifier::Read);
        // The captured index is what accept() uses to find the listener in m_listeners.
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this, i] { accept(i); });
        m_listenNotifiers.append(notifier);
    }
    if (local.isEmpty()) {
        m_failure = QStringLiteral("no local socket to listen on");
        return;
    }
    char *ids = IceComposeNetworkIdList(int(local.size()), local.data());
    m_address = QString::fromLocal8Bit(ids);
    std::free(ids);
}

TestSessionManager::~TestSessionManager()
{
    for (Client *client : std::as_const(m_clients)) {
        // The notifier goes before the connection is closed, so it never watches a closed
        // descriptor. The listeners below follow the same order.
        client->notifier.reset();
        if (!client->closed) {
            if (client->sms)
                SmsCleanUp(client->sms);
            IceSetShutdownNegotiation(client->ice, False);
            IceCloseConnection(client->ice);
        }
        delete client;
    }
    qDeleteAll(m_listenNotifiers);
    if (m_listeners)
        IceFreeListenObjs(m_listenCount, static_cast<IceListenObj *>(m_listeners));
    if (g_manager == this)
        g_manager = nullptr;
}

int TestSessionManager::clientCount() const
{
    int count = 0;
    for (const Client *client : m_clients)
        count += client->registered && !client->closed ? 1 : 0;
    return count;
}

void TestSessionManager::accept(int listener)
{
    IceAcceptStatus status = IceAcceptSuccess;
    IceConn ice = IceAcceptConnection(static_cast<IceListenObj *>(m_listeners)[listener], &status);
    if (!ice)
        return;
    auto *client = new Client;
    client->ice = ice;
    // The list holds pointers, so the reference captured in watch() stays valid as the list grows.
    m_clients.append(client);
    watch(*client);
}

void TestSessionManager::watch(Client &client)
{
    client.notifier = std::make_unique<QSocketNotifier>(IceConnectionNumber(client.ice), QSocketNotifier::Read);
    QObject::connect(client.notifier.get(), &QSocketNotifier::activated, client.notifier.get(), [this, &client] {
        if (client.closed)
            return;
        // This call runs the callbacks above. After closeConnection() it reports a closed
        // connection, not an I/O error, so forget() does not close it twice.
        if (IceProcessMessages(client.ice, nullptr, nullptr) == IceProcessMessagesIOError)
            forget(&client);
    });
}

// For a client that vanished without the closing message; it leaves the record in the same state
// as closeConnection().
void TestSessionManager::forget(Client *client)
{
    if (client->sms)
        SmsCleanUp(client->sms);
    client->sms = nullptr;
    IceSetShutdownNegotiation(client->ice, False);
    IceCloseConnection(client->ice);
    client->closed = true;
    // Not deleted here: this may run inside its own notifier.
    client->notifier->setEnabled(false);
}

void TestSessionManager::endSession(std::chrono::milliseconds answerTime)
{
    m_answers.clear();
    QList<Client *> asked;
    for (Client *client : std::as_const(m_clients)) {
        if (client->registered && !client->closed && client->sms) {
            SmsSaveYourself(client->sms, SmSaveBoth, True, SmInteractStyleNone, False);
            asked.append(client);
        }
    }
    // Counts answers against clients asked: with two asked and one silent, the full time passes. A
    // client that disconnects unanswered also uses up the time. With none asked, 0 >= 0 holds at
    // once.
    DesktopRig::waitFor([&] { return m_answers.size() >= asked.size(); }, answerTime);
    for (Client *client : std::as_const(asked)) {
        // Checked again because a client may have closed during the wait, which clears its `sms`.
        if (!client->closed && client->sms)
            SmsDie(client->sms);
    }
}
