// Drives the desktop's text inserter for tests and the benchmark. Reads one
// JSON command per line on standard input and answers each with one line:
//   {"op":"capture"}             -> the captured target and detected app
//   {"op":"insert","text":...}   -> {"kind","message","ms"}
//   {"op":"front"}               -> the front application
//   {"op":"trusted"}             -> whether the accessibility bus is usable
//   {"op":"type","text":...,"pid":...} -> types the text into that process's
//                                   window while it has the focus: {"typed"
//                                   (all of it), "end" (how the typing ended:
//                                   posted, failed, windowChanged)}
//   {"op":"clipboard"}           -> the clipboard's text as this process sees it
//   {"op":"copy","text":...}     -> puts the text on the clipboard (owns it)
//   {"op":"readFocused","pid":...,"ms":...} -> reads the application's focused
//                                   field again and again for that long, as
//                                   a paste does (reads serve the event loop,
//                                   nothing else does): {"value", "reads",
//                                   "slowest" (ms)}
//   {"op":"wait","ms":...}       -> serves the event loop that long
//   {"op":"ownField","text":...} -> shows a field of this process with the
//                                   text, reads it back through the
//                                   accessibility bus: {"value","ms"}
// With "--keychain <service> <account>" it instead reads one keyring item,
// prints found/missing/unavailable and ends.
#include "Common/SharedObjectScope.h"
#include "Integration/SystemTextInserter.h"
#include "Integration/TypingRuns.h"
#include "Platform/Insertion/LinuxInsertionPlatform.h"
#include "Platform/KeychainSecretStore.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

void reply(const QJsonObject &object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

QJsonValue optionalText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue();
}

QJsonObject applicationObject(const std::optional<DesktopApplication> &application)
{
    if (!application)
        return {};
    return {{QStringLiteral("pid"), application->pid},
            {QStringLiteral("id"), optionalText(application->identifier)},
            {QStringLiteral("name"), optionalText(application->name)}};
}

QString kindName(InsertionResult::Kind kind)
{
    switch (kind) {
    case InsertionResult::Kind::inserted:
        return QStringLiteral("inserted");
    case InsertionResult::Kind::unverified:
        return QStringLiteral("unverified");
    case InsertionResult::Kind::readyForCopy:
        break;
    }
    return QStringLiteral("readyForCopy");
}

