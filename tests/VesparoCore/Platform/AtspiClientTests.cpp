// The accessibility client (and its GUI-thread side) against a registry and
// an application of our own on a private bus: what it sends, in which units,
// and how it judges an application that is slow or frozen. The application's "UI thread" is a
// thread of its own that answers the accessibility calls; the bus library
// answers pings on yet another one, as in the real toolkits.
#include "Platform/Insertion/AtspiAccessibility.h"
#include "Platform/Insertion/AtspiClient.h"

#include "SessionBus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>

namespace {

struct FakeReference {
    QString service;
    QDBusObjectPath path;
};

} // namespace

Q_DECLARE_METATYPE(FakeReference)

namespace {

QDBusArgument &operator<<(QDBusArgument &argument, const FakeReference &reference)
{
    argument.beginStructure();
    argument << reference.service << reference.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, FakeReference &reference)
{
    argument.beginStructure();
    argument >> reference.service >> reference.path;
    argument.endStructure();
    return argument;
}

constexpr uint kRoleApplication = 75;
constexpr uint kRoleEntry = 79;
constexpr uint kRoleTerminal = 60;
constexpr uint kRoleFrame = 23;
constexpr uint kRoleList = 31;
constexpr uint kRoleTable = 55;
constexpr uint kRoleParagraph = 73;
constexpr uint kRoleDocumentText = 94;
constexpr uint kRolePanel = 39;
constexpr uint kActive = 1u << 1;
constexpr uint kFocused = 1u << 12;
constexpr uint kShowing = 1u << 25;
constexpr uint kVisible = 1u << 30;
constexpr uint kManagesDescendants = 1u << 31;
constexpr uint kFocusedAndShowing = kFocused | kShowing;

QString fromCodePoints(const QList<uint> &codePoints)
{
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()), codePoints.size());
}

// One focused text field of a toolkit, at /org/a11y/atspi/accessible/field,
// below the application's root, or a tree of elements set by the test. Qt's
// bridge counts UTF-16 units and pads or cuts an inserted text to the length
// it is given; the ATK bridges count characters and take the length in bytes
// of UTF-8; Gecko counts UTF-16 units, takes the length in bytes, and hands
// text out with a U+FEFF after each character outside the BMP.
class FakeApplication : public QDBusVirtualObject {
public:
    QString toolkit = QStringLiteral("GTK");
    uint role = kRoleEntry;
    bool editable = true;
    // Every call waits this long on the "UI thread".
    std::atomic<int> answerMs = 0;
    std::atomic<int> insertAnswerMs = 0;
    std::atomic<int> inserts = 0;
    std::atomic<int> calls = 0;

    // An element below the application, by the last part of its path.
    struct Element {
        uint role = 0;
        uint states = 0;
        QStringList children;
    };
    void setTree(const QHash<QString, Element> &tree)
    {
        const QMutexLocker lock(&m_mutex);
        m_tree = tree;
    }

