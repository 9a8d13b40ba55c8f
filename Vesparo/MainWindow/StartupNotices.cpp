#include "StartupNotices.h"

void StartupNotices::add(const QString &text)
{
    if (text.isEmpty() || m_notices.contains(text))
        return;
    m_notices.append(text);
    emit changed();
}

void StartupNotices::dismiss()
{
    if (m_notices.isEmpty())
        return;
    m_notices.clear();
    emit changed();
}
