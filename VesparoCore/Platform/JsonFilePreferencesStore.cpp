#include "JsonFilePreferencesStore.h"

#include "Platform/AppPaths.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += n;
    }
    return true;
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
    if (!AppPaths::ensurePrivateDirectory(info.absolutePath()))
        return false;
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    QByteArray temp = target + ".XXXXXX";
    // mkostemp creates the file with mode 0600.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, encode(m_values)) && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    const int dir = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}
