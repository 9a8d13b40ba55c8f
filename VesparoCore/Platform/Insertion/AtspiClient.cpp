#include "Platform/Insertion/AtspiClient.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>

#include <algorithm>
#include <vector>

namespace {

// Per call; a job's own deadline may end it sooner.
constexpr int kCallTimeoutMs = 800;
// The bus launcher may be started by the address request.
constexpr int kLauncherTimeoutMs = 2000;
constexpr int kStatusTimeoutMs = 500;
// A hung application is asked until it answers again.
constexpr int kProbeTimeoutMs = 25000;
// The tree search for a focused element stops after this much work.
constexpr int kSearchNodeBudget = 4000;
constexpr int kSearchTimeBudgetMs = 500;
constexpr int kMaxChildren = 512;
// Elements named by focus events that are asked before a search.
constexpr int kFocusEventsKept = 4;

// AT-SPI's state and role numbers (atspi-constants.h).
constexpr int kStateActive = 1;
constexpr int kStateDefunct = 6;
constexpr int kStateFocused = 12;
constexpr int kStateShowing = 25;
constexpr int kStateVisible = 30;
constexpr int kStateManagesDescendants = 31;
constexpr uint kRoleComboBox = 11;
constexpr uint kRolePasswordText = 40;
constexpr uint kRoleTerminal = 60;
constexpr uint kRoleText = 61;
constexpr uint kRoleParagraph = 73;
constexpr uint kRoleEditbar = 77;
constexpr uint kRoleEntry = 79;
constexpr uint kRoleDocumentText = 94;

const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kText = QStringLiteral("org.a11y.atspi.Text");
const QString kEditableText = QStringLiteral("org.a11y.atspi.EditableText");
const QString kComponent = QStringLiteral("org.a11y.atspi.Component");
const QString kApplication = QStringLiteral("org.a11y.atspi.Application");
const QString kDBus = QStringLiteral("org.freedesktop.DBus");

constexpr quint64 bit(int state)
{
    return quint64(1) << state;
}

bool isSilence(const QString &errorName)
{
    return errorName == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        || errorName == QLatin1String("org.freedesktop.DBus.Error.Timeout")
        || errorName == QLatin1String("org.freedesktop.DBus.Error.TimedOut");
}

std::optional<QList<AtspiObject>> objectsOf(const QVariant &value)
{
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a(so)"))
        return std::nullopt;
    QList<AtspiObject> objects;
    argument.beginArray();
    while (!argument.atEnd()) {
        QString service;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> service >> path;
        argument.endStructure();
        objects.append({service, path.path()});
    }
    argument.endArray();
    return objects;
}

// AT-SPI counts characters (code points); QString counts UTF-16 units.
qsizetype utf16Offset(const QString &text, qint64 codePoints)
{
    qsizetype units = 0;
    for (qint64 seen = 0; seen < codePoints && units < text.size(); ++seen) {
        const bool pair = text.at(units).isHighSurrogate() && units + 1 < text.size()
            && text.at(units + 1).isLowSurrogate();
        units += pair ? 2 : 1;
    }
    return units;
}

// Gecko's text without the U+FEFF it puts after each character outside the
// Basic Multilingual Plane; one that the text itself holds stays.
QString withoutPadding(const QString &padded)
{
    QString text;
    text.reserve(padded.size());
    for (qsizetype i = 0; i < padded.size(); ++i) {
        text.append(padded.at(i));
        const bool pairEnds = padded.at(i).isLowSurrogate() && i > 0 && padded.at(i - 1).isHighSurrogate();
        if (pairEnds && i + 1 < padded.size() && padded.at(i + 1) == QChar(0xFEFF))
            ++i;
    }
    return text;
}

qint64 codePointOffset(const QString &text, qsizetype units)
{
    qint64 codePoints = 0;
    for (qsizetype i = 0; i < units && i < text.size(); ++i) {
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()))
            ++codePoints;
    }
    return codePoints;
}

} // namespace

AtspiClient::AtspiClient(QObject *parent)
    : QObject(parent)
    , m_connectionName(QStringLiteral("quilvo-atspi-%1").arg(quintptr(this), 0, 16))
    , m_bus(m_connectionName)
{
}

