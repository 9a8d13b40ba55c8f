#include "RecordingHUDExpansion.h"

void RecordingHUDExpansion::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    emit isExpandedChanged(m_expanded);
}
