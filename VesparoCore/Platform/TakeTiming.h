#pragma once

#include <QLoggingCategory>

#include <chrono>

// Time stamps of a take's stages from the key release to the inserted text,
// for latency traces. Off unless turned on with
// QT_LOGGING_RULES="quilvo.take.timing.info=true". Each line reads
// "Quilvo: take timing: <stage> <ms>" (and "took <ms>" for a measured span),
// where <ms> is the monotonic clock (CLOCK_MONOTONIC, comparable between the
// processes of one machine); no text of the take is ever written. Any thread.
namespace TakeTiming {

inline const QLoggingCategory &category()
{
    static const QLoggingCategory timing("quilvo.take.timing", QtWarningMsg);
    return timing;
}

inline double nowMs()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double, std::milli>(since).count();
}

inline void stamp(const char *stage)
{
    if (category().isInfoEnabled())
        qCInfo(category(), "Quilvo: take timing: %s %.1f", stage, nowMs());
}

inline void stamp(const char *stage, double tookMs)
{
    if (category().isInfoEnabled())
        qCInfo(category(), "Quilvo: take timing: %s %.1f took %.1f", stage, nowMs(), tookMs);
}

} // namespace TakeTiming
