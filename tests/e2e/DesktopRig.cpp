/*
 * Builds a private desktop for end-to-end tests and runs the real app in it: a sound server, a
 * session bus, an X display with a window manager, a tray and generated speech models. The
 * constructor brings these up in the order they need each other and keeps the reason of the first
 * failure. Programs of the session get their surroundings from sessionEnvironment(). A test then
 * writes preferences, starts the app and its windows, sends keys and plays speech into the pipe
 * source. What came of it is read back through window commands, X properties, the accessibility
 * reader and pactl.
 */
#include "DesktopRig.h"

#include "ProgramRunner.h"
#include "TestConfig.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// startApp() waits for this name on the bus and activateApp() calls it. If the app took another
// name, startApp() would wait its full 20 seconds and fail.
const QString appBusName = QStringLiteral("com.orvane.quilvo");
// Prompt answers in a row that show a started app has settled.
constexpr int kSettledAnswers = 3;

// Returns the path of the model, or an empty string when the generator fails. The first argument
// is the kind of model and goes before the output path, the others after it. A file that exists is
// used as it is and only its name is looked at, so different arguments need different names;
// installModels() puts a hash of the words into the name for this.
QString generatedModel(const QString &name, const QStringList &arguments)
{
    // Made once per test program, in the build folder.
    static QTemporaryDir folder(QStringLiteral(QUILVO_TEST_BUILD_DIR "/generated-models-XXXXXX"));
    const QString path = folder.path() + QLatin1Char('/') + name;
    if (QFileInfo::exists(path))
        return path;
    QStringList generator{QStringLiteral(QUILVO_TEST_SOURCE_DIR "/tests/tools/make_test_models.py")};
    generator << arguments.first() << path << arguments.mid(1);
    const ProgramResult result = runProgram(QStringLiteral("python3"), generator);
    return result.finished && result.exitCode == 0 ? path : QString();
}

// The file is hashed as a stream, so a model is not held in memory as a whole. A file that cannot
// be opened gives an empty string.
QString sha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

bool copyPrivate(const QString &from, const QString &to)
{
    // QFile::copy() refuses to write over an existing file, so without this a second
    // installModels() would fail. The permissions are set afterwards because the copy takes over
    // those of its source.
    QFile::remove(to);
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
}

// A desktop's accessibility launcher starts with the display and names its
// bus on the root window. Qt 5 applications need that name: when they find
// the bus through the session bus alone, their bridge turns on before its
// connection is made, fails to register and never tries again.
bool publishAccessibilityBus(const QByteArray &displayName, const QString &address)
{
    Display *display = XOpenDisplay(displayName.constData());
    if (!display)
        return false;
    const QByteArray value = address.toUtf8();
    // Format 8 counts single bytes, so the length is that of the UTF-8 text without its closing
    // zero.
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "AT_SPI_BUS", False), XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(value.constData()), int(value.size()));
    // Waits until the server has dealt with the property, so that a program started next finds it.
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

} // namespace

// Each step that fails leaves its reason in m_failure and returns, so the members that would
// follow stay null. The destructor can still run then: resetting a null pointer does nothing, and
// the app is looked at only if it was made.
DesktopRig::DesktopRig()
{
    // The sound server needs neither the bus nor the display: it comes up
    // while they do.
    m_sound = std::make_unique<PulseAudioServer>(PulseAudioServer::Start::inBackground);
    m_bus = std::make_unique<SessionBus>(/*withAccessibility=*/true);
    if (!m_bus->isRunning()) {
        m_failure = QStringLiteral("session bus: ") + m_bus->error();
        return;
    }
    // Needs the address and the process id of the bus daemon, so it can be made only once the bus
    // runs.
    m_watch = std::make_unique<ResponsivenessWatch>(m_bus->address(), m_bus->daemonProcessId());
    m_display = std::make_unique<XvfbSession>(XvfbSession::Options{.windowManager = true});
    if (!m_display->isRunning()) {
        m_failure = QStringLiteral("display: ") + m_display->failure();
        return;
    }
    // Has to happen before the tray, the app or a test window starts, since they are the programs
    // that look for the name.
    if (!publishAccessibilityBus(m_display->displayName(), m_bus->accessibilityAddress())) {
        m_failure = QStringLiteral("the accessibility bus could not be named on the display");
        return;
    }
    // Collects the start begun in the background above; the pipe below belongs to this server.
    if (!m_sound->waitUntilReady()) {
        m_failure = QStringLiteral("sound server: ") + m_sound->failure();
        return;
    }
    m_microphone = std::make_unique<PipeSourceFeeder>(m_sound->fifoPath());
    if (!m_microphone->isOpen()) {
        m_failure = QStringLiteral("the pipe source cannot be opened");
        return;
    }
    // Comes after the bus, the display and the sound server because sessionEnvironment() draws on
    // all three.
    if (!m_tray.start(findProgram(QStringLiteral("trayer"), {QStringLiteral("/usr/bin/trayer")}),
                      {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                       QStringLiteral("right"), QStringLiteral("--height"), QStringLiteral("24")},
                      sessionEnvironment())) {
        m_failure = QStringLiteral("trayer did not start");
        return;
    }
    if (!installModels())
        m_failure = QStringLiteral("the test models could not be generated");
}

