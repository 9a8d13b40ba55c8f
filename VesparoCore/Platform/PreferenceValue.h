#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

// One value of the preferences store. The kinds stay apart (a boolean is not
// a number, a string is not data) because some loading rules look at the
// stored kind, not only at the content.
class PreferenceValue {
public:
    enum class Kind { boolean, integer, real, string, data };

    PreferenceValue(bool value) : m_value(value) {}
    PreferenceValue(qint64 value) : m_value(value) {}
    PreferenceValue(int value) : m_value(qint64(value)) {}
    PreferenceValue(double value) : m_value(value) {}
    PreferenceValue(const QString &value) : m_value(value) {}
    PreferenceValue(const char *value) : m_value(QString::fromUtf8(value)) {}
    PreferenceValue(const QByteArray &value) : m_value(value) {}

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool isBool() const { return kind() == Kind::boolean; }
    bool isInteger() const { return kind() == Kind::integer; }
    // Integers and reals both count as numbers.
    bool isNumber() const { return kind() == Kind::integer || kind() == Kind::real; }
    bool isString() const { return kind() == Kind::string; }
    bool isData() const { return kind() == Kind::data; }

    std::optional<bool> toBool() const;
    std::optional<qint64> toInteger() const;
    std::optional<double> toDouble() const; // any number
    std::optional<QString> toString() const;
    std::optional<QByteArray> toData() const;

    // The loose boolean reading of the store: numbers are true when not zero,
    // strings when they start (after blanks, a sign and zeros) with Y, y, T,
    // t or a digit 1 to 9; data is false.
    bool looseBool() const;

    bool operator==(const PreferenceValue &other) const;

private:
    std::variant<bool, qint64, double, QString, QByteArray> m_value;
};
