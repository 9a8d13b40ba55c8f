/*
 * Loads the notice list from a JSON resource inside the app and hands out copies of its two lists.
 * The first call to either public function parses the resource, and later calls share that result.
 * While loading, each notice's own text is joined with the common licence texts it names, which
 * the JSON stores once.
 */
#include "OpenSourceNotices.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

struct Catalog {
    QList<OpenSourceNotice> notices;
    QStringList unresolved;
};

QStringList strings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &each : value.toArray())
        list << each.toString();
    return list;
}

Catalog load()
{
    Catalog catalog;
    QFile file(QStringLiteral(":/notices/notices.json"));
    // Without the resource both lists stay empty, so an empty unresolved list alone does not prove
    // that notices were loaded.
    if (!file.open(QIODevice::ReadOnly))
        return catalog;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonObject licenses = root.value(QLatin1String("licenses")).toObject();
    for (const QJsonValue &value : root.value(QLatin1String("notices")).toArray()) {
        const QJsonObject entry = value.toObject();
        OpenSourceNotice notice;
        notice.title = entry.value(QLatin1String("title")).toString();
        notice.copyright = entry.value(QLatin1String("copyright")).toString();
        notice.key = entry.value(QLatin1String("key")).toString();
        notice.licenseText = entry.value(QLatin1String("text")).toString().trimmed();
        // A notice that points to a common licence carries its whole text.
        for (const QString &name : strings(entry.value(QLatin1String("licenses")))) {
            notice.licenseText += QStringLiteral("\n\n\n/usr/share/common-licenses/%1\n\n").arg(name)
                + licenses.value(name).toString().trimmed();
        }
        catalog.notices << notice;
    }
    catalog.unresolved = strings(root.value(QLatin1String("unresolved")));
    return catalog;
}

const Catalog &catalog()
{
    // C++ initialises a local static once even when threads arrive together, and the catalog is
    // const afterwards.
    static const Catalog loaded = load();
    return loaded;
}

} // namespace

QList<OpenSourceNotice> openSourceNotices()
{
    return catalog().notices;
}

QStringList filesWithoutNotice()
{
    return catalog().unresolved;
}
