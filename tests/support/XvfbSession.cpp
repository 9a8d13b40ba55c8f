#include "XvfbSession.h"

#include "SessionBus.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>


namespace {

// Its first start on a busy machine compiles the keyboard map, which can take seconds.
constexpr int startTimeoutMs = 30000;

// One Xauthority entry that matches any display: family "wild", no address,
// no display number.
QByteArray wildCookieEntry(const QByteArray &cookie)
{
    QByteArray entry;
    const auto append16 = [&entry](quint16 value) {
        entry.append(char(value >> 8));
        entry.append(char(value & 0xFF));
    };
    const auto appendField = [&](const QByteArray &field) {
        append16(quint16(field.size()));
        entry.append(field);
    };
    append16(0xFFFF); // FamilyWild
    appendField({});
    appendField({});
    appendField(QByteArrayLiteral("MIT-MAGIC-COOKIE-1"));
    appendField(cookie);
    return entry;
}

// The tests read windows of other programs, which may close between two
// requests; Xlib's default handler would end the whole test process.
int ignoreError(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

XvfbSession::XvfbSession(Options options)
{
    if (!m_dir.isValid()) {
        m_failure = QStringLiteral("no temporary folder");
        return;
    }
    for (const char *sub : {"home", "config", "cache", "data", "runtime"})
        QDir(m_dir.path()).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    m_hadAuthority = qEnvironmentVariableIsSet("XAUTHORITY");
    m_savedAuthority = qgetenv("XAUTHORITY");
    if (!startServer())
        return;
    if (options.windowManager && !startWindowManager())
        return;
    m_running = true;
}

XvfbSession::~XvfbSession()
{
    if (m_display)
        XCloseDisplay(m_display);
    stopProcess(m_windowManager);
    stopProcess(m_server);
    if (m_hadAuthority)
        qputenv("XAUTHORITY", m_savedAuthority);
    else
        qunsetenv("XAUTHORITY");
}

bool XvfbSession::mustRun()
{
    return qgetenv("CI") == "true";
}

QString XvfbSession::authorityFile() const
{
    return m_dir.filePath(QStringLiteral("Xauthority"));
}

bool XvfbSession::startServer()
{
    QByteArray cookie(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(cookie.begin(), cookie.end());
    QFile authority(authorityFile());
    if (!authority.open(QIODevice::WriteOnly, QFile::ReadOwner | QFile::WriteOwner)
        || authority.write(wildCookieEntry(cookie)) < 0) {
        m_failure = QStringLiteral("cannot write the authority file");
        return false;
    }
    authority.close();

    // -displayfd 1: the server takes the first free display number and
    // writes it to its standard output once it accepts connections.
    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    m_server->start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                     QStringLiteral("-auth"), authorityFile(), QStringLiteral("-noreset")});
    if (!m_server->waitForStarted(startTimeoutMs)) {
        m_failure = QStringLiteral("Xvfb did not start (is it installed?)");
        m_server.reset();
        return false;
    }
    const QDeadlineTimer deadline(startTimeoutMs);
    QByteArray output;
    while (!output.contains('\n') && !deadline.hasExpired() && m_server->state() == QProcess::Running) {
        m_server->waitForReadyRead(50);
        output += m_server->readAllStandardOutput();
    }
    bool ok = false;
    const int number = output.trimmed().toInt(&ok);
    if (!ok) {
        m_failure = QStringLiteral("Xvfb reported no display: ") + QString::fromLocal8Bit(m_server->readAllStandardError());
        return false;
    }
    m_displayName = ':' + QByteArray::number(number);
    qputenv("XAUTHORITY", QFile::encodeName(authorityFile()));

    XSetErrorHandler(ignoreError);
    m_display = XOpenDisplay(m_displayName.constData());
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!m_display || !XTestQueryExtension(m_display, &eventBase, &errorBase, &major, &minor)) {
        m_failure = QStringLiteral("cannot connect to Xvfb with XTest");
        return false;
    }
    return true;
}

bool XvfbSession::startWindowManager()
{
    m_windowManager = std::make_unique<QProcess>();
    m_windowManager->setProcessEnvironment(environment());
    m_windowManager->setStandardOutputFile(QProcess::nullDevice());
    m_windowManager->setStandardErrorFile(QProcess::nullDevice());
    m_windowManager->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!m_windowManager->waitForStarted(startTimeoutMs)) {
        m_failure = QStringLiteral("openbox did not start (is it installed?)");
        m_windowManager.reset();
        return false;
    }
    // Ready once it announces itself on the root window.
    const Atom check = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False);
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!deadline.hasExpired() && m_windowManager->state() == QProcess::Running) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        const int status = XGetWindowProperty(m_display, DefaultRootWindow(m_display), check, 0, 1, False, XA_WINDOW,
                                              &type, &format, &items, &after, &data);
        if (data)
            XFree(data);
        if (status == Success && type == XA_WINDOW && items == 1)
            return true;
        QThread::msleep(20);
    }
    m_failure = QStringLiteral("openbox did not take over the display");
    return false;
}

void XvfbSession::stopProcess(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    process.reset();
}

QProcessEnvironment XvfbSession::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_displayName));
    environment.insert(QStringLiteral("XAUTHORITY"), authorityFile());
    environment.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), noSessionBusAddress());
    return environment;
}

bool XvfbSession::sendKey(unsigned int x11Keycode, bool down)
{
    if (!m_display)
        return false;
    const bool sent = XTestFakeKeyEvent(m_display, x11Keycode, down ? True : False, CurrentTime);
    XSync(m_display, False);
    return sent;
}
