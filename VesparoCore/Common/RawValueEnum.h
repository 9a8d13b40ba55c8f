#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// Base of the string-backed enumerations. `Derived` lists its cases in
// `entries()`, an array in case order whose elements have `value`,
// `rawValue` (ASCII) and `displayName` (UTF-8). The raw value is what is
// stored; it matches only exactly (case-sensitive, no trimming).
template <typename Derived, typename Case>
class RawValueEnum {
public:
    using CaseType = Case;

    constexpr RawValueEnum(Case c) : m_case(c) {}
    constexpr operator Case() const { return m_case; }
    constexpr Case value() const { return m_case; }

    QString rawValue() const { return QLatin1String(entry().rawValue); }
    QString id() const { return rawValue(); }
    QString displayName() const { return QString::fromUtf8(entry().displayName); }

    static std::optional<Derived> fromRawValue(QStringView raw)
    {
        for (const auto &e : Derived::entries()) {
            if (raw == QLatin1String(e.rawValue))
                return Derived(e.value);
        }
        return std::nullopt;
    }

    // The value for a stored string, or the fallback for anything else.
    static Derived fromRawValue(const std::optional<QString> &raw, Derived fallback)
    {
        if (!raw)
            return fallback;
        return fromRawValue(QStringView(*raw)).value_or(fallback);
    }

    static QList<Derived> allCases()
    {
        QList<Derived> cases;
        for (const auto &e : Derived::entries())
            cases.append(Derived(e.value));
        return cases;
    }

protected:
    const auto &entry() const { return Derived::entries()[static_cast<std::size_t>(m_case)]; }

private:
    Case m_case;
};

// An entry of the simple enumerations: a case, its stored string and its label.
template <typename Case>
struct RawValueEntry {
    Case value;
    const char *rawValue;
    const char *displayName;
};