AtspiClient::~AtspiClient()
{
    if (m_connected)
        QDBusConnection::disconnectFromBus(m_connectionName);
}

bool AtspiClient::connectToBus()
{
    if (m_connected && m_bus.isConnected())
        return true;
    if (m_connected) {
        // The bus went away (its launcher restarted): start afresh.
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_connected = false;
        m_hung.clear();
        m_processes.clear();
        m_names.clear();
        m_textUnits.clear();
        m_lastFocus.reset();
        m_lastFocusPid.reset();
        m_focusEvents.clear();
    }
    QString address = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (address.isEmpty()) {
        const QDBusConnection session = QDBusConnection::sessionBus();
        if (!session.isConnected())
            return false;
        const QDBusMessage reply = session.call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
            QDBus::Block, std::min(kLauncherTimeoutMs, std::max(1, callTimeoutMs() * 3)));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        address = reply.arguments().constFirst().toString();
    }
    if (address.isEmpty())
        return false;
    m_bus = QDBusConnection::connectToBus(address, m_connectionName);
    if (!m_bus.isConnected()) {
        QDBusConnection::disconnectFromBus(m_connectionName);
        return false;
    }
    m_connected = true;
    m_bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"),
                  this, SLOT(onStateChanged(QDBusMessage)));
    // Applications send focus events only while someone listens for them.
    // The signature is "sas": registries before 2.45.1 ignore a call with a
    // third argument.
    call(kRegistry, QStringLiteral("/org/a11y/atspi/registry"), QStringLiteral("org.a11y.atspi.Registry"),
         QStringLiteral("RegisterEvent"), {QStringLiteral("object:state-changed:focused"), QStringList()});
    // A window losing the focus tells that it went elsewhere, perhaps to a
    // window that reports nothing (what a Wayland desktop shows nobody else).
    const QString window = QStringLiteral("org.a11y.atspi.Event.Window");
    m_bus.connect(QString(), QString(), window, QStringLiteral("Activate"), this, SLOT(onWindowActivated(QDBusMessage)));
    m_bus.connect(QString(), QString(), window, QStringLiteral("Deactivate"), this,
                  SLOT(onWindowDeactivated(QDBusMessage)));
    for (const char *event : {"window:activate", "window:deactivate"})
        call(kRegistry, QStringLiteral("/org/a11y/atspi/registry"), QStringLiteral("org.a11y.atspi.Registry"),
             QStringLiteral("RegisterEvent"), {QString::fromLatin1(event), QStringList()});
    return true;
}

