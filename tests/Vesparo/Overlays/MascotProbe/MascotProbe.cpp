// The desktop mascot on the display of $DISPLAY, driven line by line from
// standard input:
//   show ready|recording|transcribing|completed|failed | hide |
//   style <raw value> | report | bench <seconds> | quit
// After each command it waits for the window system to settle and prints
// "done <window id> <x> <y> <width> <height> <visible> <dragging>
// <composited>".
// "bench" keeps the mascot shown for the given time, then hidden as long,
// and prints "bench <CPU % of one core while shown> <CPU % while hidden>
// <wake-ups per second while hidden>".
#include "Common/SharedObjectScope.h"
#include "Overlays/MascotController.h"
#include "Overlays/MascotPanel.h"
#include "Overlays/X11OverlaySupport.h"
#include "Platform/InMemoryPreferencesStore.h"
#include "Settings/AppSettings.h"

#include <QApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace {

void report(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Times any thread of the process went to sleep and was woken: a timer left
// running shows here however fast or slow the machine is.
long wakeUps()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

std::optional<DictationStatus> statusNamed(const QByteArray &name)
{
    if (name == "ready")
        return DictationStatus::ready();
    if (name == "recording")
        return DictationStatus::recording();
    if (name == "transcribing")
        return DictationStatus::transcribing();
    if (name == "completed")
        return DictationStatus::completed();
    if (name == "failed")
        return DictationStatus::failed(QStringLiteral("No speech was detected."));
    return std::nullopt;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    SharedObjectScope sharedObjects;
    application.setQuitOnLastWindowClosed(false);
    InMemoryPreferencesStore store;
    AppSettings settings(store);
    settings.setShowDesktopMascot(true);
    TuvoMascotController controller(settings);
    auto &panel = static_cast<MascotPanel &>(controller.panel());
    DictationStatus status = DictationStatus::ready();

    // It appears once its artwork is drawn, off the GUI thread.
    const auto waitUntilDrawn = [&] {
        for (int waited = 0; waited < 10000 && !panel.isVisible(); waited += 50)
            settle(50);
    };
    auto command = [&](const QByteArray &line) {
        const qsizetype space = line.indexOf(' ');
        const QByteArray name = space < 0 ? line : line.left(space);
        const QByteArray argument = space < 0 ? QByteArray() : line.mid(space + 1);
        if (name == "show") {
            if (const std::optional<DictationStatus> named = statusNamed(argument))
                status = *named;
            controller.update(true, status, 0.5);
            waitUntilDrawn();
        } else if (name == "hide") {
            controller.update(false, status, 0);
        } else if (name == "style") {
            settings.setTuvoAnimationStyle(
                TuvoAnimationStyle::fromRawValue(QString::fromLatin1(argument), TuvoAnimationStyle::playful));
            controller.update(settings.showDesktopMascot(), status, 0.5);
        } else if (name == "report") {
            controller.update(settings.showDesktopMascot(), status, 0.5);
        } else if (name == "bench") {
            const int ms = int(argument.toDouble() * 1000);
            controller.update(true, status, 0.5);
            // Drawing the artwork is the show's cost, not the rest's: on a
            // busy machine it can still be under way here.
            waitUntilDrawn();
            settle(200);
            double cpu = cpuSeconds();
            settle(ms);
            const double shown = (cpuSeconds() - cpu) / (ms / 1000.0);
            controller.update(false, status, 0);
            // The window system's answer to the hiding (unmapping, freeing the
            // backing store) is not idling.
            settle(1000);
            cpu = cpuSeconds();
            const long wokenBefore = wakeUps();
            settle(ms);
            const double hidden = (cpuSeconds() - cpu) / (ms / 1000.0);
            const double woken = double(wakeUps() - wokenBefore) / (ms / 1000.0);
            report("bench " + QByteArray::number(shown * 100, 'f', 2) + ' ' + QByteArray::number(hidden * 100, 'f', 2)
                   + ' ' + QByteArray::number(woken, 'f', 1));
            return;
        } else if (name == "quit") {
            application.quit();
            return;
        } else {
            report("unknown " + name);
            return;
        }
        settle(400);
        const QRect frame = panel.geometry();
        report("done " + QByteArray::number(quint64(panel.winId())) + ' ' + QByteArray::number(frame.x()) + ' '
               + QByteArray::number(frame.y()) + ' ' + QByteArray::number(frame.width()) + ' '
               + QByteArray::number(frame.height()) + ' ' + QByteArray(panel.isVisible() ? "1" : "0") + ' '
               + QByteArray(controller.model().isDragging() ? "1" : "0") + ' '
               + QByteArray(X11OverlaySupport::compositingManagerRunning() ? "1" : "0"));
    };

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            input.setEnabled(false);
            application.quit();
            return;
        }
        pending.append(buffer, count);
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(newline).trimmed();
            pending.remove(0, newline + 1);
            if (!line.isEmpty()) {
                // Commands wait in nested loops; the next one is read afterwards.
                input.setEnabled(false);
                command(line);
                input.setEnabled(true);
            }
        }
    });
    report("started");
    return application.exec();
}
