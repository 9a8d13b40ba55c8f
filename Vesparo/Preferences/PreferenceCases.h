#pragma once

#include <QList>
#include <QStringList>

#include <optional>

// The rows of a choice list over a value type's allCases(), in that order.
namespace PreferenceCases {

template <typename E>
QStringList displayNames()
{
    QStringList rows;
    for (const E &value : E::allCases())
        rows.append(value.displayName());
    return rows;
}

template <typename E>
std::optional<E> caseAt(int row)
{
    const QList<E> cases = E::allCases();
    if (row < 0 || row >= cases.size())
        return std::nullopt;
    return cases.at(row);
}

} // namespace PreferenceCases
