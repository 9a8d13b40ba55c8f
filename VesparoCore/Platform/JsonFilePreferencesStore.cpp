#include "JsonFilePreferencesStore.h"

#include "Platform/AppPaths.h"
#include "Platform/PrivateFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>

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

JsonFilePreferencesStore::JsonFilePreferencesStore(const QString &filePath,
                                                   std::chrono::milliseconds minimumWriteInterval)
    : m_filePath(filePath)
    , m_minimumWriteInterval(minimumWriteInterval)
{
    m_writeTimer.setSingleShot(true);
    QObject::connect(&m_writeTimer, &QTimer::timeout, &m_writeTimer, [this] { flush(); });
    if (QCoreApplication *application = QCoreApplication::instance())
        QObject::connect(application, &QCoreApplication::aboutToQuit, &m_writeTimer, [this] { flush(); });
    load();
}

JsonFilePreferencesStore::~JsonFilePreferencesStore()
{
    flush();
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
    if (!m_readFailure.isEmpty()) {
        m_lastWriteSucceeded = false;
        return;
    }
    m_dirty = true;
    if (m_writeTimer.isActive())
        return;
    // A slider drag sets a value dozens of times a second: the first change
    // is written at once, the rest together once the interval has passed.
    const qint64 since = m_sinceLastWrite.isValid() ? m_sinceLastWrite.elapsed() : -1;
    if (since < 0 || since >= m_minimumWriteInterval.count())
        flush();
    else
        m_writeTimer.start(std::chrono::milliseconds(m_minimumWriteInterval.count() - since));
}

void JsonFilePreferencesStore::flush()
{
    m_writeTimer.stop();
    if (!m_dirty || !m_readFailure.isEmpty())
        return;
    const bool written = save();
    m_sinceLastWrite.start();
    // A failed write stays pending for the next change, flush or quit.
    m_dirty = !written;
    if (!written && m_lastWriteSucceeded)
        qWarning().noquote() << "Quilvo: could not write the preferences file" << m_filePath;
    m_lastWriteSucceeded = written;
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
    QByteArray bytes;
    // A link to the user's own copy is followed; its target must still be a
    // regular file.
    const int error = PrivateFiles::readAll(m_filePath, bytes, maximumFileBytes);
    if (error == ENOENT)
        return;
    if (error != 0) {
        // The file may hold every setting the user made; writing the
        // defaults of this run over it would reset them all.
        m_readFailure = PrivateFiles::errorText(error);
        qWarning().noquote() << "Quilvo: the preferences file" << m_filePath << "could not be read ("
                             << m_readFailure << "); this run uses the defaults and will not change the file";
        return;
    }
    if (const std::optional<QHash<QString, PreferenceValue>> values = decode(bytes)) {
        m_values = *values;
        return;
    }
    // Bytes that do not parse are kept aside, never overwritten by the next write.
    const QString aside = PrivateFiles::asidePath(m_filePath);
    const int moveError = PrivateFiles::renameWithoutReplacing(m_filePath, aside);
    if (moveError == 0) {
        m_setAsidePath = aside;
        qWarning().noquote() << "Quilvo: the preferences file could not be parsed; it was kept as" << aside;
        return;
    }
    m_readFailure = PrivateFiles::errorText(moveError);
    qWarning().noquote() << "Quilvo: the preferences file" << m_filePath << "could not be parsed or set aside ("
                         << m_readFailure << "); this run uses the defaults and will not change the file";
}

std::optional<QString> JsonFilePreferencesStore::notice() const
{
    const QFileInfo file(m_filePath);
    if (!m_setAsidePath.isEmpty()) {
        const QFileInfo aside(m_setAsidePath);
        return QStringLiteral("Your settings file could not be read, so Quilvo started with its default settings. "
                              "The unreadable file was kept as “%1” in “%2”.")
            .arg(aside.fileName(), QDir::toNativeSeparators(aside.absolutePath()));
    }
    if (!m_readFailure.isEmpty())
        return QStringLiteral("Your settings file “%1” in “%2” could not be read (%3). Quilvo uses its default "
                              "settings for now and leaves the file as it is; changes made now are not saved.")
            .arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath()), m_readFailure);
    return std::nullopt;
}

bool JsonFilePreferencesStore::save() const
{
    const QFileInfo info(m_filePath);
    return AppPaths::ensurePrivateDirectory(info.absolutePath())
        && PrivateFiles::writeAtomically(info.absoluteFilePath(), encode(m_values)) == 0;
}