    QString value() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_value;
    }
    void setValue(const QString &value, qsizetype caretUnits)
    {
        const QMutexLocker lock(&m_mutex);
        m_value = value;
        m_caretUnits = caretUnits;
    }

    // Elements (by the last part of their path) whose GetState is answered
    // this late.
    void setStateAnswerMs(const QString &element, int ms)
    {
        const QMutexLocker lock(&m_mutex);
        m_stateAnswerMs.insert(element, ms);
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        ++calls;
        if (answerMs > 0)
            QThread::msleep(unsigned(answerMs.load()));
        if (message.member() == QLatin1String("GetState")) {
            const QMutexLocker lock(&m_mutex);
            if (const int ms = m_stateAnswerMs.value(message.path().section(QLatin1Char('/'), -1)); ms > 0)
                QThread::msleep(unsigned(ms));
        }
        // An element that is gone: its application answers with an error.
        if (message.path().endsWith(QLatin1String("/gone"))) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                                                     QStringLiteral("no such element")));
            return true;
        }
        const QString member = message.member();
        const QList<QVariant> arguments = message.arguments();
        const bool root = message.path().endsWith(QLatin1String("/root"));
        const std::optional<Element> element = elementAt(message.path());
        QList<QVariant> reply;
        if (member == QLatin1String("GetRole")) {
            reply << (element ? element->role : root ? kRoleApplication : role);
        } else if (member == QLatin1String("GetState")) {
            reply << QVariant::fromValue(QList<uint>{element ? element->states : kFocusedAndShowing, 0});
        } else if (member == QLatin1String("GetChildren")) {
            QList<FakeReference> children;
            for (const QString &child : element ? element->children : QStringList()) {
                children.append(
                    {connection.baseService(), QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/") + child)});
            }
            reply << QVariant::fromValue(children);
        } else if (member == QLatin1String("GetInterfaces")) {
            QStringList interfaces{QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("org.a11y.atspi.Text")};
            if (editable)
                interfaces << QStringLiteral("org.a11y.atspi.EditableText");
            reply << interfaces;
        } else if (member == QLatin1String("Get")) {
            const QString property = arguments.value(1).toString();
            QVariant result;
            if (property == QLatin1String("ToolkitName"))
                result = toolkit;
            else if (property == QLatin1String("Name"))
                result = QStringLiteral("Fake application");
            else if (property == QLatin1String("CharacterCount"))
                result = int(toUnits(value()).size());
            else if (property == QLatin1String("CaretOffset"))
                result = caretOffset();
            reply << QVariant::fromValue(QDBusVariant(result));
        } else if (member == QLatin1String("GetNSelections")) {
            reply << 0;
        } else if (member == QLatin1String("GetText")) {
            const QList<uint> units = toUnits(value());
            const int start = arguments.value(0).toInt();
            const int end = arguments.value(1).toInt() < 0 ? int(units.size()) : arguments.value(1).toInt();
            const QString text = fromUnits(units.mid(start, end - start));
            reply << (toolkit == QLatin1String("Gecko") ? padded(text) : text);
        } else if (member == QLatin1String("InsertText")) {
            ++inserts;
            insert(arguments.value(0).toInt(), arguments.value(1).toString(), arguments.value(2).toInt());
            if (insertAnswerMs > 0)
                QThread::msleep(unsigned(insertAnswerMs.load()));
            reply << true;
        } else if (member == QLatin1String("DeleteText")) {
            reply << true;
        } else {
            return false;
        }
        connection.send(message.createReply(reply));
        return true;
    }

private:
    bool countsUtf16() const { return toolkit == QLatin1String("Qt") || toolkit == QLatin1String("Gecko"); }
    static QString padded(const QString &text)
    {
        QString result;
        for (qsizetype i = 0; i < text.size(); ++i) {
            result.append(text.at(i));
            if (text.at(i).isLowSurrogate())
                result.append(QChar(0xFEFF));
        }
        return result;
    }

    std::optional<Element> elementAt(const QString &path) const
    {
        const QMutexLocker lock(&m_mutex);
        const auto it = m_tree.constFind(path.section(QLatin1Char('/'), -1));
        return it == m_tree.constEnd() ? std::nullopt : std::optional<Element>(*it);
    }

    // The value in the bridge's units: UTF-16 units or code points.
    QList<uint> toUnits(const QString &text) const
    {
        if (!countsUtf16())
            return text.toUcs4();
        QList<uint> units;
        for (const QChar unit : text)
            units << unit.unicode();
        return units;
    }
    QString fromUnits(const QList<uint> &units) const
    {
        if (!countsUtf16())
            return fromCodePoints(units);
        QString text;
        for (const uint unit : units)
            text += QChar(char16_t(unit));
        return text;
    }
    int caretOffset() const
    {
        const QMutexLocker lock(&m_mutex);
        return int(toUnits(m_value.left(m_caretUnits)).size());
    }
    void insert(int position, QString text, int length)
    {
        if (toolkit == QLatin1String("Qt")) {
            if (length > text.size())
                text += QString(length - text.size(), QChar(0));
            text.truncate(length);
        } else {
            text = QString::fromUtf8(text.toUtf8().left(length));
        }
        const QMutexLocker lock(&m_mutex);
        QList<uint> units = toUnits(m_value);
        const QList<uint> inserted = toUnits(text);
        for (qsizetype i = 0; i < inserted.size(); ++i)
            units.insert(position + i, inserted.at(i));
        m_value = fromUnits(units);
    }

    mutable QMutex m_mutex;
    QString m_value;
    qsizetype m_caretUnits = 0;
    QHash<QString, Element> m_tree;
    QHash<QString, int> m_stateAnswerMs;
};

