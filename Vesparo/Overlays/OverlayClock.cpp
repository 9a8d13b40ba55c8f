#include "OverlayClock.h"

#include "Common/SharedObjectScope.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

// The timer belongs to Qt, so the call may cancel its own handle (or the
// handle's owner) while it runs.
class TimerPending final : public OverlayClock::Pending {
public:
    TimerPending(double seconds, std::function<void()> work) : m_live(std::make_shared<bool>(true))
    {
        const double ms = std::isfinite(seconds) ? std::ceil(seconds * 1000.0) : 0.0;
        const int interval = int(qBound(0.0, ms, double(std::numeric_limits<int>::max())));
        QTimer::singleShot(interval, Qt::PreciseTimer, QCoreApplication::instance(),
                           [live = m_live, work = std::move(work)] {
                               if (*live) {
                                   *live = false;
                                   work();
                               }
                           });
    }
    ~TimerPending() override { *m_live = false; }

private:
    std::shared_ptr<bool> m_live;
};

} // namespace

SystemOverlayClock::SystemOverlayClock()
{
    m_elapsed.start();
}

double SystemOverlayClock::now() const
{
    return double(m_elapsed.nsecsElapsed()) / 1e9;
}

std::unique_ptr<OverlayClock::Pending> SystemOverlayClock::after(double seconds, std::function<void()> work)
{
    return std::make_unique<TimerPending>(seconds, std::move(work));
}

SystemOverlayClock &SystemOverlayClock::shared()
{
    return SharedObjectScope::instance<SystemOverlayClock>([] { return std::make_unique<SystemOverlayClock>(); });
}
