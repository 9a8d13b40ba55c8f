#pragma once

// Shared by the text-processing tests: readable failure output for texts.

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

QT_BEGIN_NAMESPACE
// Same definition as the store tests' (one test program holds both).
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList &texts, std::ostream *out)
{
    *out << '[';
    for (const QString &text : texts)
        *out << '"' << text.toStdString() << "\" ";
    *out << ']';
}
QT_END_NAMESPACE
