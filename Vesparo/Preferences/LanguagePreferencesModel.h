#pragma once

#include "Home/ModelIntegrityCheck.h"
#include "Recognition/ModelFileHealth.h"
#include "Recognition/ModelInstaller.h"
#include "Settings/AppSettings.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Readiness;

// The Language tab: spoken language, how Automatic takes are written, the
// interface language and the speech model, with what the installer and the
// last integrity check say about the model. Every choice is written to the
// settings at once. Lives as long as the tab is shown. Main thread only.
class LanguagePreferencesModel : public QObject {
    Q_OBJECT
public:
    // Whether a usable model file is on disk for a selection.
    using ReadinessProbe = std::function<bool(SpeechModel)>;

    // What the model card offers below its status lines.
    enum class Action { progress, checkModelFile, downloadModel };

    // All must outlive the model. With a readiness rule (the one Home shows)
    // its verdict on the model files decides, so a file in place that does
    // not load is named as Home names it; without one the probe does, and
    // without a probe a ModelManager looks.
    LanguagePreferencesModel(AppSettings &settings, ModelInstaller &installer, ModelIntegrityCheck &integrity,
                             Readiness *readiness = nullptr, ReadinessProbe probe = {}, QObject *parent = nullptr);

    // The tab came on screen: checks the model file in use.
    void appeared();

    // Card titles, labels and captions in the interface language.
    QString spokenCardTitle() const;
    QString spokenPickerLabel() const;
    QString spokenCaption() const;
    QString automaticOutputLabel() const;
    QString automaticOutputCaption() const;
    QString interfaceCardTitle() const;
    QString interfaceCaption() const;
    QString modelCardTitle() const;
    QString checkModelFileTitle() const;
    static QString interfacePickerLabel() { return QStringLiteral("Display Language"); }
    static QString modelPickerLabel() { return QStringLiteral("Model"); }

    // Picker rows in order, and the row of the current setting.
    static QStringList spokenLanguageRows();
    static QStringList automaticOutputRows();
    static QStringList interfaceLanguageRows();
    static QStringList modelRows();
    int spokenLanguageIndex() const;
    int automaticOutputIndex() const;
    int interfaceLanguageIndex() const;
    int modelIndex() const;
    void chooseSpokenLanguage(int row);
    void chooseAutomaticOutput(int row);
    void chooseInterfaceLanguage(int row);
    void chooseModel(int row);

    // The Automatic-output picker and its caption show only for Automatic.
    bool showsAutomaticOutput() const;

    bool isModelReady() const { return m_ready; }
    QString statusText() const;
    // Green when ready, else orange (the caller picks the colours).
    QString statusSymbol() const;

    // The integrity line: nothing, a plain line, or a warning.
    struct IntegrityLine {
        QString text;
        bool warning = false;
    };
    std::optional<IntegrityLine> integrityLine() const;

    Action action() const;
    // Download progress 0...1 (a value that is not a number shows as 0).
    double downloadProgress() const;
    QString downloadStatus() const { return m_installer.statusText(); }
    bool checkEnabled() const { return !m_integrity.isChecking(); }
    // Under "Download model": the installer's error, else the reassurance.
    QString downloadHint() const;
    void checkModelFile();
    // Fetches what is missing; a file in place that does not load is
    // fetched again.
    void downloadModel();

signals:
    // Anything shown changed.
    void changed();

private:
    void refreshReadiness();
    // The readiness rule's finding when the files in place cannot serve a
    // take (a missing speech model is "not installed" instead).
    std::optional<ModelFileHealth> unusableModel() const;

    AppSettings &m_settings;
    ModelInstaller &m_installer;
    ModelIntegrityCheck &m_integrity;
    Readiness *m_readiness = nullptr;
    ReadinessProbe m_probe;
    bool m_ready = false;
};