// Records how the client registers for events, and lists the application.
class FakeRegistry : public QDBusVirtualObject {
public:
    QString applicationService;
    QStringList registrations; // the event and signature of each RegisterEvent call

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() == QLatin1String("RegisterEvent")) {
            registrations << message.arguments().value(0).toString() + QLatin1Char(' ') + message.signature();
            connection.send(message.createReply());
            return true;
        }
        if (message.member() == QLatin1String("GetChildren")) {
            const QList<FakeReference> children{
                {applicationService, QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))}};
            connection.send(message.createReply(QVariant::fromValue(children)));
            return true;
        }
        return false;
    }
};

class AtspiClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qDBusRegisterMetaType<FakeReference>();
        qDBusRegisterMetaType<QList<FakeReference>>();
        if (!bus.isRunning())
            QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("no private session bus: ") + bus.error());
        savedAddress = qgetenv("AT_SPI_BUS_ADDRESS");
        qputenv("AT_SPI_BUS_ADDRESS", bus.address().toUtf8());

        applicationBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-application"));
        registryBus = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-registry"));
        ASSERT_TRUE(applicationBus.isConnected() && registryBus.isConnected());
        ASSERT_TRUE(applicationBus.registerVirtualObject(QStringLiteral("/org/a11y/atspi/accessible"), &application,
                                                         QDBusConnection::SubPath));
        registry.applicationService = applicationBus.baseService();
        ASSERT_TRUE(registryBus.registerVirtualObject(QStringLiteral("/org/a11y/atspi"), &registry,
                                                      QDBusConnection::SubPath));
        ASSERT_TRUE(registryBus.registerService(QStringLiteral("org.a11y.atspi.Registry")));
        // Moved only once registered: the bus gives each object a helper child,
        // which a parent in another thread could not own.
        uiThread.start();
        registryThread.start();
        application.moveToThread(&uiThread);
        registry.moveToThread(&registryThread);
        field = AtspiObject{applicationBus.baseService(), QStringLiteral("/org/a11y/atspi/accessible/field")};
    }

    void TearDown() override
    {
        client.reset();
        applicationBus.unregisterObject(QStringLiteral("/org/a11y/atspi/accessible"), QDBusConnection::UnregisterTree);
        registryBus.unregisterObject(QStringLiteral("/org/a11y/atspi"), QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-application"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-registry"));
        uiThread.quit();
        uiThread.wait();
        registryThread.quit();
        registryThread.wait();
        qputenv("AT_SPI_BUS_ADDRESS", savedAddress);
    }

    // Serves this thread's events for a while: the client's replies to its
    // own background calls arrive through them.
    static void serveEvents(int ms)
    {
        QElapsedTimer served;
        served.start();
        while (served.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Blocks the application's UI thread for this long, from now on.
    void freezeUiThread(int ms)
    {
        QMetaObject::invokeMethod(&application, [ms] { QThread::msleep(unsigned(ms)); }, Qt::QueuedConnection);
        QThread::msleep(20);
    }

    SessionBus bus;
    QByteArray savedAddress;
    QThread uiThread;
    QThread registryThread;
    FakeApplication application;
    FakeRegistry registry;
    QDBusConnection applicationBus{QString()};
    QDBusConnection registryBus{QString()};
    AtspiObject field;
    std::unique_ptr<AtspiClient> client = std::make_unique<AtspiClient>();
};

// Registries before at-spi2-core 2.45.1 ignore a registration with any other
// signature, and no focus event would ever arrive.
TEST_F(AtspiClientTest, RegistersForFocusEventsWithTheSignatureEveryRegistryAccepts)
{
    ASSERT_TRUE(client->connectToBus());
    EXPECT_EQ(registry.registrations,
              (QStringList{"object:state-changed:focused sas", "window:activate sas", "window:deactivate sas"}));
}

// Where nothing else tells which window has the focus (Wayland), a window
// that loses it says the focus went somewhere that may report nothing; a
// focus or activation event brings the application back.
TEST_F(AtspiClientTest, AWindowThatLosesTheFocusTakesItsApplicationOutOfFrontUntilItReportsAgain)
{
    ASSERT_TRUE(client->connectToBus());
    // The fake application lives in this process, which is not the app here.
    client->setOwnProcessId(1);
    QStringList events;
    QObject::connect(client.get(), &AtspiClient::focusMovedToApplication, client.get(),
                     [&](qint64 pid, const QString &) { events << QStringLiteral("moved %1").arg(pid); });
    QObject::connect(client.get(), &AtspiClient::focusLeftApplication, client.get(),
                     [&](qint64 pid) { events << QStringLiteral("left %1").arg(pid); });
    const auto send = [&](const QString &interface, const QString &member, const QString &detail, int value) {
        QDBusMessage signal =
            QDBusMessage::createSignal(QStringLiteral("/org/a11y/atspi/accessible/field"), interface, member);
        signal << detail << value << 0 << QVariant::fromValue(QDBusVariant(0)) << QVariantMap();
        applicationBus.send(signal);
        serveEvents(150);
    };
    const QString object = QStringLiteral("org.a11y.atspi.Event.Object");
    const QString window = QStringLiteral("org.a11y.atspi.Event.Window");
    const QString pid = QString::number(QCoreApplication::applicationPid());

    send(object, QStringLiteral("StateChanged"), QStringLiteral("focused"), 1);
    send(window, QStringLiteral("Deactivate"), QString(), 0);
    // Gone already: a second deactivation says nothing new.
    send(window, QStringLiteral("Deactivate"), QString(), 0);
    send(window, QStringLiteral("Activate"), QString(), 0);
    send(object, QStringLiteral("StateChanged"), QStringLiteral("focused"), 1);
    send(window, QStringLiteral("Deactivate"), QString(), 0);
    send(object, QStringLiteral("StateChanged"), QStringLiteral("focused"), 1);
    EXPECT_EQ(events, (QStringList{"moved " + pid, "left " + pid, "moved " + pid, "left " + pid, "moved " + pid}));
}

// Our own bridge answers on our GUI thread, which waits for the client's
// thread at the start and at the quit: a focus event of our own windows
// asks nothing of it (a name lookup there waited out a whole call).
TEST_F(AtspiClientTest, OurOwnFocusEventsAskNothingOfOurOwnBridge)
{
    ASSERT_TRUE(client->connectToBus());
    // The fake application lives in this process: it counts as our own.
    std::optional<QString> name;
    QObject::connect(client.get(), &AtspiClient::focusMovedToApplication, client.get(),
                     [&](qint64, const QString &named) { name = named; });
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/a11y/atspi/accessible/field"),
                                                     QStringLiteral("org.a11y.atspi.Event.Object"),
                                                     QStringLiteral("StateChanged"));
    signal << QStringLiteral("focused") << 1 << 0 << QVariant::fromValue(QDBusVariant(0)) << QVariantMap();
    applicationBus.send(signal);
    QElapsedTimer waited;
    waited.start();
    while (!name && waited.elapsed() < 5000)
        serveEvents(10);
    ASSERT_TRUE(name.has_value()) << "the focus event was not followed";
    EXPECT_EQ(*name, QString());
    EXPECT_EQ(application.calls, 0);
}

