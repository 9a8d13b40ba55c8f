#pragma once

#include "Updates/AppUpdateController.h"

#include <QColor>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class AppSettings;

// What the Updates page shows and does, without widgets: every text in the
// interface language, what is visible and enabled, and the actions of its
// buttons and switches. It keeps no state of its own: everything is read from
// the update controller and the settings when asked, and `changed()` follows
// every change either publishes (controller state, interface language,
// accent colour). Main thread.
class UpdatesPaneModel : public QObject {
    Q_OBJECT
public:
    enum class BadgeTone { secondary, green, orange, accent };
    Q_ENUM(BadgeTone)
    enum class Progress { none, bar, indeterminate };
    Q_ENUM(Progress)

    // Fixed English texts.
    static inline const QString pageTitle = QStringLiteral("Stay current");
    static inline const QString localCopyNote = QStringLiteral(
        "This local copy can check the update feed. Download and install stay off until Quilvo is a signed release.");

    // Opens an https address in the default browser; false when it did not.
    using LinkOpener = std::function<bool(const QUrl &)>;

    // Borrows both; they must outlive the model. `openLink` defaults to the
    // desktop's browser.
    UpdatesPaneModel(AppSettings &settings, AppUpdateController &updates, LinkOpener openLink = {},
                     QObject *parent = nullptr);

    AppSettings &settings() const { return m_settings; }
    AppUpdateController &updates() const { return m_updates; }

    // The text of an interface key in the current interface language.
    QString text(const QString &key) const;
    QColor accentColor() const;

    // Without an update feed (every Linux build) Quilvo never checks for
    // updates: they come from the package manager, and the page says so
    // instead of offering switches and a check that would do nothing.
    bool updatesComeFromPackageManager() const { return !m_updates.feedConfigured(); }
    QString subtitleKey() const;
    QString privacyBodyKey() const;
    bool showsAutomaticSwitches() const { return !updatesComeFromPackageManager(); }
    bool showsCheckButton() const { return !updatesComeFromPackageManager(); }

    // Version card.
    QString installedVersionLine() const; // "Quilvo 1.4.2"
    std::optional<QString> buildLine() const;
    QString publisherLine() const { return text(QStringLiteral("developerTitle")); }

    // Status card.
    QString statusLabelKey() const;
    QString statusLabel() const { return text(statusLabelKey()); }
    BadgeTone badgeTone() const;
    // The key of the phase's sentence, or empty when the controller's own
    // message is shown instead.
    QString statusTextKey() const;
    QString statusText() const;
    bool showsLocalCopyNote() const;
    std::optional<QString> availableVersionLine() const;
    Progress progress() const;
    // The bar's value (0...1) while progress() is `bar`.
    double progressValue() const;
    std::optional<QString> lastCheckLine() const;

    bool automaticChecksOn() const { return m_updates.automaticChecksEnabled(); }
    bool automaticDownloadsOn() const { return m_updates.automaticDownloadsEnabled(); }
    bool automaticDownloadsSwitchEnabled() const { return m_updates.automaticChecksEnabled(); }

    bool showsRestartButton() const;
    bool restartButtonEnabled() const;
    bool showsDownloadButton() const;
    bool downloadButtonEnabled() const;
    bool checkButtonEnabled() const;

    // Release notes card: shown while there are notes.
    bool showsReleaseNotes() const { return !m_updates.releaseNotes().isEmpty(); }
    QString releaseNotes() const { return m_updates.releaseNotes(); }
    // The release-notes page of the build settings; the Home page links to it too.
    static QUrl releaseNotesPage();
    // Opens `page` when it is an https address; whether it was opened.
    static bool openHttpsPage(const QUrl &page, const LinkOpener &openLink);

    // Actions.
    void checkNow() { m_updates.checkForUpdates(); }
    void downloadUpdate() { m_updates.checkForUpdates(); }
    void restartToUpdate() { m_updates.restartToUpdate(); }
    void setAutomaticChecks(bool on) { m_updates.setAutomaticChecks(on); }
    void setAutomaticDownloads(bool on) { m_updates.setAutomaticDownloads(on); }
    // Opens the release-notes page (https only); whether it was opened.
    bool openReleaseNotesPage() const;
    // The page became visible: the update-notice flag is stored.
    void pageShown() { m_updates.markNoticeSeen(); }

    // The locale of the last-check date (default: the system's).
    void setLocale(const QLocale &locale);

signals:
    void changed();

private:
    AppSettings &m_settings;
    AppUpdateController &m_updates;
    LinkOpener m_openLink;
    QLocale m_locale = QLocale::system();
};