int readKeychain(const QStringList &arguments)
{
    const qsizetype index = arguments.indexOf(QStringLiteral("--keychain"));
    if (index + 2 >= arguments.size())
        return 2;
    KeychainSecretStore store(std::chrono::seconds(10));
    const auto result = store.read(arguments.at(index + 1), arguments.at(index + 2));
    const char *names[] = {"found", "missing", "unavailable"};
    std::printf("%s\n", names[int(result.status)]);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    SharedObjectScope sharedObjects;
    if (app.arguments().contains(QStringLiteral("--keychain")))
        return readKeychain(app.arguments());

    LinuxInsertionPlatform platform;
    SystemTextInserter inserter(platform);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    const auto handle = [&](const QJsonObject &command) {
        const QString op = command.value(QStringLiteral("op")).toString();
        if (op == QLatin1String("capture")) {
            inserter.captureTarget();
            const auto &target = inserter.target();
            reply({{QStringLiteral("target"), target.has_value()},
                   {QStringLiteral("element"), target && target->element != nullptr},
                   {QStringLiteral("pid"), target ? target->pid : 0},
                   {QStringLiteral("detectedName"), optionalText(inserter.detectedAppName())},
                   {QStringLiteral("detectedId"), optionalText(inserter.detectedBundleIdentifier())}});
        } else if (op == QLatin1String("insert")) {
            QElapsedTimer timer;
            timer.start();
            const InsertionResult result = inserter.insert(command.value(QStringLiteral("text")).toString());
            reply({{QStringLiteral("kind"), kindName(result.kind())},
                   {QStringLiteral("message"), result.message()},
                   {QStringLiteral("ms"), double(timer.nsecsElapsed()) / 1e6}});
        } else if (op == QLatin1String("front")) {
            reply(applicationObject(platform.frontApplication()));
        } else if (op == QLatin1String("trusted")) {
            reply({{QStringLiteral("trusted"), platform.accessibilityTrusted()}});
        } else if (op == QLatin1String("type")) {
            const qint64 pid = qint64(command.value(QStringLiteral("pid")).toDouble());
            KeyPost end = KeyPost::posted;
            for (const QString &run : typingRuns(command.value(QStringLiteral("text")).toString())) {
                end = platform.prepareTypingRun(run);
                if (end == KeyPost::posted)
                    end = platform.postTypingRun(run, pid, platform.focusGeneration());
                if (end != KeyPost::posted)
                    break;
            }
            const char *name = "failed";
            if (end == KeyPost::posted)
                name = "posted";
            else if (end == KeyPost::windowChanged)
                name = "windowChanged";
            reply({{QStringLiteral("typed"), end == KeyPost::posted}, {QStringLiteral("end"), QLatin1String(name)}});
        } else if (op == QLatin1String("clipboard")) {
            reply({{QStringLiteral("text"), QGuiApplication::clipboard()->text()}});
        } else if (op == QLatin1String("copy")) {
            QGuiApplication::clipboard()->setText(command.value(QStringLiteral("text")).toString());
            reply({{QStringLiteral("copied"), true}});
        } else if (op == QLatin1String("readFocused")) {
            const qint64 pid = qint64(command.value(QStringLiteral("pid")).toDouble());
            QElapsedTimer whole;
            whole.start();
            std::optional<QString> value;
            int reads = 0;
            qint64 slowest = 0;
            platform.setReadsServeEventLoop(true);
            while (whole.elapsed() < command.value(QStringLiteral("ms")).toInt()) {
                QElapsedTimer one;
                one.start();
                const AccessibleElementRef element = platform.focusedElement(pid).element;
                value = element ? platform.value(*element) : std::nullopt;
                slowest = std::max(slowest, one.elapsed());
                ++reads;
            }
            platform.setReadsServeEventLoop(false);
            reply({{QStringLiteral("value"), optionalText(value)},
                   {QStringLiteral("reads"), reads},
                   {QStringLiteral("slowest"), double(slowest)}});
        } else if (op == QLatin1String("ownField")) {
            // Our own windows answer the accessibility bus on this thread.
            QLineEdit field(command.value(QStringLiteral("text")).toString());
            field.show();
            field.activateWindow();
            field.setFocus();
            const QDeadlineTimer shown(5000);
            while (!field.hasFocus() && !shown.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QElapsedTimer timer;
            timer.start();
            const AccessibleElementRef element = platform.focusedElement(platform.ownProcessId()).element;
            const auto value = element ? platform.value(*element) : std::nullopt;
            reply({{QStringLiteral("value"), optionalText(value)},
                   {QStringLiteral("ms"), double(timer.nsecsElapsed()) / 1e6}});
        } else if (op == QLatin1String("wait")) {
            platform.runEventLoop(command.value(QStringLiteral("ms")).toInt());
            reply({{QStringLiteral("waited"), true}});
        } else {
            reply({{QStringLiteral("error"), QStringLiteral("unknown op")}});
        }
    };
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[65536];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, count);
        // The inserter serves the event loop while it waits: no second
        // command may start in the middle of one.
        input.setEnabled(false);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QJsonObject command = QJsonDocument::fromJson(pending.left(end)).object();
            pending.remove(0, end + 1);
            handle(command);
        }
        input.setEnabled(true);
    });
    reply({{QStringLiteral("ready"), true}, {QStringLiteral("pid"), qint64(QCoreApplication::applicationPid())}});
    return app.exec();
}
