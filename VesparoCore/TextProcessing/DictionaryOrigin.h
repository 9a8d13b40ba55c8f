#pragma once

#include <QString>

#include <optional>

// Who made a dictionary entry. The stored strings are "manual" and "auto";
// the automatic case cannot be called `auto` in C++.
enum class DictionaryOrigin {
    manual,    // typed, edited or imported by the user
    automatic, // learned from a correction
};

QString dictionaryOriginRawValue(DictionaryOrigin origin);
// None for any text other than the two stored strings.
std::optional<DictionaryOrigin> dictionaryOriginFromRawValue(const QString &rawValue);