bool AtspiClient::enabled()
{
    const QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    get.setAutoStartService(false);
    const QDBusMessage reply = session.call(get, QDBus::Block, std::min(kStatusTimeoutMs, callTimeoutMs()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()
        || !reply.arguments().constFirst().value<QDBusVariant>().variant().toBool())
        return false;
    return connectToBus() && call(kRegistry, kRootPath, kAccessible, QStringLiteral("GetChildren")).ok;
}

int AtspiClient::callTimeoutMs() const
{
    if (m_deadline.isForever())
        return kCallTimeoutMs;
    return int(std::min<qint64>(kCallTimeoutMs, m_deadline.remainingTime()));
}

AtspiClient::Reply AtspiClient::call(const QString &service, const QString &path, const QString &interface,
                                     const QString &method, const QList<QVariant> &arguments)
{
    // Without a connection nobody answers either.
    const int timeout = callTimeoutMs();
    if (!m_connected || timeout <= 0 || m_hung.contains(service)) {
        ++m_silentCalls;
        return {{}, false, true, false};
    }
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = m_bus.call(message, QDBus::Block, timeout);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return {reply.arguments(), true, false, true};
    const bool silent = isSilence(reply.errorName());
    if (silent)
        ++m_silentCalls;
    // A call cut short by the job's own deadline says nothing about the
    // application: a slow but living one is not written off.
    if (silent && timeout >= kCallTimeoutMs)
        markHung(service);
    return {{}, false, silent, true};
}

AtspiClient::Reply AtspiClient::property(const AtspiObject &object, const QString &interface, const QString &name)
{
    Reply reply = call(object.service, object.path, QStringLiteral("org.freedesktop.DBus.Properties"),
                       QStringLiteral("Get"), {interface, name});
    if (reply.ok && !reply.arguments.isEmpty())
        reply.arguments = {reply.arguments.constFirst().value<QDBusVariant>().variant()};
    else
        reply.ok = false;
    return reply;
}

void AtspiClient::markHung(const QString &service)
{
    // Only applications: the bus itself and the registry are never written off.
    if (!service.startsWith(QLatin1Char(':')) || m_hung.contains(service))
        return;
    m_hung.insert(service);
    // The toolkits answer accessibility calls on their UI thread, which is
    // what froze; Peer.Ping is answered by the bus library's own thread.
    const QDBusMessage probe = QDBusMessage::createMethodCall(service, kRootPath, kAccessible, QStringLiteral("GetRole"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(probe, kProbeTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, service, watcher] {
        watcher->deleteLater();
        m_hung.remove(service);
        if (watcher->isError() && isSilence(watcher->error().name()) && m_connected && m_bus.isConnected())
            markHung(service);
    });
}

std::optional<qint64> AtspiClient::processOf(const QString &service)
{
    const auto known = m_processes.constFind(service);
    if (known != m_processes.constEnd())
        return *known;
    const Reply reply = call(kDBus, QStringLiteral("/org/freedesktop/DBus"), kDBus,
                             QStringLiteral("GetConnectionUnixProcessID"), {service});
    if (!reply.ok || reply.arguments.isEmpty())
        return std::nullopt;
    const qint64 pid = reply.arguments.constFirst().toLongLong();
    if (pid <= 0)
        return std::nullopt;
    if (service.startsWith(QLatin1Char(':')))
        m_processes.insert(service, pid);
    return pid;
}

void AtspiClient::onWindowActivated(const QDBusMessage &message)
{
    windowActivation(message.service(), true);
}

void AtspiClient::onWindowDeactivated(const QDBusMessage &message)
{
    windowActivation(message.service(), false);
}

void AtspiClient::windowActivation(const QString &service, bool active)
{
    const auto pid = processOf(service);
    // Our own windows say they are active whenever Qt thinks so, which a
    // panel that never takes the focus makes it think too: the focus reports
    // of other applications tell where it went.
    if (!pid || *pid == m_ownPid)
        return;
    if (active && m_lastFocusPid != pid) {
        ++m_focusMoves;
        m_lastFocusPid = pid;
        emit focusMovedToApplication(*pid, applicationName(*pid).value_or(QString()));
    } else if (!active && m_lastFocusPid == pid) {
        // Another application's activation may have come first: only the
        // window that holds the focus loses it.
        ++m_focusMoves;
        m_lastFocusPid.reset();
        emit focusLeftApplication(*pid);
    }
}

void AtspiClient::onStateChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).toString() != QLatin1String("focused") || arguments.at(1).toInt() != 1)
        return;
    const auto pid = processOf(message.service());
    if (!pid)
        return;
    const AtspiObject focused{message.service(), message.path()};
    if (m_lastFocus != focused || m_lastFocusPid != pid)
        ++m_focusMoves;
    m_lastFocus = focused;
    m_focusEvents.removeIf([&](const FocusEvent &event) { return event.object == *m_lastFocus; });
    m_focusEvents.prepend({*m_lastFocus, *pid});
    if (m_focusEvents.size() > kFocusEventsKept)
        m_focusEvents.removeLast();
    const bool moved = m_lastFocusPid != pid;
    m_lastFocusPid = pid;
    if (!moved)
        return;
    // Our own name is asked of nobody: our bridge answers on the GUI thread,
    // which at the start and at the quit may be waiting for this one.
    const QString name = *pid == m_ownPid ? QString() : applicationName(*pid).value_or(QString());
    emit focusMovedToApplication(*pid, name);
}