// Where the focused field can be: in an office suite's document, which
// manages its descendants as lists and tables do, and in a GTK 4.8 window,
// which marks what it holds only as visible, never as showing. A list's or a
// table's items are not searched (a spreadsheet can hold millions of cells),
// nor is a panel that is not even visible.
TEST_F(AtspiClientTest, TheFocusSearchFindsFieldsInDocumentsAndGtk4WindowsButNotInListsOrHiddenPanels)
{
    const struct {
        const char *name;
        uint container;
        uint containerStates;
        uint fieldStates;
        bool found;
    } cases[] = {
        {"document", kRoleDocumentText, kShowing | kManagesDescendants, kFocusedAndShowing, true},
        {"list", kRoleList, kShowing | kManagesDescendants, kFocusedAndShowing, false},
        {"table", kRoleTable, kShowing | kManagesDescendants, kFocusedAndShowing, false},
        {"GTK 4.8 panel", kRolePanel, kVisible, kFocused | kVisible, true},
        {"hidden panel", kRolePanel, 0, kFocused | kVisible, false},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        application.setTree({
            {QStringLiteral("root"), {kRoleApplication, 0, {QStringLiteral("window")}}},
            {QStringLiteral("window"), {kRoleFrame, kActive | kShowing | kVisible, {QStringLiteral("container")}}},
            {QStringLiteral("container"), {each.container, each.containerStates, {QStringLiteral("field")}}},
            {QStringLiteral("field"), {kRoleParagraph, each.fieldStates, {}}},
        });
        client = std::make_unique<AtspiClient>();
        const AtspiFocus focus = client->focusedElement(QCoreApplication::applicationPid());
        ASSERT_EQ(focus.object.has_value(), each.found);
        EXPECT_EQ(focus.kind, each.found ? FocusAnswer::Kind::element : FocusAnswer::Kind::nothingFocused);
        if (focus.object) {
            EXPECT_EQ(focus.object->path, field.path);
        }
    }
}