DesktopRig::~DesktopRig()
{
    // The app goes first, while the bus, display and sound server it uses are still there, and
    // SIGTERM lets it shut down in its own way. The watch ends before its bus, and the windows and
    // the tray before their display.
    if (m_app && m_app->state() != QProcess::NotRunning)
        stopApp(SIGTERM);
    m_watch.reset();
    stopTarget();
    m_bystander.stop();
    m_tray.stop();
    m_microphone.reset();
    m_sound.reset();
    m_display.reset();
    m_bus.reset();
}

QProcessEnvironment DesktopRig::sessionEnvironment() const
{
    // Home and XDG folders and the bus come from the session bus; the
    // display and the sound server are added to them.
    QProcessEnvironment environment = m_bus->environment();
    // Only the named variables are taken from the display and the sound server, so the home and
    // XDG folders of the bus stay in force.
    const QProcessEnvironment display = m_display->environment();
    for (const char *name : {"DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM"})
        environment.insert(QLatin1String(name), display.value(QLatin1String(name)));
    if (m_sound) {
        const QProcessEnvironment sound = m_sound->clientEnvironment();
        for (const char *name : {"PULSE_SERVER", "PULSE_CLIENTCONFIG"})
            environment.insert(QLatin1String(name), sound.value(QLatin1String(name)));
    }
    // Both variables override what the tests were started with. Without a working accessibility
    // bridge appElements() and pressInApp() would have nothing to read.
    environment.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("0"));
    // Logging rules of the developer's shell must not change what the app prints; startApp() sets
    // its own.
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    return environment;
}

QString DesktopRig::busAddress() const
{
    return m_bus->address();
}

QString DesktopRig::dataDirectory() const
{
    // The data folder and the config folder below bear different names. installModels() writes to
    // both: the models here, the choice of model there.
    return m_bus->environment().value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/Vesparo");
}

QString DesktopRig::configDirectory() const
{
    return m_bus->environment().value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/Quilvo");
}

// Only files change here: the model, the catalog and the preference. Nothing tells an app that is
// already running.
bool DesktopRig::setHeardWords(const QStringList &words)
{
    return installModels(words);
}