std::optional<AtspiObject> AtspiClient::findApplication(qint64 pid, bool *silent)
{
    const int silentBefore = m_silentCalls;
    const Reply reply = call(kRegistry, kRootPath, kAccessible, QStringLiteral("GetChildren"));
    const auto applications = reply.ok && !reply.arguments.isEmpty() ? objectsOf(reply.arguments.constFirst())
                                                                      : std::nullopt;
    std::optional<AtspiObject> found;
    for (const AtspiObject &application : applications.value_or(QList<AtspiObject>())) {
        if (processOf(application.service) == pid) {
            found = application;
            break;
        }
    }
    // An application whose process the bus did not tell in time may be
    // the one.
    if (silent)
        *silent = !found && m_silentCalls != silentBefore;
    return found;
}

std::optional<quint64> AtspiClient::states(const AtspiObject &object)
{
    const Reply reply = call(object.service, object.path, kAccessible, QStringLiteral("GetState"));
    if (!reply.ok || reply.arguments.isEmpty() || !reply.arguments.constFirst().canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = reply.arguments.constFirst().value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("au"))
        return std::nullopt;
    quint64 states = 0;
    int word = 0;
    argument.beginArray();
    while (!argument.atEnd()) {
        uint bits = 0;
        argument >> bits;
        if (word < 2)
            states |= quint64(bits) << (32 * word);
        ++word;
    }
    argument.endArray();
    return states;
}

std::optional<QList<AtspiObject>> AtspiClient::children(const AtspiObject &object)
{
    const Reply reply = call(object.service, object.path, kAccessible, QStringLiteral("GetChildren"));
    if (!reply.ok || reply.arguments.isEmpty())
        return std::nullopt;
    auto objects = objectsOf(reply.arguments.constFirst());
    if (objects && objects->size() > kMaxChildren)
        objects->resize(kMaxChildren);
    return objects;
}

std::optional<uint> AtspiClient::role(const AtspiObject &object)
{
    const Reply reply = call(object.service, object.path, kAccessible, QStringLiteral("GetRole"));
    if (!reply.ok || reply.arguments.isEmpty())
        return std::nullopt;
    return reply.arguments.constFirst().toUInt();
}

AtspiFocus AtspiClient::focusedElement(qint64 pid)
{
    using Kind = FocusAnswer::Kind;
    if (!connectToBus())
        return {Kind::unanswered, std::nullopt};
    const int silentBefore = m_silentCalls;
    // The newest element of the application's focus events that still holds
    // the focus, not only the newest one: LibreOffice Writer announces the
    // window's root pane, which does not keep the focus, before or after its
    // focused paragraph (which its GTK bridge announces from an idle
    // callback). The search below reaches a document's paragraph only after
    // hundreds of calls, more than its budget while the application is busy.
    // One that did not say whether it still holds the focus may: an older
    // one is not taken in its place.
    for (const FocusEvent &event : std::as_const(m_focusEvents)) {
        if (event.pid != pid)
            continue;
        const int silentBeforeState = m_silentCalls;
        const auto focusStates = states(event.object);
        if (m_silentCalls != silentBeforeState)
            return {Kind::unanswered, std::nullopt};
        if (focusStates && (*focusStates & bit(kStateFocused)))
            return {Kind::element, event.object};
    }
    bool registrySilent = false;
    const auto application = findApplication(pid, &registrySilent);
    if (!application)
        return {registrySilent ? Kind::unanswered : Kind::notAccessible, std::nullopt};

    // Depth first through what is showing; active windows first. Lists and
    // tables that manage their descendants hold no text field of interest,
    // but an office suite's document does: its paragraphs take the focus.
    QElapsedTimer spent;
    spent.start();
    int visited = 0;
    std::vector<AtspiObject> stack;
    const auto pushChildren = [&](const AtspiObject &parent, bool activeFirst) {
        auto kids = children(parent);
        if (!kids)
            return;
        if (activeFirst) {
            std::stable_partition(kids->begin(), kids->end(), [&](const AtspiObject &child) {
                const auto childStates = states(child);
                return childStates && (*childStates & bit(kStateActive));
            });
        }
        for (auto it = kids->crbegin(); it != kids->crend(); ++it)
            stack.push_back(*it);
    };
    pushChildren(*application, true);
    // A focused container (Qt marks the widget that holds the focus proxy,
    // say an editor's frame) may hold the focused field: the deepest one wins.
    std::optional<AtspiObject> found;
    // GTK 4.8 marks only its windows as showing and what they hold only as
    // visible: what is visible is searched once nothing showing has the focus.
    std::vector<AtspiObject> onlyVisible;
    bool searchingVisible = false;
    while (visited < kSearchNodeBudget && spent.elapsed() < kSearchTimeBudgetMs && !m_deadline.hasExpired()) {
        if (stack.empty()) {
            if (found || searchingVisible || onlyVisible.empty())
                break;
            searchingVisible = true;
            stack.assign(onlyVisible.crbegin(), onlyVisible.crend());
        }
        const AtspiObject node = stack.back();
        stack.pop_back();
        ++visited;
        const auto nodeStates = states(node);
        if (!nodeStates || (*nodeStates & bit(kStateDefunct)))
            continue;
        const bool showing = *nodeStates & bit(kStateShowing);
        if ((*nodeStates & bit(kStateFocused)) && (showing || !found)) {
            found = node;
            stack.clear();
        }
        if (!showing) {
            if (!(*nodeStates & bit(kStateVisible)))
                continue;
            if (!searchingVisible) {
                if (!found)
                    onlyVisible.push_back(node);
                continue;
            }
        }
        if ((*nodeStates & bit(kStateManagesDescendants)) && role(node) != kRoleDocumentText)
            continue;
        pushChildren(node, false);
    }
    if (found)
        return {Kind::element, found};
    // Parts of the tree that did not answer, or that a slow application left
    // unsearched in time, may hold the focus.
    const bool walked = stack.empty() && (searchingVisible || onlyVisible.empty());
    const bool outOfTime = !walked && spent.elapsed() >= kSearchTimeBudgetMs;
    if (m_silentCalls != silentBefore || m_deadline.hasExpired() || outOfTime)
        return {Kind::unanswered, std::nullopt};
    return {Kind::nothingFocused, std::nullopt};
}

