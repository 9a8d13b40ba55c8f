#pragma once

#include "Preferences/LanguagePreferencesModel.h"
#include "Preferences/PreferencesControls.h"

class PreferenceCard;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

// The Language tab's three cards: spoken language, interface language and
// speech model. Shows its model; every control writes through it.
class LanguagePreferencesView : public PreferencesTabBody {
    Q_OBJECT
public:
    // `readiness` (may be null) is the rule Home shows; see LanguagePreferencesModel.
    LanguagePreferencesView(AppSettings &settings, ModelInstaller &installer, ModelIntegrityCheck &integrity,
                            Readiness *readiness = nullptr, QWidget *parent = nullptr);

    LanguagePreferencesModel &model() { return m_model; }
    void appeared() override { m_model.appeared(); }

private:
    void refresh();

    LanguagePreferencesModel m_model;
    PreferenceCard *m_spokenCard = nullptr;
    PreferenceCard *m_interfaceCard = nullptr;
    PreferenceCard *m_modelCard = nullptr;
    QLabel *m_spokenLabel = nullptr;
    QLabel *m_spokenCaption = nullptr;
    QComboBox *m_spoken = nullptr;
    QWidget *m_automaticRow = nullptr;
    QLabel *m_automaticLabel = nullptr;
    QComboBox *m_automatic = nullptr;
    QLabel *m_automaticCaption = nullptr;
    QComboBox *m_interface = nullptr;
    QLabel *m_interfaceCaption = nullptr;
    QComboBox *m_speechModel = nullptr;
    QLabel *m_statusIcon = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_integrity = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_progressStatus = nullptr;
    QPushButton *m_check = nullptr;
    QLabel *m_downloadHint = nullptr;
    QPushButton *m_download = nullptr;
};