bool DesktopRig::installModels(const QStringList &words)
{
    // A scripted model that hears the words ("hello world") whatever is
    // said, and a voice detector that finds speech in every window.
    const QString modelName = QStringLiteral("whisper-%1.bin")
                                  .arg(QString::fromLatin1(
                                      QCryptographicHash::hash(words.join(QLatin1Char('|')).toUtf8(),
                                                               QCryptographicHash::Sha256)
                                          .toHex()
                                          .left(12)));
    // The words are appended last because they are the values of the --words option.
    const QString speechModel = generatedModel(modelName, QStringList{QStringLiteral("whisper"), QStringLiteral("--lang"),
                                                                      QStringLiteral("en"), QStringLiteral("--words")}
                                                              + words);
    // Does not depend on the words, so one file under a fixed name serves every call.
    const QString vadModel = generatedModel(QStringLiteral("vad-speech.bin"), {QStringLiteral("vad"), QStringLiteral("--speech")});
    if (speechModel.isEmpty() || vadModel.isEmpty())
        return false;
    const QString models = dataDirectory() + QStringLiteral("/Models");
    if (!QDir().mkpath(models))
        return false;
    // The installed names stay the same whatever the words are, because the catalog and the
    // preference refer to them. Calling again with other words therefore replaces the model in
    // place.
    const QString speechName = QStringLiteral("ggml-base.en.bin");
    const QString vadName = QStringLiteral("ggml-silero-v6.2.0.bin");
    if (!copyPrivate(speechModel, models + QLatin1Char('/') + speechName)
        || !copyPrivate(vadModel, models + QLatin1Char('/') + vadName))
        return false;
    // The checksum is taken from the installed copy, so the entries can be made only after both
    // files have been copied.
    const auto entry = [&](const QString &id, const QString &name, const QString &role) {
        return QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("filename"), name},
                           {QStringLiteral("sha256"), sha256(models + QLatin1Char('/') + name)},
                           {QStringLiteral("role"), role}};
    };
    const QJsonObject catalog{{QStringLiteral("version"), 1},
                              {QStringLiteral("models"),
                               QJsonArray{entry(QStringLiteral("base.en"), speechName, QStringLiteral("speech")),
                                          entry(QStringLiteral("silero-vad"), vadName, QStringLiteral("vad"))}}};
    QFile file(models + QStringLiteral("/model-catalog.json"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(QJsonDocument(catalog).toJson());
    writePreferences({{QStringLiteral("selectedModel"), string(speechName)}});
    return true;
}

QJsonObject DesktopRig::boolean(bool value)
{
    // Each preference is stored with its type: true becomes {"type":"bool","value":true}.
    return {{QStringLiteral("type"), QStringLiteral("bool")}, {QStringLiteral("value"), value}};
}

QJsonObject DesktopRig::string(const QString &value)
{
    return {{QStringLiteral("type"), QStringLiteral("string")}, {QStringLiteral("value"), value}};
}

// Merges the given values into the file instead of replacing it. A test that sets the activation
// mode thus keeps the selectedModel written by installModels(), while a key given again takes the
// new value. A file that is missing or is not a JSON object counts as empty.
void DesktopRig::writePreferences(const QJsonObject &typedValues)
{
    QDir().mkpath(configDirectory());
    QFile file(configDirectory() + QStringLiteral("/preferences.json"));
    QJsonObject values;
    if (file.open(QIODevice::ReadOnly))
        values = QJsonDocument::fromJson(file.readAll()).object();
    // The file must be closed before it can be opened again for writing; closing one that never
    // opened does no harm.
    file.close();
    for (auto it = typedValues.begin(); it != typedValues.end(); ++it)
        values.insert(it.key(), it.value());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(values).toJson());
}

namespace {

// Declared ahead because waitForFocus() uses it before its definition. The unnamed namespaces of a
// source file are one and the same, so both refer to one function.
std::optional<QJsonObject> command(DaemonProcess &window, const QJsonObject &command);

} // namespace

// Both kinds of window take the same commands and report the same way, so the rest of the rig need
// not know the toolkit. A window counts as started only when it has printed its ready line, within
// 15 seconds.
bool DesktopRig::startWindow(DaemonProcess &window, const QString &applicationClass, Toolkit toolkit)
{
    const bool started =
        toolkit == Toolkit::gtk
        // Debian's interpreter, which has python3-gi.
        ? window.start(findProgram(QStringLiteral("python3"), {QStringLiteral("/usr/bin/python3")}),
                       {QStringLiteral(QUILVO_TEST_SOURCE_DIR "/tests/tools/gtk_text_window.py"),
                        QStringLiteral("--class"), applicationClass},
                       sessionEnvironment(), {}, true)
        : window.start(QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/quilvo-test-text-window"),
                       {QStringLiteral("--class"), applicationClass}, sessionEnvironment(), {}, true);
    return started && window.readLine(15000).contains("\"ready\":true");
}

bool DesktopRig::startTarget(const QString &applicationClass, Toolkit toolkit)
{
    // There is one target at a time, so an earlier one is ended before its process object is used
    // again.
    stopTarget();
    if (!startWindow(m_target, applicationClass, toolkit))
        return false;
    // Kept for bystanderTakesAndGivesFocus(), which has to wait for this same window later.
    m_targetClass = applicationClass;
    // The window manager gives it the focus; wait until it has it.
    return waitForFocus(m_target, applicationClass);
}

