#include "Recognition/ModelFileHealth.h"

#include "Recognition/ModelLoadRecord.h"
#include "ModelHeader.h"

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
    case Problem::vadModelMissing:
        return QStringLiteral("The voice detection model is missing. Download it again");
    case Problem::vadModelDamaged:
        return QStringLiteral("The voice detection model could not be loaded; it may be damaged. Download it again");
    }
    return {};
}

ModelFileHealth ModelFileHealth::check(const QString &speechModel, const QString &vadModel,
                                       const ModelLoadRecord &record)
{
    ModelFileHealth health;
    health.speechModel = speechModel;
    health.vadModel = vadModel;
    const auto damaged = [&record](const QString &path, bool vad) {
        const std::string native = QFile::encodeName(path).toStdString();
        const bool header = vad ? ModelHeader::isVadModel(native) : ModelHeader::isSpeechModel(native);
        return !header || record.hasFailed(path);
    };
    if (!QFileInfo::exists(speechModel))
        health.problem = Problem::speechModelMissing;
    else if (damaged(speechModel, false))
        health.problem = Problem::speechModelDamaged;
    else if (!QFileInfo::exists(vadModel))
        health.problem = Problem::vadModelMissing;
    else if (damaged(vadModel, true))
        health.problem = Problem::vadModelDamaged;
    return health;
}
