#include "ModelIntegrityCheck.h"

#include "MainWindow/Readiness.h"

#include "Common/FutureWatch.h"
#include "Localization/LocalizedStrings.h"
#include "Recognition/ModelManager.h"
#include "Settings/AppSettings.h"

#include <QPointer>

#include <algorithm>

ModelIntegrityCheck::ModelIntegrityCheck(AppSettings &settings, QObject *parent)
    : ModelIntegrityCheck(
          settings,
          [&settings] {
              const SettingsModelSelection selection(settings);
              // The jobs are made here; the hashing future owns its copy of them.
              return ModelManager(selection).verifyActiveModelIntegrityInBackground();
          },
          parent)
{
}

ModelIntegrityCheck::ModelIntegrityCheck(AppSettings &settings, Verifier verifier, QObject *parent)
    : QObject(parent), m_settings(settings), m_verifier(std::move(verifier))
{
}

void ModelIntegrityCheck::refresh()
{
    m_checking = true;
    m_failed = false;
    const quint64 run = ++m_latestRun;
    emit changed();
    QPointer<ModelIntegrityCheck> self(this);
    // Hashing runs on a pool thread. A check that failed to run shows as one
    // with nothing to report rather than one that never ends.
    whenEnded(m_verifier(), this, [self, run](const FutureOutcome<QList<ModelIntegrityResult>> &outcome) {
        if (self)
            self->finish(run, outcome.value.value_or(QList<ModelIntegrityResult>()));
    });
}

void ModelIntegrityCheck::finish(quint64 run, const QList<ModelIntegrityResult> &results)
{
    if (run != m_latestRun)
        return;
    const Summary summary = summarize(results, m_settings.interfaceLanguage());
    m_summary = summary.text;
    m_failed = summary.failed;
    m_checking = false;
    emit changed();
}

ModelIntegrityCheck::Summary ModelIntegrityCheck::summarize(const QList<ModelIntegrityResult> &results,
                                                            AppInterfaceLanguage language)
{
    if (results.isEmpty())
        return {};
    auto picked = std::find_if(results.begin(), results.end(), [](const ModelIntegrityResult &result) {
        return result.filename != ModelManager::vadModelFileName;
    });
    const ModelIntegrityResult &result = picked != results.end() ? *picked : results.first();
    using Status = ModelIntegrityResult::Status;
    switch (result.status) {
    case Status::missing:
        return {};
    case Status::verified:
        return {LocalizedStrings::tr(QStringLiteral("modelFileVerified"), language), false};
    case Status::unverified:
        // A file that could not be read is not one without a digest.
        if (result.readFailure)
            return {QStringLiteral("The model file could not be read: %1.").arg(*result.readFailure), true};
        return {LocalizedStrings::tr(QStringLiteral("modelFileUnverified"), language), true};
    case Status::mismatch:
        return {LocalizedStrings::tr(QStringLiteral("modelFileMismatch"), language), true};
    }
    return {};
}