bool DesktopRig::waitForFocus(DaemonProcess &window, const QString &applicationClass)
{
    // The window manager's active window (what the app asks) and the input
    // focus (where keys go) both; the toolkit's own flag can run ahead of
    // the window manager, which may refuse a window's own request.
    const auto focused = [&] {
        // The window itself is asked last, and only when both X answers already agree, because its
        // reply can take up to 5 seconds.
        return activeWindowClass() == applicationClass && windowManagerActiveClass() == applicationClass
            && command(window, {{QStringLiteral("op"), QStringLiteral("state")}})
                   .value_or(QJsonObject{})
                   .value(QStringLiteral("active"))
                   .toBool();
    };
    if (waitFor(focused, std::chrono::seconds(3)))
        return true;
    // After 3 seconds without focus the window manager is asked outright, and the wait goes on for
    // 7 more, 10 in all.
    activate(window);
    return waitFor(focused, std::chrono::seconds(7));
}

namespace {

// Sends one request and reads one answer, each a JSON object on a line of its own; the compact
// form matters because a line break ends the request. Requests and answers are matched by their
// order alone. Nothing is returned when the window is not running or stays silent for 5 seconds,
// while a line that is not a JSON object gives an empty object.
std::optional<QJsonObject> command(DaemonProcess &window, const QJsonObject &command)
{
    if (!window.isRunning())
        return std::nullopt;
    window.process()->write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    window.process()->waitForBytesWritten(2000);
    const QByteArray line = window.readLine(5000);
    if (line.isEmpty())
        return std::nullopt;
    return QJsonDocument::fromJson(line).object();
}

} // namespace

std::optional<QJsonObject> DesktopRig::target(const QJsonObject &request)
{
    return command(m_target, request);
}

bool DesktopRig::startBystander()
{
    return startWindow(m_bystander, QStringLiteral("QuilvoBystander"), Toolkit::gtk);
}

QJsonObject DesktopRig::bystanderState()
{
    // No answer becomes an empty object, so a caller reads default values such as an empty text or
    // false.
    return command(m_bystander, {{QStringLiteral("op"), QStringLiteral("state")}}).value_or(QJsonObject{});
}

bool DesktopRig::bystanderTakesAndGivesFocus()
{
    // As the user clicking: the window manager activates each in turn.
    activate(m_bystander);
    if (!waitForFocus(m_bystander, QStringLiteral("QuilvoBystander")))
        return false;
    activate(m_target);
    return waitForFocus(m_target, m_targetClass);
}

namespace {

// A list property of 32-bit items (windows, cardinals) of an X window.
QList<unsigned long> listProperty(Display *display, Window window, const char *name, Atom type)
{
    // Stays empty when the property is missing, has another type or is not made of 32-bit items,
    // so callers need only test for an empty list.
    QList<unsigned long> values;
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // Offset and length count 32-bit units, so up to 4096 items are read.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type, &actualType,
                           &format, &count, &after, &data) == Success
        && data && format == 32) {
        // Xlib hands out items of format 32 as C longs, which take 8 bytes each on 64-bit Linux.
        // Reading them through a 32-bit type would give every value torn in two.
        const auto *items = reinterpret_cast<const unsigned long *>(data);
        values = QList<unsigned long>(items, items + count);
    }
    // The buffer is Xlib's and has to be freed whenever there is one, also when the type or the
    // format did not fit.
    if (data)
        XFree(data);
    return values;
}

std::optional<QString> windowClass(Display *display, Window window)
{
    // Xlib allocates both strings of the hint, so both are freed although only the class is used.
    // Window 0, which stands for no window, is turned away before Xlib is asked.
    XClassHint hint{};
    if (!window || !XGetClassHint(display, window, &hint))
        return std::nullopt;
    const QString result = QString::fromLocal8Bit(hint.res_class);
    XFree(hint.res_name);
    XFree(hint.res_class);
    return result;
}

} // namespace

