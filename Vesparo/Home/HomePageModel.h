#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

class AppSettings;
class MainWindowState;
class NoteStore;
class PreferencesStore;
class Readiness;
class UpdateStatusSource;

// The Home page: which of its elements show (update banner, welcome banner,
// setup steps), its fixed texts and footer, and the two actions it hands to
// its cards (open Updates, save a note). Readiness is evaluated afresh on
// every read. `changed` after anything it shows changed. Main thread.
class HomePageModel : public QObject {
    Q_OBJECT
public:
    static inline const QString welcomeBannerKey = QStringLiteral("hasDismissedWelcomeBanner");

    // `notes` may be null (no note store): saving a note then does nothing.
    HomePageModel(AppSettings &settings, PreferencesStore &preferences, Readiness &readiness,
                  UpdateStatusSource &updates, MainWindowState &state, NoteStore *notes, QObject *parent = nullptr);

    QString headerTitle() const { return QStringLiteral("Ready when you are"); }
    QString headerSubtitle() const;

    bool showsUpdateBanner() const;
    bool showsWelcomeBanner() const;
    // Hides the welcome banner for good.
    void dismissWelcomeBanner();
    QString welcomeTitle() const;
    QString welcomeText() const;

    bool isReady() const;
    // The setup steps show exactly while the system is not ready.
    bool showsSetupSteps() const { return !isReady(); }

    // "Quilvo <version>"; "Build <number>" only when there is a number.
    QString versionText() const;
    std::optional<QString> buildText() const;
    // The release-notes page, the one the Updates page links to.
    static QUrl releaseNotesUrl();

    void openUpdates();
    // Makes a note of `text` now and shows the Notes section.
    void saveNote(const QString &text);

    AppSettings &settings() const { return m_settings; }
    Readiness &readiness() const { return m_readiness; }

signals:
    void changed();

private:
    AppSettings &m_settings;
    PreferencesStore &m_preferences;
    Readiness &m_readiness;
    UpdateStatusSource &m_updates;
    MainWindowState &m_state;
    NoteStore *m_notes;
};