AtspiFocus AtspiClient::keyboardFocusElement()
{
    using Kind = FocusAnswer::Kind;
    if (!connectToBus())
        return {Kind::unanswered, std::nullopt};
    if (!m_lastFocus || m_lastFocusPid == m_ownPid)
        return {Kind::nothingFocused, std::nullopt};
    const int silentBefore = m_silentCalls;
    const auto focusStates = states(*m_lastFocus);
    if (m_silentCalls != silentBefore)
        return {Kind::unanswered, std::nullopt};
    if (focusStates && (*focusStates & bit(kStateFocused)))
        return {Kind::element, m_lastFocus};
    return {Kind::nothingFocused, std::nullopt};
}

FieldProtection AtspiClient::protection(const AtspiObject &object)
{
    const Reply reply = call(object.service, object.path, kAccessible, QStringLiteral("GetRole"));
    if (reply.silent)
        return FieldProtection::unanswered;
    // An error instead of a role: the element is gone, or tells nothing.
    if (!reply.ok || reply.arguments.isEmpty())
        return FieldProtection::unreadable;
    if (reply.arguments.constFirst().toUInt() == kRolePasswordText)
        return FieldProtection::password;
    return FieldProtection::none;
}

std::optional<QString> AtspiClient::fullText(const AtspiObject &object)
{
    const Reply count = property(object, kText, QStringLiteral("CharacterCount"));
    if (!count.ok || count.arguments.constFirst().toInt() < 0)
        return std::nullopt;
    const Reply text = call(object.service, object.path, kText, QStringLiteral("GetText"),
                            {0, count.arguments.constFirst().toInt()});
    if (!text.ok || text.arguments.isEmpty())
        return std::nullopt;
    QString value = text.arguments.constFirst().toString();
    if (textUnits(object.service) == TextUnits::paddedUtf16)
        value = withoutPadding(value);
    return value;
}

