#pragma once

#include <QString>

#include <ostream>

// Texts in failure messages as quoted text rather than bytes; in Qt's
// namespace so that lookup finds it when Qt is built with one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