// Asks the window manager to activate the window of this process and does not wait for the
// outcome; waitForFocus() does that. If no window carries the process id, nothing is sent.
void DesktopRig::activate(DaemonProcess &window)
{
    if (!window.isRunning())
        return;
    Display *display = XOpenDisplay(m_display->displayName().constData());
    if (!display)
        return;
    const Window root = DefaultRootWindow(display);
    const qint64 pid = window.process()->processId();
    // The window is found by its process id, whatever its class. One that does not state its
    // process id is passed over.
    for (const unsigned long client : listProperty(display, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
        const QList<unsigned long> pids = listProperty(display, client, "_NET_WM_PID", XA_CARDINAL);
        if (pids.isEmpty() || qint64(pids.constFirst()) != pid)
            continue;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = client;
        event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // from a pager: never refused as focus stealing
        event.xclient.data.l[1] = CurrentTime;
        // The request goes to the root window with these two masks, which is how it reaches the
        // window manager. Setting the input focus directly would leave the window manager's own
        // idea of the active window behind, and waitForFocus() checks both.
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        break;
    }
    // XSendEvent() only queues the request; closing the connection also sends it off.
    XCloseDisplay(display);
}

QString DesktopRig::windowManagerActiveClass() const
{
    Display *display = XOpenDisplay(m_display->displayName().constData());
    if (!display)
        return {};
    const QList<unsigned long> active =
        listProperty(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    // A missing property and an active window of 0 both end as an empty string.
    const QString result = active.isEmpty() ? QString() : windowClass(display, active.constFirst()).value_or(QString());
    XCloseDisplay(display);
    return result;
}

QJsonObject DesktopRig::targetState()
{
    return target({{QStringLiteral("op"), QStringLiteral("state")}}).value_or(QJsonObject{});
}

void DesktopRig::stopTarget()
{
    // The window is asked to quit and gets 3 seconds to do so by itself; stop() then ends whatever
    // is left.
    if (m_target.isRunning()) {
        target({{QStringLiteral("op"), QStringLiteral("quit")}});
        m_target.process()->waitForFinished(3000);
    }
    m_target.stop();
}

// Starts the app and returns when it is ready for keys. It waits in turn for the process, the bus
// name, the first answer of the event loop, the main window and a few quick answers in a row. An
// app that exits on the way ends each of these waits early.
bool DesktopRig::startApp()
{
    m_app = std::make_unique<QProcess>();
    m_app->setProgram(m_appProgram.isEmpty() ? QStringLiteral(QUILVO_TEST_BIN_DIR "/Quilvo") : m_appProgram);
    QProcessEnvironment environment = sessionEnvironment();
    // The stages of every take, stamped on the monotonic clock.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quilvo.take.timing.info=true"));
    // Inserted last, so a variable set by the test wins over the session's and over the logging
    // rule above.
    environment.insert(m_appVariables);
    m_app->setProcessEnvironment(environment);
    m_app->setProcessChannelMode(QProcess::MergedChannels);
    // Has the kernel send the app SIGTERM when its parent dies, so a crashed test leaves no app
    // behind. This runs in the child between fork and exec, where only plain system calls like
    // this one are fit to use.
    m_app->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Output is collected while the event loop runs, which waitFor() sees to. The process is also
    // the context object, so the connection goes away with it.
    QObject::connect(m_app.get(), &QProcess::readyRead, m_app.get(),
                     [this] { m_appLog += m_app->readAll(); });
    m_watch->appStarting();
    m_app->start();
    if (!m_app->waitForStarted(10000))
        return false;
    m_watch->setProcess(m_app->processId());
    // The rig's bus is not the session bus of the test program, so it needs a connection of its
    // own, closed by its name further down.
    QDBusConnection bus = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("quilvo-e2e-watch"));
    const bool registered = waitFor(
        [&] {
            return m_app->state() == QProcess::NotRunning
                || (bus.isConnected() && bus.interface()->isServiceRegistered(appBusName).value());
        },
        std::chrono::seconds(20));
    QDBusConnection::disconnectFromBus(QStringLiteral("quilvo-e2e-watch"));
    // The wait above also ends when the app exits, so a true result alone does not prove that the
    // name was taken.
    if (!registered || m_app->state() == QProcess::NotRunning)
        return false;
    // The launch sequence runs on after the name is taken: its main window
    // comes up and the shortcut monitor starts, then the event loop runs
    // (the first answer to the watch). A window opened or a key pressed
    // before that would meet a half-started app.
    waitFor([this] { return m_watch->firstAnswerMs() || m_app->state() == QProcess::NotRunning; },
            std::chrono::seconds(30));
    // An app on a Wayland compositor has no window on this display. Its own
    // class exactly: the test's windows have "Quilvo" in theirs.
    if (m_appVariables.value(QStringLiteral("QT_QPA_PLATFORM")) != QLatin1String("wayland"))
        waitFor([this] { return activeWindowClass() == QLatin1String("Quilvo") || m_app->state() == QProcess::NotRunning; },
                std::chrono::seconds(20));
    // What the app does once its window is up (the shortcut monitor starts
    // again as the app becomes active, the first questions to the sound
    // server and the desktop) is done when its GUI thread answers promptly
    // a few times in a row. A key or a window before that could meet it
    // half done; the wait is as long as the machine makes it, within a bound.
    const int answersBefore = m_watch->answers();
    // Both conditions are needed. With 10 answers so far the count must reach 13, and the last
    // three in a row must have been quick. Quick answers given before this point would otherwise
    // end the wait at once.
    waitFor(
        [&] {
            return m_app->state() == QProcess::NotRunning
                || (m_watch->answers() >= answersBefore + kSettledAnswers
                    && m_watch->quickAnswersInARow() >= kSettledAnswers);
        },
        std::chrono::seconds(5));
    // Only the first answer decides. A main window that does not come to the front, or an app that
    // stays slow, is not a failure here.
    return m_watch->firstAnswerMs().has_value();
}

void DesktopRig::stopApp(int signal)
{
    if (!m_app || m_app->state() == QProcess::NotRunning)
        return;
    m_watch->appStopping();
    ::kill(static_cast<pid_t>(m_app->processId()), signal);
    // Longer than the app's own grace period for its shutdown, which is
    // longest in an instrumented build.
    if (!waitFor([&] { return m_app->state() == QProcess::NotRunning; }, std::chrono::seconds(30))) {
        // An app ended this way did not exit normally, so appExitCode() has no value afterwards.
        m_app->kill();
        m_app->waitForFinished(5000);
    }
    // Fetches output that arrived after the last readyRead was served.
    m_appLog += m_app->readAll();
}

void DesktopRig::setActivity(const QString &activity)
{
    if (m_watch)
        m_watch->setActivity(activity);
}

bool DesktopRig::appRunning() const
{
    return m_app && m_app->state() != QProcess::NotRunning;
}

// Holds standard output and error together, as far as they have been read. startApp() does not
// clear it, so a second run is added to the first.
QByteArray DesktopRig::appLog() const
{
    return m_appLog;
}

bool DesktopRig::activateApp()
{
    if (!appRunning())
        return false;
    QDBusConnection bus = QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("quilvo-e2e-activate"));
    // The object path is the bus name with slashes for dots, as the org.freedesktop.Application
    // interface lays down.
    QDBusMessage call = QDBusMessage::createMethodCall(appBusName, QStringLiteral("/com/orvane/quilvo"),
                                                       QStringLiteral("org.freedesktop.Application"),
                                                       QStringLiteral("Activate"));
    // Activate takes one dictionary of platform data. It has to be passed even when there is none
    // to give, or the signature would not match.
    call << QVariantMap();
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    QDBusConnection::disconnectFromBus(QStringLiteral("quilvo-e2e-activate"));
    // An error reply and no reply within 10 seconds both count as failure.
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Runs the accessibility reader once and returns the object it printed. A pid of 0 means the app,
// which must then be running. Nothing is returned when the reader hangs, fails or prints something
// other than an object.
std::optional<QJsonObject> DesktopRig::askAccessibility(const QStringList &arguments, qint64 pid)
{
    if (!pid && !appRunning())
        return std::nullopt;
    QProcess probe;
    QProcessEnvironment environment = sessionEnvironment();
    // libatspi, which only this reader uses, now and then leaves one of
    // libdbus's pending calls behind when the reader exits (a cycle the leak
    // check reports, about one run in forty). The reader is a tool of the
    // tests; the app's own bus code stays checked.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    probe.setProcessEnvironment(environment);
    // The reader expects the process id right after its command, so it is put between the first
    // argument and the others: press, role, name becomes press, pid, role, name.
    probe.start(QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/quilvo-test-accessibility"),
                QStringList{arguments.first(), QString::number(pid ? pid : m_app->processId())} + arguments.mid(1));
    if (!probe.waitForFinished(30000)) {
        probe.kill();
        probe.waitForFinished(3000);
        return std::nullopt;
    }
    // A press that did not work is still an answer with exit status 0; another status means that
    // the bus or the application could not be reached.
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return std::nullopt;
    const QJsonDocument answer = QJsonDocument::fromJson(probe.readAllStandardOutput().trimmed());
    return answer.isObject() ? std::optional(answer.object()) : std::nullopt;
}

std::optional<QJsonArray> DesktopRig::appElements()
{
    const auto answer = askAccessibility({QStringLiteral("elements")});
    // Not being able to read the app is kept apart from an app that shows nothing, which gives an
    // empty array.
    if (!answer)
        return std::nullopt;
    return answer->value(QStringLiteral("elements")).toArray();
}

std::optional<QJsonArray> DesktopRig::elementsOf(qint64 pid)
{
    const auto answer = askAccessibility({QStringLiteral("elements")}, pid);
    if (!answer)
        return std::nullopt;
    return answer->value(QStringLiteral("elements")).toArray();
}

std::optional<QJsonObject> DesktopRig::bystander(const QJsonObject &request)
{
    return command(m_bystander, request);
}

// Works like activate() but finds its window by class, so it needs no process of the rig. Case is
// ignored both in the search and in the check. If there is no such window, nothing is sent and the
// wait runs out.
bool DesktopRig::focusWindowOfClass(const QString &className, std::chrono::milliseconds timeout)
{
    const auto focused = [&] {
        return activeWindowClass().compare(className, Qt::CaseInsensitive) == 0
            && windowManagerActiveClass().compare(className, Qt::CaseInsensitive) == 0;
    };
    Display *display = XOpenDisplay(m_display->displayName().constData());
    if (!display)
        return false;
    const Window root = DefaultRootWindow(display);
    // Does not stop at the first match: each window of the class gets a request.
    for (const unsigned long client : listProperty(display, root, "_NET_CLIENT_LIST", XA_WINDOW)) {
        if (className.compare(windowClass(display, client).value_or(QString()), Qt::CaseInsensitive) != 0)
            continue;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = client;
        event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }
    // Closing sends the queued requests, so it has to come before the wait.
    XCloseDisplay(display);
    return waitFor(focused, timeout);
}

bool DesktopRig::pressInApp(const QString &role, const QString &name)
{
    const auto answer = askAccessibility({QStringLiteral("press"), role, name});
    // False covers every way to miss: no answer, no such element shown, a disabled one, or an
    // action that failed.
    return answer && answer->value(QStringLiteral("pressed")).toBool();
}

bool DesktopRig::press(unsigned linuxCode)
{
    // X key codes lie 8 above the Linux ones: right Alt, 100, is sent as 108. The key stays down
    // until release() is called with the same code.
    return m_display->sendKey(linuxCode + 8, true);
}

bool DesktopRig::release(unsigned linuxCode)
{
    return m_display->sendKey(linuxCode + 8, false);
}

// Turns the text into raw samples, 16-bit signed, mono, 16000 a second: espeak-ng speaks it into a
// WAV file and sox converts that. An empty result means that one of the two failed.
QByteArray DesktopRig::speech(const QString &text)
{
    // The same samples every time (see below): made once per test program,
    // since a take that makes them while the shortcut is held waits for it.
    static QHash<QString, QByteArray> made;
    // Only finished speech is stored, so a text that failed is tried again at the next call.
    if (const auto it = made.constFind(text); it != made.constEnd())
        return *it;
    QTemporaryDir folder;
    const QString wav = folder.filePath(QStringLiteral("speech.wav"));
    const QString raw = folder.filePath(QStringLiteral("speech.raw"));
    if (runProgram(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"),
                                                 QStringLiteral("150"), QStringLiteral("-w"), wav, text})
            .exitCode != 0)
        return {};
    // -D: no dither, so the samples are the same every run.
    if (runProgram(QStringLiteral("sox"), {QStringLiteral("-D"), wav, QStringLiteral("-r"), QStringLiteral("16000"),
                                           QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                           QStringLiteral("16"), QStringLiteral("-e"), QStringLiteral("signed-integer"),
                                           QStringLiteral("-t"), QStringLiteral("raw"), raw})
            .exitCode != 0)
        return {};
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return made[text] = file.readAll();
}

