#include "Platform/Insertion/LinuxInsertionPlatform.h"

#include "Platform/Insertion/AtspiAccessibility.h"
#include "Platform/Insertion/DesktopEntries.h"
#include "Platform/Insertion/SystemClipboard.h"
#include "Platform/Insertion/UinputKeyboard.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/Insertion/X11KeyInjector.h"
#include "Platform/Portal/PortalPasteKeys.h"
#include "Platform/Wayland/KWinActiveWindow.h"
#include "Platform/Wayland/WaylandClipboard.h"
#include "Platform/Wayland/WaylandKeymap.h"
#include "Platform/Wayland/WaylandSeatConnection.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cerrno>

namespace {

bool waylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

QString withoutDesktopSuffix(QString id)
{
    if (id.endsWith(QLatin1String(".desktop")))
        id.chop(int(qstrlen(".desktop")));
    return id;
}

// The same keys through the portal's remote keyboard, by key symbol.
PortalRemoteKeyboard::Chord portalChord(PasteKeys keys)
{
    using Keyboard = PortalRemoteKeyboard;
    switch (keys) {
    case PasteKeys::controlShiftV:
        return {{Keyboard::controlKeysym, Keyboard::shiftKeysym}, Keyboard::vKeysym};
    case PasteKeys::shiftInsert:
        return {{Keyboard::shiftKeysym}, Keyboard::insertKeysym};
    case PasteKeys::controlV:
        break;
    }
    return Keyboard::pasteChord();
}

} // namespace

LinuxInsertionPlatform::LinuxInsertionPlatform(QObject *parent)
    : InsertionPlatform(parent)
    , m_wayland(waylandSession())
    , m_accessibility(std::make_unique<AtspiAccessibility>())
    , m_clipboard(std::make_unique<SystemClipboard>([this](int ms) { runEventLoop(ms); }))
    , m_entries(std::make_unique<DesktopEntries>())
{
    m_clock.start();
    const auto wait = [this](int ms) { runEventLoop(ms); };
    if (m_wayland) {
        m_seat = WaylandSeatConnection::open();
        if (m_seat)
            m_waylandClipboard = std::make_unique<WaylandClipboard>(*m_seat, wait);
        m_uinput = std::make_unique<UinputKeyboard>(wait, [this](quint32 keysym) { return keyOnKeymap(keysym); });
        m_portalKeys = std::make_unique<PortalPasteKeys>(wait);
        connect(m_accessibility.get(), &AtspiAccessibility::focusMovedToApplication, this, [this](qint64 pid) {
            if (kwinTellsFront())
                return;
            if (auto application = runningApplication(pid))
                emit applicationActivated(*application);
        });
        // Only as a client of the compositor: the session's windows are
        // KWin's then.
        if (m_seat) {
            m_kwin = std::make_unique<KWinActiveWindow>(QDBusConnection::sessionBus());
            connect(m_kwin.get(), &KWinActiveWindow::activated, this,
                    [this](const std::optional<KWinActiveWindow::Window> &window) {
                        if (window)
                            emit applicationActivated(
                                applicationOfKWinWindow(window->pid, window->resourceClass, window->desktopFileName));
                    });
            m_kwin->start();
        }
    } else {
        m_x11 = X11Connection::open();
        if (m_x11) {
            m_keys = std::make_unique<X11KeyInjector>(*m_x11, wait);
            XSelectInput(m_x11->display(), m_x11->root(), PropertyChangeMask);
            XFlush(m_x11->display());
            m_xNotifier = new QSocketNotifier(m_x11->fileDescriptor(), QSocketNotifier::Read, this);
            connect(m_xNotifier, &QSocketNotifier::activated, this, &LinuxInsertionPlatform::readXEvents);
            // The window in front at the start is named once the desktop
            // entries are read, off this thread.
            auto *reading = new QFutureWatcher<void>(this);
            connect(reading, &QFutureWatcher<void>::finished, this, [this, reading] {
                reading->deleteLater();
                if (const auto window = activeWindow())
                    applicationOfWindow(*window);
            });
            reading->setFuture(m_entries->firstReading());
        }
    }
    // Focus events only arrive for changes after this point.
    m_accessibility->start();
}

