#pragma once

#include "Theme/QuilvoPageChrome.h"

#include <functional>

class HomePageModel;
class MainWindowState;
class ModelIntegrityCheck;
class QLabel;
class Readiness;
class SetupStepsCard;
class TintedPanel;
struct MainWindowObjects;

// The Home page: header, update banner, language card, welcome banner, setup
// steps while the system is not ready, the live dictation panel and the
// footer (see HomePageModel). Elements come and go with the observed
// objects. Needs the window's shared objects, state, readiness rule and
// integrity check.
class HomePage : public QuilvoThemePage {
    Q_OBJECT
public:
    // Builds the live dictation panel; the Home page puts it in a card.
    using LivePanelFactory = std::function<QWidget *(HomePageModel &home, const MainWindowObjects &objects)>;

    HomePage(const MainWindowObjects &objects, MainWindowState &state, Readiness &readiness,
             ModelIntegrityCheck &integrity, const LivePanelFactory &livePanel, QWidget *parent = nullptr);

    HomePageModel &model() const { return *m_model; }
    QWidget *updateBanner() const { return m_updateBanner; }
    QWidget *welcomeBanner() const { return m_welcomeBanner; }
    QWidget *setupSteps() const { return m_setupCard; }
    QWidget *livePanel() const { return m_livePanel; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QWidget *makeWelcomeBanner();
    void tintWelcomeBanner();
    QWidget *makeFooter();
    void refresh();

    HomePageModel *m_model = nullptr;
    QWidget *m_updateBanner = nullptr;
    QWidget *m_welcomeBanner = nullptr;
    TintedPanel *m_welcomeTint = nullptr;
    QLabel *m_welcomeTitle = nullptr;
    QLabel *m_welcomeText = nullptr;
    QWidget *m_setupCard = nullptr;
    QWidget *m_livePanel = nullptr;
    QuilvoPageHeader *m_header = nullptr;
};