QByteArray DesktopRig::silence(double seconds)
{
    // The sample count is cut to a whole number before it is doubled to bytes, so the length never
    // splits a sample. Half a second gives 8000 samples, 16000 bytes.
    return QByteArray(static_cast<qsizetype>(seconds * 16000) * 2, '\0');
}

void DesktopRig::play(const QByteArray &samples)
{
    m_microphone->play(samples);
}

bool DesktopRig::waitUntilPlayed(std::chrono::milliseconds timeout)
{
    const auto step = std::chrono::milliseconds(20);
    // The limit is counted in sleeps of 20 ms, so 30 seconds allow 1500 rounds. With a limit of 0
    // the feeder is not asked at all and the result is false.
    for (auto waited = std::chrono::milliseconds(0); waited < timeout; waited += step) {
        // A limit of 0 keeps the feeder from blocking, so the event loop is served between the
        // questions.
        if (m_microphone->waitUntilPlayed(0))
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(static_cast<unsigned long>(step.count()));
    }
    return false;
}

// Serves the event loop until the condition holds or the time is up. The condition is tried first,
// so one that already holds succeeds even with no time left. The clock is looked at only between
// two tries, so a slow condition can run past the limit. One that is always false makes a plain
// pause in which the app's output is still read.
bool DesktopRig::waitFor(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() >= timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return true;
}

