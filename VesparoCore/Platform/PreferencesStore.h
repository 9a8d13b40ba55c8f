#pragma once

#include "Platform/PreferenceValue.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The preferences store: typed values under string keys. Settings read it
// once at start and write every change straight through.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    // The value under the key as it is stored, or nothing.
    virtual std::optional<PreferenceValue> value(const QString &key) const = 0;
    // Stores the value under the key. Failures are not reported to the caller.
    virtual void setValue(const QString &key, const PreferenceValue &value) = 0;

    std::optional<QString> string(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    // The store's own boolean reading: a missing key is false (see
    // PreferenceValue::looseBool for the other kinds).
    bool boolean(const QString &key) const;

    void setBool(const QString &key, bool value) { setValue(key, PreferenceValue(value)); }
    void setDouble(const QString &key, double value) { setValue(key, PreferenceValue(value)); }
    void setInteger(const QString &key, qint64 value) { setValue(key, PreferenceValue(value)); }
    void setString(const QString &key, const QString &value) { setValue(key, PreferenceValue(value)); }
    void setData(const QString &key, const QByteArray &value) { setValue(key, PreferenceValue(value)); }
};