// An application may announce another element after the focused one:
// LibreOffice Writer announces the window's root pane, which does not keep
// the focus, before or after the paragraph that has it. The newest
// announced element that still holds the focus is the answer, without a
// search through a window slower to answer than the search may take; one
// that no longer holds it is never the answer.
TEST_F(AtspiClientTest, TheFocusIsTheNewestAnnouncedElementThatStillHoldsIt)
{
    const qint64 ours = QCoreApplication::applicationPid();
    const auto window = [](uint paragraphStates) {
        // A menu bar's worth of elements before the document.
        QStringList children;
        for (int i = 0; i < 12; ++i)
            children << QStringLiteral("menu%1").arg(i);
        children << QStringLiteral("pane");
        QHash<QString, FakeApplication::Element> tree{
            {QStringLiteral("root"), {kRoleApplication, 0, {QStringLiteral("window")}}},
            {QStringLiteral("window"), {kRoleFrame, kActive | kShowing | kVisible, children}},
            {QStringLiteral("pane"), {kRolePanel, kShowing | kVisible, {QStringLiteral("document")}}},
            {QStringLiteral("document"),
             {kRoleDocumentText, kShowing | kManagesDescendants, {QStringLiteral("paragraph")}}},
            {QStringLiteral("paragraph"), {kRoleParagraph, paragraphStates, {}}},
        };
        for (int i = 0; i < 12; ++i)
            tree.insert(QStringLiteral("menu%1").arg(i), {kRolePanel, kShowing | kVisible, {}});
        return tree;
    };
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/");
    const struct {
        const char *name;
        uint paragraphStates;
        FocusAnswer::Kind kind;
    } cases[] = {
        {"the paragraph holds it", kFocusedAndShowing, FocusAnswer::Kind::element},
        // The search then finds no end in the slow window's time.
        {"nothing holds it any more", kShowing, FocusAnswer::Kind::unanswered},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        application.setTree(window(each.paragraphStates));
        client = std::make_unique<AtspiClient>();
        ASSERT_TRUE(client->connectToBus());
        // The fake application lives in this process, which is not the app here.
        client->setOwnProcessId(1);
        int moved = 0;
        int left = 0;
        QObject::connect(client.get(), &AtspiClient::focusMovedToApplication, client.get(),
                         [&](qint64, const QString &) { ++moved; });
        QObject::connect(client.get(), &AtspiClient::focusLeftApplication, client.get(), [&](qint64) { ++left; });
        const auto send = [&](const QString &element, const QString &interface, const QString &member,
                              const QString &detail) {
            QDBusMessage signal = QDBusMessage::createSignal(path + element, interface, member);
            signal << detail << 1 << 0 << QVariant::fromValue(QDBusVariant(0)) << QVariantMap();
            applicationBus.send(signal);
        };
        const QString object = QStringLiteral("org.a11y.atspi.Event.Object");
        send(QStringLiteral("paragraph"), object, QStringLiteral("StateChanged"), QStringLiteral("focused"));
        send(QStringLiteral("pane"), object, QStringLiteral("StateChanged"), QStringLiteral("focused"));
        // The user looks at another window and comes back: these events
        // arrive after the focus events, so the client has handled those.
        const QString windowEvent = QStringLiteral("org.a11y.atspi.Event.Window");
        send(QStringLiteral("window"), windowEvent, QStringLiteral("Deactivate"), QString());
        send(QStringLiteral("window"), windowEvent, QStringLiteral("Activate"), QString());
        QElapsedTimer waited;
        waited.start();
        while (moved < 2 && waited.elapsed() < 5000)
            serveEvents(10);
        ASSERT_EQ(left, 1);

        application.answerMs = 50;
        const AtspiFocus focus = client->focusedElement(ours);
        application.answerMs = 0;
        EXPECT_EQ(focus.kind, each.kind);
        EXPECT_EQ(focus.object.has_value(), each.kind == FocusAnswer::Kind::element);
        if (focus.object) {
            EXPECT_EQ(focus.object->path, path + QStringLiteral("paragraph"));
        }
    }
}