LinuxInsertionPlatform::~LinuxInsertionPlatform()
{
    delete m_xNotifier;
    m_keys.reset();
    m_waylandClipboard.reset();
}

qint64 LinuxInsertionPlatform::ownProcessId() const
{
    return QCoreApplication::applicationPid();
}

void LinuxInsertionPlatform::readXEvents()
{
    if (!m_x11 || !m_x11->isOpen())
        return;
    Display *display = m_x11->display();
    const Atom activeAtom = m_x11->atom("_NET_ACTIVE_WINDOW");
    bool activeChanged = false;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == PropertyNotify && event.xproperty.window == m_x11->root()
            && event.xproperty.atom == activeAtom)
            activeChanged = true;
    }
    if (activeChanged) {
        if (const auto application = frontApplication())
            emit applicationActivated(*application);
    }
}

void LinuxInsertionPlatform::readXEventsLater()
{
    // Replies read from the socket can bring events along; the socket then
    // shows nothing new, so they are picked up from Xlib's queue instead.
    if (m_x11 && m_x11->isOpen() && XEventsQueued(m_x11->display(), QueuedAlready) > 0)
        QMetaObject::invokeMethod(this, &LinuxInsertionPlatform::readXEvents, Qt::QueuedConnection);
}

std::optional<unsigned long> LinuxInsertionPlatform::activeWindow()
{
    if (!m_x11 || !m_x11->isOpen())
        return std::nullopt;
    const auto windows = m_x11->cardinals(m_x11->root(), m_x11->atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
    if (!windows || windows->isEmpty() || windows->constFirst() == 0)
        return std::nullopt;
    return windows->constFirst();
}

std::optional<DesktopApplication> LinuxInsertionPlatform::applicationOfWindow(unsigned long window)
{
    const auto pids = m_x11->cardinals(window, m_x11->atom("_NET_WM_PID"), XA_CARDINAL);
    if (!pids || pids->isEmpty() || pids->constFirst() == 0)
        return std::nullopt;
    DesktopApplication application;
    application.pid = qint64(pids->constFirst());

    // Toolkits that know their desktop entry say so on the window.
    std::optional<QString> declaredId;
    for (const char *property : {"_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE"}) {
        const auto id = m_x11->bytes(window, m_x11->atom(property));
        if (id && !id->isEmpty()) {
            declaredId = withoutDesktopSuffix(QString::fromUtf8(*id).trimmed());
            break;
        }
    }
    const QByteArray windowClass = m_x11->bytes(window, XA_WM_CLASS).value_or(QByteArray());
    const QList<QByteArray> parts = windowClass.split('\0');
    const QString instanceName = parts.size() > 0 ? QString::fromLocal8Bit(parts.at(0)) : QString();
    const QString className = parts.size() > 1 ? QString::fromLocal8Bit(parts.at(1)) : QString();

    std::optional<DesktopEntries::Entry> entry;
    if (declaredId)
        entry = m_entries->byId(*declaredId);
    if (!entry && !declaredId && (!className.isEmpty() || !instanceName.isEmpty()))
        entry = m_entries->byWindowClass(instanceName, className);
    if (!className.isEmpty() || !instanceName.isEmpty())
        application.windowClass = (className.isEmpty() ? instanceName : className).toLower();
    if (entry) {
        application.identifier = entry->id;
        application.name = entry->name;
    } else if (declaredId) {
        application.identifier = *declaredId;
        application.name = className.isEmpty() ? *declaredId : className;
    } else if (!className.isEmpty() || !instanceName.isEmpty()) {
        application.identifier = (className.isEmpty() ? instanceName : className).toLower();
        application.name = className.isEmpty() ? instanceName : className;
    }
    m_known.insert(application.pid, application);
    return application;
}

std::optional<unsigned long> LinuxInsertionPlatform::windowOfPid(qint64 pid)
{
    if (!m_x11 || !m_x11->isOpen())
        return std::nullopt;
    const auto stacking = m_x11->cardinals(m_x11->root(), m_x11->atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
    if (!stacking)
        return std::nullopt;
    const Atom pidAtom = m_x11->atom("_NET_WM_PID");
    const auto last = m_lastActiveWindow.constFind(pid);
    if (last != m_lastActiveWindow.constEnd() && stacking->contains(*last))
        return *last;
    // The topmost window of the process.
    for (auto it = stacking->crbegin(); it != stacking->crend(); ++it) {
        const auto pids = m_x11->cardinals(*it, pidAtom, XA_CARDINAL);
        if (pids && !pids->isEmpty() && qint64(pids->constFirst()) == pid)
            return *it;
    }
    return std::nullopt;
}

bool LinuxInsertionPlatform::processRuns(qint64 pid)
{
    if (pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno != EPERM))
        return false;
    // A process that ended but was not reaped yet runs no more.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype closing = line.lastIndexOf(')');
    return closing < 0 || closing + 2 >= line.size() || line.at(closing + 2) != 'Z';
}

bool LinuxInsertionPlatform::kwinTellsFront() const
{
    return m_kwin && m_kwin->isLive();
}

DesktopApplication LinuxInsertionPlatform::applicationOfKWinWindow(qint64 pid, const QString &resourceClass,
                                                                   const QString &desktopFileName)
{
    DesktopApplication application{pid, std::nullopt, std::nullopt, std::nullopt};
    std::optional<DesktopEntries::Entry> entry;
    if (!desktopFileName.isEmpty())
        entry = m_entries->byId(withoutDesktopSuffix(desktopFileName));
    if (!entry && !resourceClass.isEmpty())
        entry = m_entries->byWindowClass(resourceClass, resourceClass);
    if (!resourceClass.isEmpty())
        application.windowClass = resourceClass.toLower();
    if (entry) {
        application.identifier = entry->id;
        application.name = entry->name;
    } else if (!resourceClass.isEmpty()) {
        application.identifier = resourceClass.toLower();
        application.name = resourceClass;
    }
    m_known.insert(pid, application);
    return application;
}

bool LinuxInsertionPlatform::frontApplicationKnown()
{
    if (!m_wayland || kwinTellsFront())
        return true;
    return m_accessibility->focusedApplicationPid().has_value();
}

std::optional<DesktopApplication> LinuxInsertionPlatform::frontApplication()
{
    if (m_wayland) {
        if (kwinTellsFront()) {
            const auto window = m_kwin->active();
            if (!window)
                return std::nullopt;
            return applicationOfKWinWindow(window->pid, window->resourceClass, window->desktopFileName);
        }
        const auto pid = m_accessibility->focusedApplicationPid();
        return pid ? runningApplication(*pid) : std::nullopt;
    }
    const auto window = activeWindow();
    if (!window)
        return std::nullopt;
    auto application = applicationOfWindow(*window);
    if (application)
        m_lastActiveWindow.insert(application->pid, *window);
    readXEventsLater();
    return application;
}

std::optional<DesktopApplication> LinuxInsertionPlatform::runningApplication(qint64 pid)
{
    if (!processRuns(pid))
        return std::nullopt;
    if (m_wayland) {
        const auto known = m_known.constFind(pid);
        if (known != m_known.constEnd())
            return *known;
        // Learnt in the background when the application took the focus; an
        // application seen before that stays unnamed until then.
        DesktopApplication application{pid, std::nullopt, std::nullopt, std::nullopt};
        if (const auto name = m_accessibility->applicationName(pid)) {
            const auto entry = m_entries->byWindowClass(*name, *name);
            application.identifier = entry ? entry->id : name->toLower();
            application.name = entry ? entry->name : *name;
            m_known.insert(pid, application);
        }
        return application;
    }
    if (const auto window = windowOfPid(pid)) {
        if (auto application = applicationOfWindow(*window))
            return application;
    }
    return m_known.value(pid, DesktopApplication{pid, std::nullopt, std::nullopt, std::nullopt});
}

void LinuxInsertionPlatform::activate(qint64 pid)
{
    if (m_wayland || !m_x11 || !m_x11->isOpen())
        return; // a Wayland client cannot raise another one
    const auto window = windowOfPid(pid);
    if (!window)
        return;
    Display *display = m_x11->display();
    X11Connection::ErrorTrap trap(*m_x11);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = *window;
    event.xclient.message_type = m_x11->atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // the request comes from a pager-like tool
    event.xclient.data.l[1] = long(m_x11->serverTime());
    event.xclient.data.l[2] = 0;
    XSendEvent(display, m_x11->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
    readXEventsLater();
}

std::optional<qint64> LinuxInsertionPlatform::keyboardFocusProcess()
{
    if (m_wayland) {
        // A Wayland client learns of other clients' focus only from KWin's
        // reports or the accessibility service's focus events.
        if (kwinTellsFront()) {
            const auto window = m_kwin->active();
            return window ? std::optional(window->pid) : std::nullopt;
        }
        return m_accessibility->focusedApplicationPid();
    }
    if (!m_x11 || !m_x11->isOpen())
        return std::nullopt;
    // XTest keys go to the server's input focus, whatever the window manager
    // last announced: the focus window, or the nearest ancestor that names
    // its process (a client's child window; the frame does not).
    Display *display = m_x11->display();
    const Atom pidAtom = m_x11->atom("_NET_WM_PID");
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(display, &focus, &revertTo);
    std::optional<qint64> pid;
    for (Window window = focus; window != None && window != PointerRoot && window != m_x11->root();) {
        const auto pids = m_x11->cardinals(window, pidAtom, XA_CARDINAL);
        if (pids && !pids->isEmpty() && pids->constFirst() != 0) {
            pid = qint64(pids->constFirst());
            break;
        }
        X11Connection::ErrorTrap trap(*m_x11);
        Window root = None;
        Window parent = None;
        Window *children = nullptr;
        unsigned int count = 0;
        const Status status = XQueryTree(display, window, &root, &parent, &children, &count);
        if (children)
            XFree(children);
        if (!status || trap.failed())
            break;
        window = parent;
    }
    readXEventsLater();
    return pid;
}

bool LinuxInsertionPlatform::accessibilityTrusted()
{
    return m_accessibility->enabled();
}

FocusAnswer LinuxInsertionPlatform::focusedElement(qint64 pid)
{
    return m_accessibility->focusedElement(pid);
}

bool LinuxInsertionPlatform::sameElement(const AccessibleElement &a, const AccessibleElement &b)
{
    return m_accessibility->sameElement(a, b);
}

FieldProtection LinuxInsertionPlatform::protection(const AccessibleElement &element)
{
    return m_accessibility->protection(element);
}

std::optional<QString> LinuxInsertionPlatform::value(const AccessibleElement &element)
{
    return m_accessibility->value(element);
}

std::optional<TextRange> LinuxInsertionPlatform::selection(const AccessibleElement &element)
{
    return m_accessibility->selection(element);
}

std::optional<QString> LinuxInsertionPlatform::selectedText(const AccessibleElement &element)
{
    return m_accessibility->selectedText(element);
}

bool LinuxInsertionPlatform::isTextLike(const AccessibleElement &element)
{
    return m_accessibility->isTextLike(element);
}

YesNo LinuxInsertionPlatform::isTerminal(const AccessibleElement &element)
{
    return m_accessibility->isTerminal(element);
}

WriteOutcome LinuxInsertionPlatform::replaceText(const AccessibleElement &element, TextRange range,
                                                 const QString &text)
{
    return m_accessibility->replaceText(element, range, text);
}

void LinuxInsertionPlatform::focus(const AccessibleElement &element)
{
    m_accessibility->focus(element);
}

AccessibleElementRef LinuxInsertionPlatform::keyboardFocusElement()
{
    return m_accessibility->keyboardFocusElement();
}

ToolkitAnswer LinuxInsertionPlatform::toolkitName(qint64 pid)
{
    return m_accessibility->toolkitName(pid);
}

void LinuxInsertionPlatform::setAnswerBudget(std::optional<qint64> totalMs)
{
    m_accessibility->setAnswerBudget(totalMs);
}

std::optional<qint64> LinuxInsertionPlatform::answerBudgetLeft() const
{
    return m_accessibility->answerBudgetLeft();
}

qint64 LinuxInsertionPlatform::blockingWaitMs() const
{
    return m_accessibility->blockingWaitMs();
}

bool LinuxInsertionPlatform::secureInputActive()
{
    // On Wayland no client can take the whole keyboard from the others.
    return m_keys && m_keys->keyboardGrabbedElsewhere();
}

std::optional<int> LinuxInsertionPlatform::keyOnKeymap(quint32 keysym)
{
    const auto text = m_seat ? m_seat->keymap() : std::nullopt;
    if (!text)
        return std::nullopt;
    if (!m_keymap || *text != m_keymapText) {
        m_keymapText = *text;
        m_keymap = std::make_unique<WaylandKeymap>(m_keymapText);
    }
    return m_keymap->evdevCodeOf(keysym);
}

KeyPost LinuxInsertionPlatform::postPasteKeystroke(PasteKeys keys, qint64 targetPid)
{
    const auto stillTarget = [this, targetPid] { return keyboardFocusProcess() == targetPid; };
    if (m_keys && m_keys->isAvailable())
        return m_keys->postPaste(keys, stillTarget);
    // Key positions only where the keyboard map says which ones they are;
    // the portal's keyboard takes key symbols.
    if (m_uinput && m_uinput->canPost(keys))
        return m_uinput->postPaste(keys, stillTarget);
    if (m_portalKeys) {
        if (const KeyPost ready = m_portalKeys->prepare(); ready != KeyPost::posted)
            return ready;
        return m_portalKeys->post(stillTarget, portalChord(keys));
    }
    return KeyPost::failed;
}

KeyPost LinuxInsertionPlatform::postTypingRun(const QString &run, qint64 targetPid)
{
    if (!m_keys)
        return KeyPost::failed;
    return m_keys->typeText(run, [this, targetPid] { return keyboardFocusProcess() == targetPid; });
}

LinuxInsertionPlatform::ClipboardRoute LinuxInsertionPlatform::clipboardRoute()
{
    if (!m_wayland)
        return ClipboardRoute::qt;
    if (m_waylandClipboard && m_waylandClipboard->isAvailable())
        return ClipboardRoute::wayland;
    // An X client's clipboard reaches the Wayland windows through the
    // compositor; a Wayland window's own reaches nobody while it has no focus.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return ClipboardRoute::qt;
    return ClipboardRoute::none;
}

ClipboardBackup LinuxInsertionPlatform::backupClipboard()
{
    switch (clipboardRoute()) {
    case ClipboardRoute::qt:
        return m_clipboard->backup();
    case ClipboardRoute::wayland:
        return m_waylandClipboard->backup();
    case ClipboardRoute::none:
        break;
    }
    return {};
}

void LinuxInsertionPlatform::restoreClipboard(const ClipboardBackup &backup)
{
    switch (clipboardRoute()) {
    case ClipboardRoute::qt:
        m_clipboard->restore(backup);
        break;
    case ClipboardRoute::wayland:
        m_waylandClipboard->restore(backup);
        break;
    case ClipboardRoute::none:
        break;
    }
}

void LinuxInsertionPlatform::setClipboardText(const QString &text)
{
    switch (clipboardRoute()) {
    case ClipboardRoute::qt:
        m_clipboard->setText(text);
        break;
    case ClipboardRoute::wayland:
        m_waylandClipboard->setText(text);
        break;
    case ClipboardRoute::none:
        break;
    }
}

void LinuxInsertionPlatform::setPrimarySelectionText(const QString &text)
{
    // Shift+Insert pastes it in X terminals, which the compositor's
    // clipboard route does not reach.
    if (clipboardRoute() == ClipboardRoute::qt)
        m_clipboard->setPrimaryText(text);
}

quint64 LinuxInsertionPlatform::clipboardChangeCount()
{
    switch (clipboardRoute()) {
    case ClipboardRoute::qt:
        return m_clipboard->changeCount();
    case ClipboardRoute::wayland:
        return m_waylandClipboard->changeCount();
    case ClipboardRoute::none:
        break;
    }
    return 0;
}

std::optional<QString> LinuxInsertionPlatform::readClipboardText()
{
    switch (clipboardRoute()) {
    case ClipboardRoute::qt:
        return m_clipboard->text();
    case ClipboardRoute::wayland:
        return m_waylandClipboard->readText();
    case ClipboardRoute::none:
        break;
    }
    return std::nullopt;
}

void LinuxInsertionPlatform::runEventLoop(int ms)
{
    if (ms <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void LinuxInsertionPlatform::setReadsServeEventLoop(bool serve)
{
    m_accessibility->setServesEventLoop(serve);
}

void LinuxInsertionPlatform::runLater(int ms, QObject *context, std::function<void()> function)
{
    QTimer::singleShot(ms, context, std::move(function));
}
