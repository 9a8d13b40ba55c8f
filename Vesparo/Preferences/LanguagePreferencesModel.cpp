/*
 * Answers what the language tab should show and passes its choices on to the settings. Pickers
 * work with row numbers, which are turned into cases and back through the shared order of
 * allCases(). Changes in the settings, installer, integrity check and readiness rule all end in
 * changed(), after which a listener asks again. Only the ready flag is cached here, and
 * refreshReadiness() renews it; texts, indices and the offered action are worked out on each call.
 */
#include "Preferences/LanguagePreferencesModel.h"

#include "Localization/LocalizedStrings.h"
#include "MainWindow/Readiness.h"
#include "Preferences/PreferenceCases.h"
#include "Recognition/ModelManager.h"
#include "Recognition/SpeechModelInfo.h"
#include "Recognition/SpeechModelSelection.h"

#include <algorithm>
#include <cmath>

namespace {

using PreferenceCases::caseAt;
using PreferenceCases::displayNames;

// Lets a ModelManager be asked about one given model without touching the user's settings: it
// reports the model it was built with, and its setter changes just its own copy.
class ProbeSelection : public SpeechModelSelection {
public:
    explicit ProbeSelection(SpeechModel model) : m_model(model) {}
    SpeechModel selectedModel() const override { return m_model; }
    void setSelectedModel(SpeechModel model) override { m_model = model; }

private:
    SpeechModel m_model;
};

// Row of a value in its picker, the reverse of choosing by row. A value not in the list gives -1,
// which a combo box takes as no selection.
template <typename E>
int indexOf(const E &value)
{
    return E::allCases().indexOf(value);
}

} // namespace

LanguagePreferencesModel::LanguagePreferencesModel(AppSettings &settings, ModelInstaller &installer,
                                                   ModelIntegrityCheck &integrity, Readiness *readiness,
                                                   ReadinessProbe probe, QObject *parent)
    : QObject(parent), m_settings(settings), m_installer(installer), m_integrity(integrity), m_readiness(readiness),
      m_probe(probe ? std::move(probe) : ReadinessProbe([](SpeechModel model) {
          const ProbeSelection selection(model);
          return ModelManager(selection).isModelReady();
      }))
{
    // Sets the ready flag before anyone can ask for it. The changed() it emits reaches nobody,
    // since no listener can be connected during construction.
    refreshReadiness();
    // Both answers concern the selected model's file, so a new selection makes the ready flag and
    // the integrity line out of date together.
    connect(&settings, &AppSettings::selectedModelChanged, this, [this] {
        refreshReadiness();
        m_integrity.refresh();
    });
    connect(&settings, &AppSettings::selectedLanguageChanged, this, &LanguagePreferencesModel::changed);
    connect(&settings, &AppSettings::automaticOutputLanguageChanged, this, &LanguagePreferencesModel::changed);
    connect(&settings, &AppSettings::interfaceLanguageChanged, this, &LanguagePreferencesModel::changed);
    // A finished download makes the model ready.
    connect(&installer, &ModelInstaller::phaseChanged, this, &LanguagePreferencesModel::refreshReadiness);
    connect(&installer, &ModelInstaller::progressChanged, this, &LanguagePreferencesModel::changed);
    connect(&installer, &ModelInstaller::statusTextChanged, this, &LanguagePreferencesModel::changed);
    connect(&installer, &ModelInstaller::errorTextChanged, this, &LanguagePreferencesModel::changed);
    connect(&integrity, &ModelIntegrityCheck::changed, this, &LanguagePreferencesModel::changed);
    // The files are looked at again off the main thread; its answer comes here.
    if (readiness)
        connect(readiness, &Readiness::changed, this, &LanguagePreferencesModel::refreshReadiness);
}

void LanguagePreferencesModel::appeared()
{
    // Shows the verdict already known first. The recheck below brings its own result later through
    // Readiness::changed, which leads back to refreshReadiness().
    refreshReadiness();
    // A file damaged since the last look is seen now.
    if (m_readiness)
        m_readiness->recheck();
    m_integrity.refresh();
}

// Emits changed() even when the flag stays the same. The health behind it can differ, for example
// from missing to damaged with the flag false both times, and statusText() and action() depend on
// that.
void LanguagePreferencesModel::refreshReadiness()
{
    // With a readiness rule the probe is not called at all, so the two cannot contradict each
    // other.
    m_ready = m_readiness ? m_readiness->isModelReady() : m_probe(m_settings.selectedModel());
    emit changed();
}

std::optional<ModelFileHealth> LanguagePreferencesModel::unusableModel() const
{
    // Nothing is returned without a readiness rule, without a finding, for usable files, or for a
    // missing speech model. What remains is a problem whose own message is worth showing, and
    // callers may use the result without testing isUsable() again.
    const std::optional<ModelFileHealth> health = m_readiness ? m_readiness->modelHealth() : std::nullopt;
    if (!health || health->isUsable() || health->problem == ModelFileHealth::Problem::speechModelMissing)
        return std::nullopt;
    return health;
}

namespace {
// The language is read at each call, so after interfaceLanguageChanged a listener gets the new
// texts just by asking again.
QString uiText(const char *key, const AppSettings &settings)
{
    return LocalizedStrings::tr(QLatin1String(key), settings.interfaceLanguage());
}
} // namespace

