#include "PreferenceValue.h"

#include <cmath>

std::optional<bool> PreferenceValue::toBool() const
{
    if (const bool *v = std::get_if<bool>(&m_value))
        return *v;
    return std::nullopt;
}

std::optional<qint64> PreferenceValue::toInteger() const
{
    if (const qint64 *v = std::get_if<qint64>(&m_value))
        return *v;
    return std::nullopt;
}

std::optional<double> PreferenceValue::toDouble() const
{
    if (const double *v = std::get_if<double>(&m_value))
        return *v;
    if (const qint64 *v = std::get_if<qint64>(&m_value))
        return double(*v);
    return std::nullopt;
}

std::optional<QString> PreferenceValue::toString() const
{
    if (const QString *v = std::get_if<QString>(&m_value))
        return *v;
    return std::nullopt;
}

std::optional<QByteArray> PreferenceValue::toData() const
{
    if (const QByteArray *v = std::get_if<QByteArray>(&m_value))
        return *v;
    return std::nullopt;
}

bool PreferenceValue::looseBool() const
{
    switch (kind()) {
    case Kind::boolean:
        return std::get<bool>(m_value);
    case Kind::integer:
        return std::get<qint64>(m_value) != 0;
    case Kind::real: {
        const double v = std::get<double>(m_value);
        return v != 0.0 && !std::isnan(v);
    }
    case Kind::string: {
        const QString &s = std::get<QString>(m_value);
        qsizetype i = 0;
        while (i < s.size() && s.at(i).isSpace())
            ++i;
        if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-'))
            ++i;
        while (i < s.size() && s.at(i) == u'0')
            ++i;
        if (i >= s.size())
            return false;
        const QChar c = s.at(i);
        return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
    }
    case Kind::data:
        return false;
    }
    return false;
}

bool PreferenceValue::operator==(const PreferenceValue &other) const
{
    if (kind() != other.kind())
        return false;
    if (kind() == Kind::real) {
        const double a = std::get<double>(m_value);
        const double b = std::get<double>(other.m_value);
        return a == b || (std::isnan(a) && std::isnan(b));
    }
    return m_value == other.m_value;
}
