#include "Audio/RetiredAudioOutputs.h"

#include "Common/SharedObjectScope.h"

#include <QTimer>

#include <algorithm>
#include <thread>

RetiredAudioOutputs::RetiredAudioOutputs(std::chrono::milliseconds lifetime, std::chrono::milliseconds settle)
    : m_lifetime(lifetime), m_settle(settle)
{
}

RetiredAudioOutputs::~RetiredAudioOutputs()
{
    // A sink's backend turns the event loop as it is deleted: a lifetime that
    // ends meanwhile finds nothing held any more.
    std::vector<Held> held = std::move(m_held);
    m_held.clear();
    auto lastStop = std::chrono::steady_clock::time_point::min();
    for (const Held &entry : held) {
        QObject::disconnect(entry.output, nullptr, &m_context, nullptr);
        lastStop = std::max(lastStop, entry.stoppedAt);
    }
    // Bounded: a stream operation still pending after this is not waited for.
    if (!held.empty())
        std::this_thread::sleep_until(lastStop + m_settle);
    for (const Held &entry : held)
        delete entry.output;
}

RetiredAudioOutputs &RetiredAudioOutputs::shared()
{
    return SharedObjectScope::instance<RetiredAudioOutputs>([] { return std::make_unique<RetiredAudioOutputs>(); });
}

void RetiredAudioOutputs::retire(QObject *output, std::chrono::milliseconds idleFor)
{
    if (!output)
        return;
    output->setParent(nullptr);
    const std::chrono::milliseconds idle = std::clamp(idleFor, std::chrono::milliseconds(0), m_lifetime);
    m_held.push_back({output, std::chrono::steady_clock::now() - idle});
    QObject::connect(output, &QObject::destroyed, &m_context, [this, output] { forget(output); });
    // Deleted here, not by deleteLater(): a deletion still pending when the
    // holder goes would meet an output the holder deletes itself.
    QTimer::singleShot(m_lifetime - idle, &m_context, [this, output] {
        if (forget(output))
            delete output;
    });
}

bool RetiredAudioOutputs::forget(QObject *output)
{
    return std::erase_if(m_held, [output](const Held &h) { return h.output == output; }) > 0;
}
