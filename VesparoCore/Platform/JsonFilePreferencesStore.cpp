#include "JsonFilePreferencesStore.h"

#include "Platform/AppPaths.h"
#include "Platform/PrivateFiles.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <cstdlib>

namespace {

QJsonObject typed(const char *type, const QJsonValue &value)
{
    return QJsonObject{{QStringLiteral("type"), QLatin1String(type)}, {QStringLiteral("value"), value}};
}

QJsonObject encodeValue(const PreferenceValue &value)
{
    switch (value.kind()) {
    case PreferenceValue::Kind::boolean:
        return typed("bool", *value.toBool());
    case PreferenceValue::Kind::integer:
        // A decimal string keeps every 64-bit value exact.
        return typed("integer", QString::number(*value.toInteger()));
    case PreferenceValue::Kind::real: {
        const double v = *value.toDouble();
        // JSON has no NaN or infinities; they are spelled out.
        if (std::isnan(v))
            return typed("double", QStringLiteral("nan"));
        if (std::isinf(v))
            return typed("double", v > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
        return typed("double", v);
    }
    case PreferenceValue::Kind::string:
        return typed("string", *value.toString());
    case PreferenceValue::Kind::data:
        return typed("data", QString::fromLatin1(value.toData()->toBase64()));
    }
    return {};
}

std::optional<PreferenceValue> decodeValue(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    const QString type = object.value(QStringLiteral("type")).toString();
    const QJsonValue v = object.value(QStringLiteral("value"));
    if (type == QLatin1String("bool") && v.isBool())
        return PreferenceValue(v.toBool());
    if (type == QLatin1String("integer") && v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        if (ok)
            return PreferenceValue(n);
        return std::nullopt;
    }
    if (type == QLatin1String("double")) {
        if (v.isDouble())
            return PreferenceValue(v.toDouble());
        const QString s = v.toString();
        if (s == QLatin1String("nan"))
            return PreferenceValue(std::nan(""));
        if (s == QLatin1String("inf"))
            return PreferenceValue(HUGE_VAL);
        if (s == QLatin1String("-inf"))
            return PreferenceValue(-HUGE_VAL);
        return std::nullopt;
    }
    if (type == QLatin1String("string") && v.isString())
        return PreferenceValue(v.toString());
    if (type == QLatin1String("data") && v.isString()) {
        const auto decoded = QByteArray::fromBase64Encoding(v.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            return PreferenceValue(*decoded);
    }
    return std::nullopt;
}

} // namespace

JsonFilePreferencesStore::JsonFilePreferencesStore()
    : JsonFilePreferencesStore(AppPaths::preferencesFile())
{
}

JsonFilePreferencesStore::JsonFilePreferencesStore(const QString &filePath)
    : m_filePath(filePath)
{
    load();
}

std::optional<PreferenceValue> JsonFilePreferencesStore::value(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

void JsonFilePreferencesStore::setValue(const QString &key, const PreferenceValue &value)
{
    m_values.insert(key, value);
    m_lastWriteSucceeded = save();
    if (!m_lastWriteSucceeded)
        qWarning().noquote() << "Quilvo: could not write the preferences file" << m_filePath;
}

QByteArray JsonFilePreferencesStore::encode(const QHash<QString, PreferenceValue> &values)
{
    QJsonObject root;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        root.insert(it.key(), encodeValue(it.value()));
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<QHash<QString, PreferenceValue>> JsonFilePreferencesStore::decode(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QHash<QString, PreferenceValue> values;
    const QJsonObject root = document.object();
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        if (const std::optional<PreferenceValue> v = decodeValue(it.value()))
            values.insert(it.key(), *v);
    }
    return values;
}

void JsonFilePreferencesStore::load()
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    std::optional<QHash<QString, PreferenceValue>> values;
    if (file.open(QIODevice::ReadOnly))
        values = decode(file.readAll());
    file.close();
    if (values) {
        m_values = *values;
        return;
    }
    // An unreadable file is kept aside, never overwritten by the next write.
    const QString aside = m_filePath + QStringLiteral(".corrupt-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    if (QFile::rename(m_filePath, aside))
        qWarning().noquote() << "Quilvo: the preferences file could not be read; it was kept as" << aside;
    else
        qWarning().noquote() << "Quilvo: the preferences file could not be read" << m_filePath;
}

bool JsonFilePreferencesStore::save() const
{
    const QFileInfo info(m_filePath);
    return AppPaths::ensurePrivateDirectory(info.absolutePath())
        && PrivateFiles::writeAtomically(info.absoluteFilePath(), encode(m_values)) == 0;
}