// The element of the latest focus event is where keys go: one that does not
// say in time whether it still holds the focus may, so it is unanswered, not
// nothing, and never passed over for an older one that answers.
TEST_F(AtspiClientTest, AFocusEventsElementThatDoesNotAnswerIsUnansweredNotPassedOver)
{
    const qint64 ours = QCoreApplication::applicationPid();
    application.setTree({
        {QStringLiteral("root"), {kRoleApplication, 0, {QStringLiteral("window")}}},
        {QStringLiteral("window"), {kRoleFrame, kActive | kShowing | kVisible, {QStringLiteral("entry")}}},
        {QStringLiteral("entry"), {kRoleEntry, kFocusedAndShowing | kVisible, {}}},
        {QStringLiteral("password"), {kRoleEntry, kFocusedAndShowing | kVisible, {}}},
        {QStringLiteral("lost"), {kRoleEntry, kShowing | kVisible, {}}},
    });
    const struct {
        const char *name;
        const char *newest; // the element the latest focus event named
        int stateAnswerMs;
        FocusAnswer::Kind keyboardFocus;
        FocusAnswer::Kind applicationFocus;
        const char *found;
    } cases[] = {
        {"it answers", "password", 0, FocusAnswer::Kind::element, FocusAnswer::Kind::element, "password"},
        {"it answers too late", "password", 300, FocusAnswer::Kind::unanswered, FocusAnswer::Kind::unanswered,
         nullptr},
        // An older element that still holds it is the application's focus.
        {"it lost the focus", "lost", 0, FocusAnswer::Kind::nothingFocused, FocusAnswer::Kind::element, "entry"},
    };
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/");
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        client = std::make_unique<AtspiClient>();
        ASSERT_TRUE(client->connectToBus());
        client->setOwnProcessId(1);
        int moved = 0;
        QObject::connect(client.get(), &AtspiClient::focusMovedToApplication, client.get(),
                         [&](qint64, const QString &) { ++moved; });
        const quint64 movesBefore = client->focusMoves();
        for (const QString &element : {QStringLiteral("entry"), QString::fromLatin1(each.newest)}) {
            QDBusMessage signal = QDBusMessage::createSignal(path + element, QStringLiteral("org.a11y.atspi.Event.Object"),
                                                             QStringLiteral("StateChanged"));
            signal << QStringLiteral("focused") << 1 << 0 << QVariant::fromValue(QDBusVariant(0)) << QVariantMap();
            applicationBus.send(signal);
        }
        QElapsedTimer waited;
        waited.start();
        while (client->focusMoves() < movesBefore + 2 && waited.elapsed() < 5000)
            serveEvents(10);
        ASSERT_EQ(client->focusMoves(), movesBefore + 2) << "each element named moves the focus on";
        ASSERT_EQ(moved, 1);

        application.setStateAnswerMs(QLatin1String(each.newest), each.stateAnswerMs);
        client->setDeadline(QDeadlineTimer(150));
        const AtspiFocus keyboard = client->keyboardFocusElement();
        client->setDeadline(QDeadlineTimer(150));
        const AtspiFocus focus = client->focusedElement(ours);
        client->setDeadline(QDeadlineTimer::Forever);
        application.setStateAnswerMs(QLatin1String(each.newest), 0);

        EXPECT_EQ(keyboard.kind, each.keyboardFocus);
        EXPECT_EQ(focus.kind, each.applicationFocus);
        EXPECT_EQ(focus.object.has_value(), each.found != nullptr);
        if (focus.object) {
            EXPECT_EQ(focus.object->path, path + QLatin1String(each.found));
        }
    }
}

