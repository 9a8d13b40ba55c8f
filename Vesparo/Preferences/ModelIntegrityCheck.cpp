#include "Preferences/ModelIntegrityCheck.h"

#include "Recognition/ModelManager.h"
#include "Recognition/SpeechModelSelection.h"
#include "Settings/LocalizedStrings.h"

#include <QFile>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace {

// The model as chosen when the check started.
class FixedModelSelection : public SpeechModelSelection {
public:
    explicit FixedModelSelection(SpeechModel model) : m_model(model) {}
    SpeechModel selectedModel() const override { return m_model; }
    void setSelectedModel(SpeechModel model) override { m_model = model; }

private:
    SpeechModel m_model;
};

} // namespace

ModelIntegrityCheck::ModelIntegrityCheck(AppSettings &settings, Verifier verifier, QObject *parent)
    : QObject(parent), m_settings(settings), m_verifier(verifier ? std::move(verifier) : Verifier(verifyWithModelManager))
{
}

QString ModelIntegrityCheck::voiceActivityFileName()
{
    return ModelManager::vadModelFileName;
}

QFuture<QList<ModelIntegrityCheck::Finding>> ModelIntegrityCheck::verifyWithModelManager(SpeechModel model)
{
    const FixedModelSelection selection(model);
    ModelManager manager(selection);
    const QList<ModelIntegrityJob> jobs = manager.integrityJobs();
    return QtConcurrent::run([jobs] {
        QList<Finding> findings;
        for (const ModelIntegrityJob &job : jobs) {
            if (ModelManager::isInstalled(job.filePath)) {
                QFile file(job.filePath);
                if (!file.open(QIODevice::ReadOnly)) {
                    findings.append({{job.entry.filename, ModelIntegrityResult::Status::unverified, file.errorString()},
                                     file.errorString()});
                    continue;
                }
            }
            findings.append({ModelManager::verify(job.filePath, job.entry), std::nullopt});
        }
        return findings;
    });
}

ModelIntegrityCheck::Outcome ModelIntegrityCheck::outcome(const QList<Finding> &findings, AppInterfaceLanguage language)
{
    if (findings.isEmpty())
        return {};
    const Finding *picked = &findings.first();
    for (const Finding &finding : findings) {
        if (finding.result.filename != voiceActivityFileName()) {
            picked = &finding;
            break;
        }
    }
    if (picked->readFailure)
        return {QStringLiteral("The model file could not be read: %1.").arg(*picked->readFailure), true};
    using Status = ModelIntegrityResult::Status;
    switch (picked->result.status) {
    case Status::missing:
        return {};
    case Status::verified:
        return {LocalizedStrings::tr(QStringLiteral("modelFileVerified"), language), false};
    case Status::unverified:
        return {LocalizedStrings::tr(QStringLiteral("modelFileUnverified"), language), true};
    case Status::mismatch:
        return {LocalizedStrings::tr(QStringLiteral("modelFileMismatch"), language), true};
    }
    return {};
}

QFuture<void> ModelIntegrityCheck::refresh()
{
    const quint64 generation = ++m_generation;
    m_checking = true;
    m_failed = false;
    emit changed();

    auto done = std::make_shared<QPromise<void>>();
    done->start();
    m_verifier(m_settings.selectedModel())
        .then(this,
              [this, generation, done](const QList<Finding> &findings) {
                  apply(generation, findings);
                  done->finish();
              })
        .onCanceled(this, [this, generation, done] {
            apply(generation, {});
            done->finish();
        });
    return done->future();
}

void ModelIntegrityCheck::apply(quint64 generation, const QList<Finding> &findings)
{
    if (generation != m_generation)
        return; // a newer check owns the state
    const Outcome result = outcome(findings, m_settings.interfaceLanguage());
    m_summary = result.summary;
    m_failed = result.failed;
    m_checking = false;
    emit changed();
}