QString DesktopRig::activeWindowClass() const
{
    Display *display = XOpenDisplay(m_display->displayName().constData());
    if (!display)
        return {};
    QString result;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // The focus may sit on a child of the top-level window: climb to the
    // first window that has a class.
    for (Window window = focus; window && window != PointerRoot && result.isEmpty();) {
        if (const auto name = windowClass(display, window)) {
            result = *name;
            break;
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            break;
        // XQueryTree() allocates the list of children although only the parent is wanted here.
        if (children)
            XFree(children);
        if (parent == root)
            break;
        window = parent;
    }
    XCloseDisplay(display);
    return result;
}

bool DesktopRig::setKeyboardLayout(const QString &layout)
{
    // The layout belongs to the X server, so it holds for every window on the display. press()
    // goes on sending the same key codes; with "de" the Q key together with right Alt then types
    // "@".
    QProcess program;
    program.setProcessEnvironment(sessionEnvironment());
    program.start(findProgram(QStringLiteral("setxkbmap"), {QStringLiteral("/usr/bin/setxkbmap")}), {layout});
    return program.waitForFinished(10000) && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
}

// No value means that the state could not be read, which a test must not take for "not muted".
std::optional<bool> DesktopRig::outputMuted()
{
    QProcessEnvironment environment = sessionEnvironment();
    // Keeps pactl's answer in English, since the checks below look for "yes" and "no".
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(findProgram(QStringLiteral("pactl"), {QStringLiteral("/usr/bin/pactl")}),
                  {QStringLiteral("get-sink-mute"), QStringLiteral("@DEFAULT_SINK@")});
    if (!program.waitForFinished(10000) || program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
        return std::nullopt;
    // "Mute: yes" or "Mute: no".
    const QByteArray answer = program.readAllStandardOutput().trimmed();
    if (answer.endsWith("yes"))
        return true;
    if (answer.endsWith("no"))
        return false;
    return std::nullopt;
}

std::optional<int> DesktopRig::appExitCode() const
{
    // There is a code only after a normal exit: an app that was never started, still runs or was
    // ended by a signal gives none.
    if (!m_app || m_app->state() != QProcess::NotRunning || m_app->exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return m_app->exitCode();
}

QString whyNoPortalTake(const QStringList &programs)
{
    // Either kind of access is enough to rule the test out, because the app could then do without
    // the portal. An empty result means that nothing stands in the way.
    if (::access("/dev/uinput", W_OK) == 0 || ::access("/dev/input", R_OK) == 0)
        return QStringLiteral("this machine lets the app read /dev/input or write /dev/uinput itself");
    for (const QString &program : programs) {
        // The first program that is not found is named; those after it are not looked for.
        if (QStandardPaths::findExecutable(program).isEmpty())
            return QStringLiteral("%1 is not installed (Scripts/install-deps --test-applications)").arg(program);
    }
    return {};
}