// Only an answer tells where keys would go: an application that answered
// that nothing has the focus, or that is not on the bus at all, is told from
// one that did not answer (frozen, or slower than the caller's deadline).
TEST_F(AtspiClientTest, TheFocusAnswerTellsSilenceFromNothingFocused)
{
    const qint64 ours = QCoreApplication::applicationPid();
    // A window whose elements hold no focus.
    application.setTree({
        {QStringLiteral("root"), {kRoleApplication, 0, {QStringLiteral("window")}}},
        {QStringLiteral("window"), {kRoleFrame, kActive | kShowing | kVisible, {QStringLiteral("entry")}}},
        {QStringLiteral("entry"), {kRoleEntry, kShowing | kVisible, {}}},
    });
    const struct {
        const char *name;
        qint64 pid;
        std::function<void()> setUp;
        FocusAnswer::Kind kind;
    } cases[] = {
        {"nothing focused", ours, {}, FocusAnswer::Kind::nothingFocused},
        {"not on the bus", 1, {}, FocusAnswer::Kind::notAccessible},
        {"slower than the deadline",
         ours,
         [this] {
             application.answerMs = 300;
             client->setDeadline(QDeadlineTimer(100));
         },
         FocusAnswer::Kind::unanswered},
        // Every call answered, but too slowly for the search to reach the
        // end of a large window in its time: nothing says no field has it.
        {"slower than the search",
         ours,
         [this] {
             QHash<QString, FakeApplication::Element> tree{
                 {QStringLiteral("root"), {kRoleApplication, 0, {QStringLiteral("window")}}}};
             QStringList entries;
             for (int i = 0; i < 40; ++i) {
                 entries << QStringLiteral("entry%1").arg(i);
                 tree.insert(entries.constLast(), {kRoleEntry, kShowing | kVisible, {}});
             }
             tree.insert(QStringLiteral("window"), {kRoleFrame, kActive | kShowing | kVisible, entries});
             application.setTree(tree);
             application.answerMs = 30;
         },
         FocusAnswer::Kind::unanswered},
        // Last: it stays frozen until the test ends.
        {"frozen", ours, [this] { freezeUiThread(1000); }, FocusAnswer::Kind::unanswered},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        client = std::make_unique<AtspiClient>();
        ASSERT_TRUE(client->connectToBus());
        if (each.setUp)
            each.setUp();
        const AtspiFocus focus = client->focusedElement(each.pid);
        EXPECT_EQ(focus.kind, each.kind);
        EXPECT_FALSE(focus.object.has_value());
        application.answerMs = 0;
    }
}

// An element that is gone (its document closed) answers with an error: it
// may no longer be written, nor taken for an open field.
TEST_F(AtspiClientTest, AnElementThatIsGoneIsNotAnOpenField)
{
    ASSERT_TRUE(client->connectToBus());
    const AtspiObject gone{field.service, QStringLiteral("/org/a11y/atspi/accessible/gone")};
    EXPECT_EQ(client->protection(gone), FieldProtection::unreadable);
    EXPECT_EQ(client->value(gone), std::nullopt);
    EXPECT_EQ(client->replaceText(gone, TextRange{0, 0}, QStringLiteral("words")), WriteOutcome::refused);
    EXPECT_EQ(client->protection(field), FieldProtection::none);
}

// Accented letters, CJK and emoji (one followed by a U+FEFF of its own),
// before the caret and inserted: the field ends up with exactly the text, and
// reads back as it is, in each toolkit's units.
TEST_F(AtspiClientTest, SelectionAndWritesUseTheUnitsOfTheApplicationsBridge)
{
    const QString before = QString::fromUtf8("café 😀 東京");
    const QString text = QString::fromUtf8(" crème brûlée 🍮\uFEFF today 😀");
    for (const char *toolkit : {"Qt", "GTK", "Gecko"}) {
        SCOPED_TRACE(toolkit);
        client = std::make_unique<AtspiClient>();
        ASSERT_TRUE(client->connectToBus());
        application.toolkit = QLatin1String(toolkit);
        application.setValue(before, before.size());
        EXPECT_EQ(client->value(field), before);
        EXPECT_EQ(client->selection(field), (TextRange{before.size(), 0}));
        EXPECT_EQ(client->replaceText(field, TextRange{before.size(), 0}, text), WriteOutcome::written);
        EXPECT_EQ(application.value(), before + text);
        EXPECT_EQ(client->value(field), before + text);
    }
}

