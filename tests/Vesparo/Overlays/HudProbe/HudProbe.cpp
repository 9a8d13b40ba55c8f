// The recording HUD on the display of $DISPLAY, driven line by line from
// standard input:
//   recording [level] | transcribing | completed <text> | failed <text> |
//   ready | position top|bottom | refresh | bench <seconds> | quit
// After each command it waits for the window system to settle and prints
// "done <window id> <x> <y> <width> <height> <visible> <click-through>
// <composited>".
// "bench" feeds a listening pill a level every 50 ms for the given time,
// then keeps it hidden as long, and prints "bench <redraws per second>
// <CPU % of one core while shown> <CPU % while hidden>".
// "paint <frames>" draws the compact pill's waveform that many times into an
// image, each bar drawn afresh and from the kept bar images, and prints
// "paint <microseconds per frame afresh> <microseconds per frame kept>".
#include "Common/SharedObjectScope.h"
#include "Overlays/QuilvoListeningWaveform.h"
#include "Overlays/RecordingHUDController.h"
#include "Overlays/RecordingHUDPanel.h"
#include "Overlays/X11OverlaySupport.h"
#include "Platform/InMemoryPreferencesStore.h"
#include "Settings/AppSettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>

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

// Counts the waveform's redraws.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<QuilvoListeningWaveform *>(watched))
            ++paints;
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    SharedObjectScope sharedObjects;
    application.setQuitOnLastWindowClosed(false);
    InMemoryPreferencesStore store;
    AppSettings settings(store);
    RecordingHUDController controller(settings);
    auto &panel = static_cast<RecordingHUDPanel &>(controller.panel());
    const DictationTakeMode mode = DictationTakeMode::dictate;
    const QString target = QStringLiteral("HUD target");

    auto status = [&](const QByteArray &line) {
        const qsizetype space = line.indexOf(' ');
        const QByteArray command = space < 0 ? line : line.left(space);
        const QString argument = space < 0 ? QString() : QString::fromUtf8(line.mid(space + 1));
        if (command == "recording") {
            const double level = argument.isEmpty() ? 0.4 : argument.toDouble();
            controller.update(DictationStatus::recording(), level, 2, {}, mode, target);
        } else if (command == "transcribing") {
            controller.update(DictationStatus::transcribing(), 0, 2, {}, mode, target);
        } else if (command == "completed") {
            controller.update(DictationStatus::completed(), 0, 2, argument, mode, target);
        } else if (command == "failed") {
            controller.update(DictationStatus::failed(argument), 0, 2, {}, mode, target);
        } else if (command == "ready") {
            controller.update(DictationStatus::ready(), 0, 0, {}, mode, target);
        } else if (command == "position") {
            settings.setHudPosition(argument == QStringLiteral("bottom") ? HUDPosition::bottom : HUDPosition::top);
        } else if (command == "refresh") {
            controller.refreshVisibility();
        } else if (command == "bench") {
            const double seconds = argument.toDouble();
            PaintCounter counter;
            application.installEventFilter(&counter);
            QElapsedTimer elapsed;
            elapsed.start();
            double cpu = cpuSeconds();
            // One repeating timer, as the coordinator ticks, so the figure is
            // the HUD's and not the loop's.
            double t = 0;
            QTimer levels;
            levels.setInterval(50);
            levels.setTimerType(Qt::PreciseTimer);
            QObject::connect(&levels, &QTimer::timeout, &application, [&] {
                const double level = 0.45 + 0.4 * std::sin(t * 3.1);
                controller.update(DictationStatus::recording(), level, t, {}, mode, target);
                t += 0.05;
            });
            controller.update(DictationStatus::recording(), 0.45, 0, {}, mode, target);
            levels.start();
            settle(int(seconds * 1000));
            levels.stop();
            const double shownCpu = (cpuSeconds() - cpu) / (elapsed.elapsed() / 1000.0);
            const double fps = counter.paints / (elapsed.elapsed() / 1000.0);
            controller.update(DictationStatus::ready(), 0, 0, {}, mode, target);
            settle(200);
            elapsed.restart();
            cpu = cpuSeconds();
            settle(int(seconds * 1000));
            const double hiddenCpu = (cpuSeconds() - cpu) / (elapsed.elapsed() / 1000.0);
            application.removeEventFilter(&counter);
            report("bench " + QByteArray::number(fps, 'f', 1) + ' ' + QByteArray::number(shownCpu * 100, 'f', 2) + ' '
                   + QByteArray::number(hiddenCpu * 100, 'f', 2));
            return;
        } else if (command == "paint") {
            const int frames = std::max(1, argument.toInt());
            const QuilvoListeningWaveform::Style style{0.5, QColor(255, 59, 48), QColor(221, 239, 75), 12, 22, 2.2, 2.3};
            QuilvoListeningWaveform waveform(style);
            waveform.setFixedSize(52, 22);
            QImage image(52, 22, QImage::Format_ARGB32_Premultiplied);
            auto perFrame = [&](const std::function<void(QPainter &, double)> &draw) {
                QElapsedTimer timer;
                timer.start();
                for (int i = 0; i < frames; ++i) {
                    image.fill(Qt::transparent);
                    QPainter painter(&image);
                    draw(painter, i / 30.0);
                }
                return double(timer.nsecsElapsed()) / 1000.0 / frames;
            };
            const double afresh = perFrame([&](QPainter &painter, double time) {
                QuilvoListeningWaveform::paintBars(painter, QRectF(0, 0, 52, 22), style, time);
            });
            const double kept = perFrame([&](QPainter &painter, double time) { waveform.paintFrame(painter, time); });
            report("paint " + QByteArray::number(afresh, 'f', 1) + ' ' + QByteArray::number(kept, 'f', 1));
            return;
        } else if (command == "quit") {
            application.quit();
            return;
        } else {
            report("unknown " + command);
            return;
        }
        settle(400);
        const QRect frame = panel.geometry();
        report("done " + QByteArray::number(quint64(panel.winId())) + ' ' + QByteArray::number(frame.x()) + ' '
               + QByteArray::number(frame.y()) + ' ' + QByteArray::number(frame.width()) + ' '
               + QByteArray::number(frame.height()) + ' ' + QByteArray(panel.isVisible() ? "1" : "0") + ' '
               + QByteArray(panel.isMouseTransparent() ? "1" : "0") + ' '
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
                status(line);
                input.setEnabled(true);
            }
        }
    });
    report("started");
    return application.exec();
}
