#pragma once

#include "Coordinator/DictationStatus.h"
#include "Integration/DesktopShortcutKeys.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <optional>

class AppSettings;
class DictationCoordinator;

// What the home page's live dictation panel shows of the current take, and
// its two buttons: the status as an icon, a title and a guidance line, the
// activity under it (the level bars while listening, a progress capsule
// while transcribing), the shortcut hint, the record/stop button and the
// cancel button. Everything is recomputed from the settings, the coordinator
// and `isReady` on every read; the model keeps no state of the take.
// Main thread only; the settings and the coordinator must outlive it.
class HomeLivePanelModel : public QObject {
    Q_OBJECT
public:
    enum class Activity { none, listening, transcribing };

    struct StatusDisplay {
        QString symbol;  // empty: the brand mark stands in for the icon
        QColor color;    // icon colour and (at 0.12) its tile's fill
        QString title;
        QString message; // with the language notice taken out
        bool pulses = false;
    };

    static inline const QString setupTitle = QStringLiteral("Setup required");
    static inline const QString setupMessage =
        QStringLiteral("Finish Mic, Accessibility, Input Monitoring, and speech model setup below.");
    static inline const QString resultBelowMessage = QStringLiteral("The result is below.");
    static inline const QString cancelText = QStringLiteral("Cancel transcription");

    // The shortcut named is the desktop's where it runs it (the portals in
    // use, DesktopPortals::shared()), or that of `desktopShortcuts`.
    HomeLivePanelModel(AppSettings &settings, DictationCoordinator &coordinator, QObject *parent = nullptr);
    HomeLivePanelModel(AppSettings &settings, DictationCoordinator &coordinator,
                       PortalGlobalShortcuts *desktopShortcuts, QObject *parent = nullptr);

    AppSettings &settings() const { return m_settings; }
    DictationCoordinator &coordinator() const { return m_coordinator; }

    // Whether dictation can run (permissions and speech model); the home page
    // sets it each time it evaluates readiness.
    bool isReady() const { return m_ready; }
    void setReady(bool ready);

    StatusDisplay statusDisplay() const;
    QString languageNotice() const;
    Activity activity() const;
    QString recordingDurationText() const;
    QString shortcutHintText() const;
    QString shortcutSymbol() const;

    bool isRecording() const;
    QString recordButtonText() const;
    QString recordButtonSymbol() const;
    bool recordButtonEnabled() const;
    QColor recordButtonTint() const;
    bool showsCancelButton() const;
    std::optional<QString> recoveryError() const;

    QColor accentColor() const;
    QColor recordingColor() const;

    // Stops the take while it records; otherwise starts one inside the
    // window, whose text is shown here and typed nowhere.
    void pressRecordButton();
    void cancelTranscription();

    // "%d:%02d" of the whole seconds (a negative or non-finite time reads 0:00).
    static QString durationText(double seconds);
    // The status line with every occurrence of the notice removed; "The
    // result is below." when nothing is left.
    static QString messageWithoutNotice(const QString &message, const QString &notice);

    static QColor orange();
    static QColor green();
    static QColor red();

signals:
    // Anything shown except the level and the duration.
    void changed();
    // The level or the recording duration.
    void levelChanged();

private:
    QString shortcutTitle() const;
    bool holdMode() const;

    AppSettings &m_settings;
    DictationCoordinator &m_coordinator;
    DesktopShortcutKeys m_desktop;
    bool m_ready = false;
};