TEST_F(AtspiClientTest, ATerminalsScreenIsNeverWrittenInto)
{
    application.role = kRoleTerminal;
    application.editable = false;
    application.setValue(QStringLiteral("$ "), 2);
    ASSERT_TRUE(client->connectToBus());
    EXPECT_EQ(client->isTerminal(field), YesNo::yes);
    EXPECT_EQ(client->replaceText(field, TextRange{2, 0}, QStringLiteral("ls")), WriteOutcome::refused);
    EXPECT_EQ(application.inserts, 0);
}

// Whether the target is a terminal and whether it is of Chromium's toolkit
// decide what may be sent to it: a question the take's time for answers cut
// short leaves them unknown, never "no" and "none". A toolkit once named is
// the application's: asked again, it costs no time for answers.
TEST_F(AtspiClientTest, AnUnansweredRoleOrToolkitIsUnknownAndANamedToolkitIsKept)
{
    const qint64 ours = QCoreApplication::applicationPid();
    application.toolkit = QStringLiteral("Chromium");
    application.setTree({
        {QStringLiteral("root"), {kRoleApplication, 0, {QStringLiteral("screen")}}},
        {QStringLiteral("screen"), {kRoleTerminal, kFocusedAndShowing | kVisible, {}}},
    });
    AtspiAccessibility accessibility;
    const FocusAnswer focus = accessibility.focusedElement(ours);
    ASSERT_EQ(focus.kind, FocusAnswer::Kind::element);

    application.answerMs = 300;
    accessibility.setAnswerBudget(100);
    EXPECT_EQ(accessibility.isTerminal(*focus.element), YesNo::unknown);
    accessibility.setAnswerBudget(100);
    EXPECT_EQ(accessibility.toolkitName(ours), ToolkitAnswer::unanswered());

    application.answerMs = 0;
    accessibility.setAnswerBudget(std::nullopt);
    EXPECT_EQ(accessibility.isTerminal(*focus.element), YesNo::yes);
    EXPECT_EQ(accessibility.toolkitName(ours), ToolkitAnswer::named(QStringLiteral("Chromium")));

    application.answerMs = 300;
    accessibility.setAnswerBudget(100);
    EXPECT_EQ(accessibility.toolkitName(ours), ToolkitAnswer::named(QStringLiteral("Chromium")));
    EXPECT_EQ(accessibility.answerBudgetLeft(), 100);
}

// The write went out; the application carries it out but answers late.
TEST_F(AtspiClientTest, AWriteWhoseAnswerDoesNotComeIsUnansweredNotRefused)
{
    application.setValue(QStringLiteral("Hello"), 5);
    application.insertAnswerMs = 1200;
    ASSERT_TRUE(client->connectToBus());
    EXPECT_EQ(client->replaceText(field, TextRange{5, 0}, QStringLiteral(" world")), WriteOutcome::unanswered);
    EXPECT_EQ(application.inserts, 1);
}

// Frozen UI: its bus library still answers pings, so only a call its UI
// thread serves tells that it is back.
TEST_F(AtspiClientTest, AFrozenApplicationIsSkippedUntilItsUiThreadAnswersAgain)
{
    application.setValue(QStringLiteral("Hello"), 5);
    ASSERT_TRUE(client->connectToBus());
    freezeUiThread(2500);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(client->protection(field), FieldProtection::unanswered);
    EXPECT_GE(timer.elapsed(), 700) << "a whole call's time-out";

    serveEvents(200);
    timer.restart();
    EXPECT_EQ(client->value(field), std::nullopt);
    EXPECT_LT(timer.elapsed(), 100) << "written off while frozen";

    serveEvents(2500);
    EXPECT_EQ(client->value(field), QStringLiteral("Hello")) << "answering again";
}

// A call cut short by the caller's own deadline says nothing about the
// application: a slow but living one is asked again as before.
TEST_F(AtspiClientTest, ACallCutShortByTheCallersDeadlineDoesNotWriteTheApplicationOff)
{
    application.setValue(QStringLiteral("Hello"), 5);
    ASSERT_TRUE(client->connectToBus());
    application.answerMs = 300;
    client->setDeadline(QDeadlineTimer(100));
    EXPECT_EQ(client->protection(field), FieldProtection::unanswered);
    client->setDeadline(QDeadlineTimer::Forever);
    EXPECT_EQ(client->value(field), QStringLiteral("Hello"));
}

} // namespace
