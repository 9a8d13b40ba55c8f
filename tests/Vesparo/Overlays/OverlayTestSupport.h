#pragma once

#include "Overlays/OverlayClock.h"
#include "Overlays/RecordingHUDExpansion.h"
#include "Overlays/RecordingHUDPanelPort.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A clock that moves only when the test says so; due calls run in order.
class ManualOverlayClock : public OverlayClock {
public:
    double now() const override { return m_now; }

    std::unique_ptr<Pending> after(double seconds, std::function<void()> work) override
    {
        auto item = std::make_shared<Item>(Item{m_now + std::max(0.0, seconds), m_sequence++, std::move(work), true});
        m_items.push_back(item);
        return std::make_unique<Handle>(item);
    }

    // Moves the clock forward, running every call that falls due on the way.
    void advance(double seconds)
    {
        const double target = m_now + seconds;
        for (;;) {
            std::shared_ptr<Item> next;
            for (const auto &item : m_items) {
                if (item->live && item->due <= target
                    && (!next || item->due < next->due || (item->due == next->due && item->sequence < next->sequence)))
                    next = item;
            }
            if (!next)
                break;
            m_now = std::max(m_now, next->due);
            next->live = false;
            std::function<void()> work = next->work;
            work();
        }
        m_now = target;
        std::erase_if(m_items, [](const auto &item) { return !item->live; });
    }
    void advanceTo(double time) { advance(std::max(0.0, time - m_now)); }
    int pendingCount() const
    {
        return int(std::count_if(m_items.begin(), m_items.end(), [](const auto &item) { return item->live; }));
    }

private:
    struct Item {
        double due;
        int sequence;
        std::function<void()> work;
        bool live;
    };
    struct Handle : Pending {
        explicit Handle(std::shared_ptr<Item> item) : item(std::move(item)) {}
        ~Handle() override { item->live = false; }
        std::shared_ptr<Item> item;
    };

    double m_now = 1000; // not zero, so "never set" and "at zero" differ
    int m_sequence = 0;
    std::vector<std::shared_ptr<Item>> m_items;
};

// A panel that records what the controller asks of it. Its fitting size
// follows the pill's layout: compact or expanded, with or without phrases.
class FakeHUDPanel : public RecordingHUDPanelPort {
public:
    struct FrameCall {
        QRectF frame;
        bool animated;
    };

    explicit FakeHUDPanel(RecordingHUDExpansion &expansion) : expansion(expansion) {}

    void present(const RecordingHUDContent &content) override { presented.append(content); }
    QSizeF fittingSize() override
    {
        if (fittingOverride)
            return *fittingOverride;
        if (presented.isEmpty())
            return QSizeF(20, 20);
        const RecordingHUDState &state = presented.last().state;
        if (expansion.isExpanded() || state.needsExpansion())
            return state.hasPhrases() ? QSizeF(468, 150) : QSizeF(428, 78);
        return state.kind() == RecordingHUDState::Kind::listening ? QSizeF(100, 62) : QSizeF(122, 66);
    }
    std::optional<QRectF> activeScreenArea() const override { return screen; }
    void setFrame(const QRectF &frame, bool animated) override
    {
        frames.append({frame, animated});
        current = frame;
    }
    void setMouseTransparent(bool transparent) override { clickThrough = transparent; }
    void raise() override
    {
        visible = true;
        ++raiseCount;
    }
    void hide() override { visible = false; }
    void setDesktopChangedHandler(std::function<void()> handler) override { desktopChanged = std::move(handler); }

    RecordingHUDExpansion &expansion;
    QList<RecordingHUDContent> presented;
    QList<FrameCall> frames;
    QRectF current;
    std::optional<QSizeF> fittingOverride;
    std::optional<QRectF> screen = QRectF(0, 0, 1280, 800);
    bool clickThrough = false;
    bool visible = false;
    int raiseCount = 0;
    std::function<void()> desktopChanged;
};

// Runs the event loop until `done()` holds or the time is up; whether it held.
template <typename Predicate>
bool waitFor(Predicate done, int timeoutMs = 5000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Delivers queued calls (the controller's observations are queued).
inline void drainEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// The test display's screen, as XvfbSession starts it.
inline constexpr int screenWidth = 1280;
inline constexpr int screenHeight = 800;

// One desktop an overlay is tried on: with or without a window manager and a
// compositing manager.
struct DesktopScenario {
    const char *name;
    bool windowManager;
    bool compositor;
};

inline const DesktopScenario kDesktopScenarios[] = {
    {"openbox", true, false}, {"openbox-xcompmgr", true, true}, {"no-window-manager", false, false}};

inline std::string desktopScenarioName(const ::testing::TestParamInfo<DesktopScenario> &info)
{
    QString name = QString::fromLatin1(info.param.name);
    name.remove(QLatin1Char('-'));
    return name.toStdString();
}

// A line-oriented child process: waits for lines of its standard output.
class LineProcess {
public:
    bool start(const QString &program, const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, {});
        return m_process.waitForStarted(10000);
    }
    ~LineProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // The next line that starts with `prefix`, skipping others; none on time-out.
    std::optional<QByteArray> waitFor(const QByteArray &prefix, int timeoutMs = 10000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                m_seen.append(line);
                if (line.startsWith(prefix))
                    return line;
            }
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return std::nullopt;
            m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
    }
    void write(const QByteArray &line) { m_process.write(line + '\n'); }
    // Whether any line read so far (or arriving within the time) equals `line`.
    bool saw(const QByteArray &line, int timeoutMs)
    {
        if (m_seen.contains(line))
            return true;
        return waitFor(line, timeoutMs).has_value();
    }
    void forget() { m_seen.clear(); }

private:
    QProcess m_process;
    QList<QByteArray> m_seen;
};

// Whether the test window `target` (X window `window`) reports the focus. A
// window manager still starting on a busy machine adopts a new window instead
// of focusing it; then the window is activated.
inline bool windowGetsTheFocus(LineProcess &target, unsigned long window, const QProcessEnvironment &display)
{
    if (target.saw("focus", 3000))
        return true;
    QProcess activate;
    activate.setProcessEnvironment(display);
    activate.start(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(window)});
    activate.waitForFinished(10000);
    return target.saw("focus", 10000);
}
