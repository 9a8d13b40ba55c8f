#include "Audio/RecordingNames.h"

std::optional<QUuid> RecordingNames::parseUUID(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (hyphenPlace ? c != u'-' : !hex)
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

QString RecordingNames::segmentFileName(qint64 index)
{
    return QStringLiteral("segment-%1.wav").arg(index, 4, 10, QLatin1Char('0'));
}

std::optional<qint64> RecordingNames::segmentIndex(const QString &fileName)
{
    static const QString lead = QStringLiteral("segment-");
    static const QString tail = QStringLiteral(".wav");
    if (!fileName.startsWith(lead) || !fileName.endsWith(tail))
        return std::nullopt;
    const QString digits = fileName.mid(lead.size(), fileName.size() - lead.size() - tail.size());
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 index = digits.toLongLong(&ok);
    if (!ok || segmentFileName(index) != fileName)
        return std::nullopt;
    return index;
}
