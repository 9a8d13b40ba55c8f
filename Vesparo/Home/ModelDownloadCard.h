#pragma once

#include "MainWindow/WindowWidgets.h"

class AppSettings;
class ModelInstaller;
class Readiness;
class QLabel;
class QProgressBar;
class QPushButton;

// The speech-model download card: the installer's phase, status, progress
// and error, with a retry after a failure (see ModelDownloadCardContent).
// Follows the installer's published state, and the readiness check's verdict
// on files in place where one is given. Needs the installer and the settings
// (interface language).
class ModelDownloadCard : public TintedPanel {
    Q_OBJECT
public:
    ModelDownloadCard(ModelInstaller &installer, AppSettings &settings, Readiness *readiness = nullptr,
                      QWidget *parent = nullptr);

private:
    void refresh();

    ModelInstaller &m_installer;
    AppSettings &m_settings;
    Readiness *m_readiness = nullptr;
    SymbolView *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_percent = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_retry = nullptr;
};
