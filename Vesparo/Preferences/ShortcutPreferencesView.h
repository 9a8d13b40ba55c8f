#pragma once

#include "Preferences/PreferencesControls.h"
#include "Preferences/ShortcutPreferencesModel.h"

class PreferenceCard;
class QComboBox;
class QLabel;
class QPushButton;

// The Shortcut tab: one "Recording shortcut" card with the activation mode,
// the shortcut picker and the recorder. Leaving the tab disarms the recorder.
class ShortcutPreferencesView : public PreferencesTabBody {
    Q_OBJECT
public:
    explicit ShortcutPreferencesView(AppSettings &settings, QWidget *parent = nullptr);

    ShortcutPreferencesModel &model() { return m_model; }
    void disappeared() override { m_model.stopRecording(); }

private:
    void refresh();

    ShortcutPreferencesModel m_model;
    PreferenceCard *m_card = nullptr;
    QLabel *m_activationLabel = nullptr;
    QComboBox *m_activation = nullptr;
    QLabel *m_activationHelp = nullptr;
    QComboBox *m_shortcut = nullptr;
    QWidget *m_shortcutRow = nullptr;
    QWidget *m_idleRow = nullptr;
    QPushButton *m_record = nullptr;
    QLabel *m_recordHint = nullptr;
    QLabel *m_desktopNote = nullptr;
    QPushButton *m_openDesktopSettings = nullptr;
    QLabel *m_current = nullptr;
    QWidget *m_listeningRow = nullptr;
    QPushButton *m_reset = nullptr;
    QList<ShortcutConfiguration> m_shownRows;
};
