#pragma once

#include "Shell/NavigationBus.h"
#include "Theme/PreferencesTab.h"
#include "Theme/QuilvoPageChrome.h"

#include <QPointer>

class AppSettings;
class AppStyleStore;
class AudioCuePlayer;
class ModelInstaller;
class ModelIntegrityCheck;
class PreferencesTabBody;
class QAbstractButton;
class QButtonGroup;
class Readiness;
class RewriteKeyStore;
class RewriteSession;

// The shared objects the Preferences page works on. All are long-lived
// objects of the application (the delegate's and the main window's), used
// by reference and never owned here:
//   settings         AppSettings
//   modelInstaller   the application's ModelInstaller
//   modelIntegrity   the ModelIntegrityCheck the Home page shows too
//   appStyles        the application's AppStyleStore
//   rewriteSession   RewriteSession::shared()
//   rewriteKeys      RewriteKeyStore::shared()
//   cuePlayer        AudioCuePlayer::shared()
//   readiness        the window's Readiness, whose verdict on the model files
//                    the Language tab shows as Home does (may be null)
struct PreferencesServices {
    AppSettings &settings;
    ModelInstaller &modelInstaller;
    ModelIntegrityCheck &modelIntegrity;
    AppStyleStore &appStyles;
    RewriteSession &rewriteSession;
    RewriteKeyStore &rewriteKeys;
    AudioCuePlayer &cuePlayer;
    Readiness *readiness = nullptr;
};

// The Preferences section of the main window: the page header, the tab bar
// and the body of the selected tab, in a scrolling theme page. Only the
// selected tab's body exists; it is built anew each time its tab is chosen.
// The selected tab is the page's own state (Language when made) and lives
// as long as the page. Main thread only.
class PreferencesView : public QuilvoThemePage {
    Q_OBJECT
public:
    explicit PreferencesView(const PreferencesServices &services, QWidget *parent = nullptr);
    ~PreferencesView() override;

    PreferencesTab selectedTab() const { return m_tab; }
    // Shows that tab (the navigation notifications and the Help menu use it).
    void selectTab(PreferencesTab tab);

    // The tab a navigation request opens: Sound for "QuilvoShowPreferences",
    // Look for "QuilvoShowPreferencesAppearance", none for other pages.
    static std::optional<PreferencesTab> tabFor(NavigationBus::Destination destination);

    PreferencesTabBody *body() const { return m_body; }
    QList<QAbstractButton *> tabButtons() const;

    static QString title() { return QStringLiteral("Tune how Quilvo listens"); }
    static QString subtitle();

signals:
    void selectedTabChanged(PreferencesTab tab);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildBody();
    PreferencesTabBody *makeBody(PreferencesTab tab);

    PreferencesServices m_services;
    PreferencesTab m_tab = PreferencesTab::language;
    QButtonGroup *m_tabs = nullptr;
    QWidget *m_bodySlot = nullptr;
    QPointer<PreferencesTabBody> m_body;
};
