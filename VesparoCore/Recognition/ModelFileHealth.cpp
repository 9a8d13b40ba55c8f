#include "Recognition/ModelFileHealth.h"

#include "Recognition/ModelLoadRecord.h"
#include "ModelHeader.h"
#include "Platform/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>

QString ModelFileHealth::damagedFileName() const
{
    switch (problem) {
    case Problem::speechModelDamaged:
        return QFileInfo(speechModel).fileName();
    case Problem::vadModelDamaged:
        return QFileInfo(vadModel).fileName();
    default:
        return {};
    }
}

QString ModelFileHealth::message() const
{
    switch (problem) {
    case Problem::none:
        return {};
    case Problem::speechModelMissing:
        return QStringLiteral("The speech model %1 is not downloaded yet").arg(QFileInfo(speechModel).fileName());
    case Problem::speechModelDamaged:
        return QStringLiteral("The speech model %1 could not be loaded; it may be damaged. Download it again")
            .arg(damagedFileName());
    case Problem::speechModelUnreadable:
        return QStringLiteral("The speech model %1 could not be read: %2. Make the file readable")
            .arg(QFileInfo(speechModel).fileName(), readFailure);
    case Problem::vadModelMissing:
        return QStringLiteral("The voice detection model is missing. Download it again");
    case Problem::vadModelDamaged:
        return QStringLiteral("The voice detection model could not be loaded; it may be damaged. Download it again");
    case Problem::vadModelUnreadable:
        return QStringLiteral("The voice detection model could not be read: %1. Make the file readable")
            .arg(readFailure);
    }
    return {};
}

ModelFileHealth ModelFileHealth::check(const QString &speechModel, const QString &vadModel,
                                       const ModelLoadRecord &record)
{
    ModelFileHealth health;
    health.speechModel = speechModel;
    health.vadModel = vadModel;
    // The problem of one file that is there, if any.
    const auto look = [&](const QString &path, bool vad, Problem damaged, Problem unreadable) {
        const std::string native = QFile::encodeName(path).toStdString();
        const ModelHeader::Check header = vad ? ModelHeader::checkVadModel(native) : ModelHeader::checkSpeechModel(native);
        if (header.verdict == ModelHeader::Verdict::unreadable) {
            health.readFailure = PrivateFiles::errorText(header.error);
            return unreadable;
        }
        return header.verdict != ModelHeader::Verdict::accepted || record.hasFailed(path) ? damaged : Problem::none;
    };
    if (!QFileInfo::exists(speechModel))
        health.problem = Problem::speechModelMissing;
    else
        health.problem = look(speechModel, false, Problem::speechModelDamaged, Problem::speechModelUnreadable);
    if (health.problem != Problem::none)
        return health;
    if (!QFileInfo::exists(vadModel))
        health.problem = Problem::vadModelMissing;
    else
        health.problem = look(vadModel, true, Problem::vadModelDamaged, Problem::vadModelUnreadable);
    return health;
}
