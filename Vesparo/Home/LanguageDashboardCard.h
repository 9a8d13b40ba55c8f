#pragma once

#include "MainWindow/WindowWidgets.h"

class AppSettings;
class DictationCoordinator;
class LanguageCardModel;
class QComboBox;
class QLabel;

// The Home language card (see LanguageCardModel). Needs the settings and the
// coordinator (its language notice).
class LanguageDashboardCard : public TintedPanel {
    Q_OBJECT
public:
    LanguageDashboardCard(AppSettings &settings, DictationCoordinator &coordinator, QWidget *parent = nullptr);

    LanguageCardModel &model() const { return *m_model; }

private:
    void refresh();

    LanguageCardModel *m_model = nullptr;
    QLabel *m_notice = nullptr;
    QLabel *m_spokenCaption = nullptr;
    QComboBox *m_spoken = nullptr;
    QWidget *m_writtenColumn = nullptr;
    QLabel *m_writtenCaption = nullptr;
    QComboBox *m_written = nullptr;
    QLabel *m_explanation = nullptr;
};
