#include "InterfaceTextReview.h"

#include "Localization/LocalizedStrings.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace {

QString cell(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

bool writeInterfaceTextReview(const QString &filePath, QString *errorMessage)
{
    const auto fail = [errorMessage](const QString &message) {
        if (errorMessage)
            *errorMessage = message;
        return false;
    };
    const QStringList codes{QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("es"), QStringLiteral("de"),
                            QStringLiteral("pt"), QStringLiteral("hi"), QStringLiteral("hinglish")};
    QString content = QStringLiteral("key\t") + codes.join(u'\t') + u'\n';
    for (const LocalizedStrings::TableEntry &entry : LocalizedStrings::englishTable()) {
        const QString key = QString::fromLatin1(entry.key);
        QStringList row{key};
        for (const QString &code : codes)
            row << (LocalizedStrings::tableHolds(code, key) ? cell(LocalizedStrings::tr(key, code)) : QString());
        content += row.join(u'\t') + u'\n';
    }

    if (!QDir().mkpath(QFileInfo(filePath).absolutePath()))
        return fail(QStringLiteral("cannot create the folder of ") + filePath);
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    file.write(content.toUtf8());
    if (!file.commit())
        return fail(file.errorString());
    return true;
}