QString LanguagePreferencesModel::spokenCardTitle() const { return uiText("recognitionLanguage", m_settings); }
QString LanguagePreferencesModel::spokenPickerLabel() const { return uiText("speechLanguage", m_settings); }
QString LanguagePreferencesModel::spokenCaption() const { return uiText("recognitionLanguageDesc", m_settings); }
QString LanguagePreferencesModel::automaticOutputLabel() const { return uiText("automaticOutputLanguage", m_settings); }
QString LanguagePreferencesModel::automaticOutputCaption() const { return uiText("automaticOutputLanguageDesc", m_settings); }
QString LanguagePreferencesModel::interfaceCardTitle() const { return uiText("interfaceLanguage", m_settings); }
QString LanguagePreferencesModel::interfaceCaption() const { return uiText("interfaceLanguageDesc", m_settings); }
QString LanguagePreferencesModel::modelCardTitle() const { return uiText("speechModel", m_settings); }
QString LanguagePreferencesModel::checkModelFileTitle() const
{
    return uiText("checkModelFile", m_settings);
}

QStringList LanguagePreferencesModel::spokenLanguageRows() { return displayNames<SpeechLanguage>(); }
QStringList LanguagePreferencesModel::automaticOutputRows() { return displayNames<AutomaticOutputLanguage>(); }
QStringList LanguagePreferencesModel::interfaceLanguageRows() { return displayNames<AppInterfaceLanguage>(); }

// Rows follow allCases(), as modelIndex() does; sorting or filtering them here would make the
// picker show the wrong model.
QStringList LanguagePreferencesModel::modelRows()
{
    QStringList rows;
    for (const SpeechModel &model : SpeechModel::allCases())
        rows.append(SpeechModelInfo::displayName(model));
    return rows;
}

int LanguagePreferencesModel::spokenLanguageIndex() const { return indexOf(m_settings.selectedLanguage()); }
int LanguagePreferencesModel::automaticOutputIndex() const { return indexOf(m_settings.automaticOutputLanguage()); }
int LanguagePreferencesModel::interfaceLanguageIndex() const { return indexOf(m_settings.interfaceLanguage()); }
int LanguagePreferencesModel::modelIndex() const { return indexOf(m_settings.selectedModel()); }

// A row that matches no case leaves the setting alone. The view is not updated from here: the
// setter's signal comes back as changed(). The other three choose methods work the same way.
void LanguagePreferencesModel::chooseSpokenLanguage(int row)
{
    if (const auto value = caseAt<SpeechLanguage>(row))
        m_settings.setSelectedLanguage(*value);
}

void LanguagePreferencesModel::chooseAutomaticOutput(int row)
{
    if (const auto value = caseAt<AutomaticOutputLanguage>(row))
        m_settings.setAutomaticOutputLanguage(*value);
}

void LanguagePreferencesModel::chooseInterfaceLanguage(int row)
{
    if (const auto value = caseAt<AppInterfaceLanguage>(row))
        m_settings.setInterfaceLanguage(*value);
}

void LanguagePreferencesModel::chooseModel(int row)
{
    if (const auto value = caseAt<SpeechModel>(row))
        m_settings.setSelectedModel(*value);
}

bool LanguagePreferencesModel::showsAutomaticOutput() const
{
    return m_settings.selectedLanguage().rawValue() == QLatin1String("auto");
}

QString LanguagePreferencesModel::statusText() const
{
    // Home's words for a model in place that cannot serve a take.
    if (const std::optional<ModelFileHealth> unusable = unusableModel())
        return unusable->message();
    return m_ready ? QStringLiteral("Model installed and ready") : QStringLiteral("Selected model is not installed");
}

QString LanguagePreferencesModel::statusSymbol() const
{
    return m_ready ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.triangle.fill");
}

std::optional<LanguagePreferencesModel::IntegrityLine> LanguagePreferencesModel::integrityLine() const
{
    // A running check hides the previous summary, so an old result is not shown beside a new
    // check. Before the first result there is no line at all.
    if (m_integrity.isChecking())
        return IntegrityLine{uiText("checkingModelFile", m_settings), false};
    if (const auto summary = m_integrity.summary())
        return IntegrityLine{*summary, m_integrity.isFailed()};
    return std::nullopt;
}

// The order matters. A running download wins even over a ready model, then an unreadable file
// offers a check, and the ready flag decides the rest. A damaged file with the flag false
// therefore reaches downloadModel, where downloadModel() picks the right kind of fetch.
LanguagePreferencesModel::Action LanguagePreferencesModel::action() const
{
    if (m_installer.phase() == ModelInstaller::Phase::downloading)
        return Action::progress;
    // A file there that cannot be read is not fetched by a download.
    if (const std::optional<ModelFileHealth> unusable = unusableModel(); unusable && unusable->isUnreadable())
        return Action::checkModelFile;
    return m_ready ? Action::checkModelFile : Action::downloadModel;
}

double LanguagePreferencesModel::downloadProgress() const
{
    const double progress = m_installer.progress();
    // std::clamp passes NaN through, because comparisons with it are false, and turning NaN into
    // an int for the progress bar would be undefined. Infinity also gives 0 and not 1, while a
    // finite 1.2 becomes 1.
    if (!std::isfinite(progress))
        return 0;
    return std::clamp(progress, 0.0, 1.0);
}

QString LanguagePreferencesModel::downloadHint() const
{
    if (const auto error = m_installer.errorText())
        return *error;
    return QStringLiteral("Quilvo downloads this model automatically after install.");
}

void LanguagePreferencesModel::checkModelFile()
{
    // Repeats the condition that disables the button, so a call from elsewhere during a running
    // check does nothing either.
    if (checkEnabled())
        m_integrity.refresh();
}

void LanguagePreferencesModel::downloadModel()
{
    // A damaged file is already in place, so it is named and fetched again. With nothing damaged,
    // the installer's ordinary retry is used.
    if (const std::optional<ModelFileHealth> unusable = unusableModel(); unusable && unusable->isDamaged())
        m_installer.redownload(unusable->damagedFileName());
    else
        m_installer.retry();
}
