/*
 * Declares the widget that shows the tab. It owns its model by value and keeps pointers to the
 * child widgets whose text, value or visibility changes after construction. All updates run
 * through refresh, which in turn calls rebuildAppRows.
 */
#pragma once

#include "Preferences/PreferencesControls.h"
#include "Preferences/WritingPreferencesModel.h"

class PreferenceCard;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

// The Writing tab: one "Text output" card with the writing settings and, at
// its foot, the styles remembered per application.
class WritingPreferencesView : public PreferencesTabBody {
    Q_OBJECT
public:
    // Both are held by reference, here or in the model, so they must outlive the view.
    WritingPreferencesView(AppSettings &settings, AppStyleStore &styles, QWidget *parent = nullptr);

    // The model is a member, so the reference is valid only as long as the view.
    WritingPreferencesModel &model() { return m_model; }
    // The rows of "Styles by app" as shown now.
    QList<QWidget *> appRowWidgets() const { return m_appRowWidgets; }

private:
    void refresh();
    void rebuildAppRows();

    AppSettings &m_settings;
    WritingPreferencesModel m_model;
    PreferenceCard *m_card = nullptr;
    QCheckBox *m_insert = nullptr;
    QCheckBox *m_capitalize = nullptr;
    QCheckBox *m_smart = nullptr;
    QLabel *m_cleanupLabel = nullptr;
    QComboBox *m_cleanup = nullptr;
    QLabel *m_cleanupCaption = nullptr;
    QComboBox *m_spelling = nullptr;
    QComboBox *m_retention = nullptr;
    QCheckBox *m_keepAudio = nullptr;
    QCheckBox *m_learning = nullptr;
    QComboBox *m_translator = nullptr;
    QLabel *m_translatorCaption = nullptr;
    QLineEdit *m_keepWords = nullptr;
    QCheckBox *m_everywhere = nullptr;
    QCheckBox *m_automatic = nullptr;
    QLabel *m_automaticCaption = nullptr;
    QWidget *m_styleRow = nullptr;
    QComboBox *m_style = nullptr;
    QLabel *m_styleCaption = nullptr;
    QLabel *m_noApps = nullptr;
    QWidget *m_appList = nullptr;
    QVBoxLayout *m_appListLayout = nullptr;
    QLabel *m_overflow = nullptr;
    QWidget *m_resetAll = nullptr;
    QLabel *m_error = nullptr;
    // One widget per entry of m_shownRows, in the same order. rebuildAppRows changes both lists
    // together and compares m_shownRows with the model's rows to see whether the widgets can stay.
    QList<QWidget *> m_appRowWidgets;
    QList<WritingPreferencesModel::AppRow> m_shownRows;
};