std::optional<AtspiClient::CodePointRange> AtspiClient::selectionOf(const AtspiObject &object)
{
    const Reply selections = call(object.service, object.path, kText, QStringLiteral("GetNSelections"));
    if (!selections.ok || selections.arguments.isEmpty())
        return std::nullopt;
    if (selections.arguments.constFirst().toInt() > 0) {
        const Reply range = call(object.service, object.path, kText, QStringLiteral("GetSelection"), {0});
        if (!range.ok || range.arguments.size() < 2)
            return std::nullopt;
        const int start = range.arguments.at(0).toInt();
        const int end = range.arguments.at(1).toInt();
        return CodePointRange{std::min(start, end), std::max(start, end)};
    }
    const Reply caret = property(object, kText, QStringLiteral("CaretOffset"));
    if (!caret.ok || caret.arguments.constFirst().toInt() < 0)
        return std::nullopt;
    return CodePointRange{caret.arguments.constFirst().toInt(), caret.arguments.constFirst().toInt()};
}

// A field whose role cannot be read is left alone as well as a password field.
bool AtspiClient::mayTouch(const AtspiObject &object)
{
    const Reply reply = call(object.service, object.path, kAccessible, QStringLiteral("GetRole"));
    return reply.ok && !reply.arguments.isEmpty() && reply.arguments.constFirst().toUInt() != kRolePasswordText;
}

std::optional<QString> AtspiClient::value(const AtspiObject &object)
{
    if (!mayTouch(object))
        return std::nullopt;
    return fullText(object);
}

std::optional<AtspiClient::TextUnits> AtspiClient::textUnits(const QString &service)
{
    const auto known = m_textUnits.constFind(service);
    if (known != m_textUnits.constEnd())
        return *known;
    const Reply name = property({service, kRootPath}, kApplication, QStringLiteral("ToolkitName"));
    if (name.silent)
        return std::nullopt;
    // No name at all: the ATK bridge's units, the most common ones.
    const QString toolkit = name.ok ? name.arguments.constFirst().toString() : QString();
    TextUnits units = TextUnits::characters;
    if (toolkit.startsWith(QLatin1String("Qt"), Qt::CaseInsensitive))
        units = TextUnits::utf16;
    else if (toolkit.compare(QLatin1String("Gecko"), Qt::CaseInsensitive) == 0)
        units = TextUnits::paddedUtf16;
    m_textUnits.insert(service, units);
    return units;
}

std::optional<TextRange> AtspiClient::selection(const AtspiObject &object)
{
    if (!mayTouch(object))
        return std::nullopt;
    const auto range = selectionOf(object);
    const auto units = range ? textUnits(object.service) : std::nullopt;
    if (!range || !units)
        return std::nullopt;
    if (*units != TextUnits::characters)
        return TextRange{range->start, range->end - range->start};
    const auto text = fullText(object);
    if (!text)
        return std::nullopt;
    // An offset past the end stays past the end, so the caller sees it.
    const qint64 characters = codePointOffset(*text, text->size());
    const auto inUnits = [&](int offset) -> qint64 {
        return offset > characters ? text->size() + (offset - characters) : utf16Offset(*text, offset);
    };
    return TextRange{inUnits(range->start), inUnits(range->end) - inUnits(range->start)};
}

std::optional<QString> AtspiClient::selectedText(const AtspiObject &object)
{
    if (!mayTouch(object))
        return std::nullopt;
    const auto range = selectionOf(object);
    if (!range)
        return std::nullopt;
    if (range->start == range->end)
        return QString();
    const Reply text = call(object.service, object.path, kText, QStringLiteral("GetText"), {range->start, range->end});
    if (!text.ok || text.arguments.isEmpty())
        return std::nullopt;
    return text.arguments.constFirst().toString();
}

bool AtspiClient::isTextLike(const AtspiObject &object)
{
    const std::optional<uint> objectRole = role(object);
    if (!objectRole)
        return false;
    switch (*objectRole) {
    case kRoleEntry:
    case kRoleText:
    case kRolePasswordText:
    case kRoleComboBox:
    case kRoleParagraph:
    case kRoleDocumentText:
    case kRoleEditbar:
    case kRoleTerminal:
        return true;
    default:
        break;
    }
    // Anything with text and a caret reads like a field.
    const Reply interfaces = call(object.service, object.path, kAccessible, QStringLiteral("GetInterfaces"));
    if (interfaces.ok && !interfaces.arguments.isEmpty() && interfaces.arguments.constFirst().toStringList().contains(kText))
        return true;
    const Reply name = call(object.service, object.path, kAccessible, QStringLiteral("GetLocalizedRoleName"));
    if (!name.ok || name.arguments.isEmpty())
        return false;
    const QString lowered = name.arguments.constFirst().toString().toLower();
    return lowered.contains(QLatin1String("text")) || lowered.contains(QLatin1String("edit"))
        || lowered.contains(QLatin1String("field"));
}

