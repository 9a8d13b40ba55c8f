#pragma once

#include "Integration/DesktopShortcutKeys.h"
#include "Integration/ShortcutConfiguration.h"
#include "Platform/QtKeyEvents.h"
#include "Settings/AppSettings.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class ShortcutRecorderFilter;

// The Shortcut tab: hold-to-talk or press-to-toggle, the dictation shortcut
// from the presets or recorded from one key press, and the way back to the
// default. Choices are written to the settings at once; the shell hands a
// new shortcut to the push-to-talk monitor. Where the desktop runs the
// shortcuts (Wayland's portal), it owns their keys: the tab shows the key
// the desktop fires on and where to change it instead of a picker that
// would change nothing.
//
// The recorder listens only to key events delivered to this application's
// own windows (an application event filter that exists only while it
// listens), never to the global keyboard. It is disarmed when the model goes
// (the tab is left) or `stopRecording()` is called. Main thread only.
class ShortcutPreferencesModel : public QObject {
    Q_OBJECT
public:
    // `settings` must outlive the model. The desktop's shortcuts are those of
    // the portals in use (DesktopPortals::shared()), or `desktopShortcuts`.
    explicit ShortcutPreferencesModel(AppSettings &settings, QObject *parent = nullptr);
    ShortcutPreferencesModel(AppSettings &settings, PortalGlobalShortcuts *desktopShortcuts, QObject *parent = nullptr);
    ~ShortcutPreferencesModel() override;

    QString cardTitle() const;
    QString activationLabel() const;
    static QStringList activationRows();
    int activationIndex() const;
    void chooseActivation(int row);
    QString activationHelp() const { return m_settings.dictationActivationMode().detail(); }

    // The picker: the presets a Linux keyboard can press, then the current
    // shortcut when it is none of them.
    struct ShortcutRow {
        ShortcutConfiguration configuration;
        QString title;
        QString iconName;
    };
    QList<ShortcutRow> shortcutRows() const;
    int shortcutIndex() const;
    void chooseShortcut(int row);
    QString currentTitle() const;

    bool showsReset() const
    {
        return !desktopOwnsShortcut() && m_settings.shortcutConfig() != ShortcutConfiguration::rightOption();
    }
    void resetToDefault() { m_settings.setShortcutConfig(ShortcutConfiguration::rightOption()); }

    // The desktop fires the shortcut on a key of its own (see the class).
    bool desktopOwnsShortcut() const { return m_desktop.ownsKeys(); }
    bool showsPicker() const { return !desktopOwnsShortcut(); }
    // Where the desktop's keys are changed; empty when it owns none.
    QString desktopNote() const { return m_desktop.changeHint(); }
    bool canOpenDesktopSettings() const { return m_desktop.canOpenSettings(); }
    void openDesktopSettings() { m_desktop.openSettings(); }

    bool isRecording() const { return m_recording; }
    // Arms the recorder (disarming an earlier one first).
    void startRecording();
    void stopRecording();
    // One key event while listening; true when it is taken (the window must
    // not see it). The shortcut is stored, or the recorder stopped, on the
    // next turn of the event loop.
    bool handleKeyEvent(const ShortcutKeyEvent &event);
    // Whether an application event filter is installed now.
    bool isListeningToApplication() const { return !m_filter.isNull(); }

    static QString recordHint();
    static QString listeningText();

signals:
    void changed();

private:
    void complete(const ShortcutConfiguration &configuration);

    AppSettings &m_settings;
    DesktopShortcutKeys m_desktop;
    bool m_recording = false;
    QPointer<ShortcutRecorderFilter> m_filter;
};

// The recorder's ear: turns the key events that reach this application's
// windows into shortcut key events and hands them to the model; swallows
// what the model takes. Synthesised events without a scan code pass by.
class ShortcutRecorderFilter : public QObject {
    Q_OBJECT
public:
    explicit ShortcutRecorderFilter(ShortcutPreferencesModel &model, QObject *parent = nullptr);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Delivery {
        const QEvent *event = nullptr;
        int type = 0;
        quint64 timestamp = 0;
        quint32 scanCode = 0;
        bool operator==(const Delivery &) const = default;
    };

    ShortcutPreferencesModel &m_model;
    QtKeyEventTranslator m_translator;
    Delivery m_lastDelivery;
};
