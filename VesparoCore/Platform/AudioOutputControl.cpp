#include "Platform/AudioOutputControl.h"

#include <algorithm>

std::optional<double> AudioOutputControl::scalarVolume(const QList<quint32> &volumes)
{
    if (volumes.isEmpty())
        return std::nullopt;
    return double(*std::max_element(volumes.begin(), volumes.end())) / double(normalVolume);
}