YesNo AtspiClient::isTerminal(const AtspiObject &object)
{
    const auto objectRole = role(object);
    if (!objectRole)
        return YesNo::unknown;
    return *objectRole == kRoleTerminal ? YesNo::yes : YesNo::no;
}

WriteOutcome AtspiClient::replaceText(const AtspiObject &object, TextRange range, const QString &replacement)
{
    if (range.location < 0 || range.length < 0 || !mayTouch(object))
        return WriteOutcome::refused;
    // A terminal's screen, say, has text but cannot be edited: asked anyway,
    // its toolkit only complains.
    const Reply interfaces = call(object.service, object.path, kAccessible, QStringLiteral("GetInterfaces"));
    if (!interfaces.ok || interfaces.arguments.isEmpty()
        || !interfaces.arguments.constFirst().toStringList().contains(kEditableText))
        return WriteOutcome::refused;
    const auto units = textUnits(object.service);
    const auto text = fullText(object);
    if (!units || !text || range.location + range.length > text->size())
        return WriteOutcome::refused;
    const bool utf16 = *units != TextUnits::characters;
    const int start = int(utf16 ? range.location : codePointOffset(*text, range.location));
    const int end = int(utf16 ? range.location + range.length : codePointOffset(*text, range.location + range.length));
    // Anything sent that did not answer may still be carried out.
    const auto outcome = [](const Reply &reply) {
        if (reply.ok && !reply.arguments.isEmpty() && reply.arguments.constFirst().toBool())
            return WriteOutcome::written;
        return reply.sent && reply.silent ? WriteOutcome::unanswered : WriteOutcome::refused;
    };
    if (end > start) {
        const Reply deleted = call(object.service, object.path, kEditableText, QStringLiteral("DeleteText"), {start, end});
        if (outcome(deleted) != WriteOutcome::written)
            return outcome(deleted);
    }
    // Gecko reads the length as the ATK bridges do.
    const int length = int(*units == TextUnits::utf16 ? replacement.size() : replacement.toUtf8().size());
    return outcome(call(object.service, object.path, kEditableText, QStringLiteral("InsertText"),
                        {start, replacement, length}));
}

void AtspiClient::focus(const AtspiObject &object)
{
    call(object.service, object.path, kComponent, QStringLiteral("GrabFocus"));
}

std::optional<QString> AtspiClient::applicationName(qint64 pid)
{
    const auto known = m_names.constFind(pid);
    if (known != m_names.constEnd())
        return *known;
    if (!connectToBus())
        return std::nullopt;
    const auto application = findApplication(pid);
    if (!application)
        return std::nullopt;
    const Reply name = property(*application, kAccessible, QStringLiteral("Name"));
    if (!name.ok || name.arguments.constFirst().toString().isEmpty())
        return std::nullopt;
    m_names.insert(pid, name.arguments.constFirst().toString());
    return name.arguments.constFirst().toString();
}

ToolkitAnswer AtspiClient::toolkitName(qint64 pid)
{
    if (!connectToBus())
        return ToolkitAnswer::unanswered();
    const int silentBefore = m_silentCalls;
    const auto application = findApplication(pid);
    if (m_silentCalls != silentBefore)
        return ToolkitAnswer::unanswered();
    if (!application)
        return ToolkitAnswer::named({});
    const Reply name = property(*application, kApplication, QStringLiteral("ToolkitName"));
    if (name.silent)
        return ToolkitAnswer::unanswered();
    return ToolkitAnswer::named(name.ok ? name.arguments.constFirst().toString() : QString());
}

void AtspiClient::reportApplicationName(qint64 pid)
{
    emit applicationNamed(pid, applicationName(pid).value_or(QString()));
}
