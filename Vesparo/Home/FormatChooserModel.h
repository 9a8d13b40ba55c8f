#pragma once

#include "Writing/LocalWritingStyle.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class AppSettings;
class DictationCoordinator;
class LocalWritingSession;

// "Make it sendable": turns the last transcript into ready-to-send text on
// this computer in a chosen style, through the shared writing session, and
// keeps that result in step with the transcript and the stored style while
// the live panel is on screen (panelShown / panelHidden).
//
// Style rule: a click on a style, or a change of the stored style, stores
// and applies it; a new transcript dictated into a recognised application
// is cleaned in that application's style without storing it, and the result
// stays while neither the transcript nor the stored style changes.
//
// Main thread only. Settings, coordinator and session must outlive it.
class FormatChooserModel : public QObject {
    Q_OBJECT
public:
    enum class StatusKind { formatting, detected, noApplication };

    static inline const QString noApplicationText = QStringLiteral(
        "No Mail, Outlook, Messages, or Teams window was in front. Use the shortcut there, or choose a format.");

    using SaveNote = std::function<void(const QString &text)>;

    FormatChooserModel(AppSettings &settings, DictationCoordinator &coordinator, LocalWritingSession &session,
                       SaveNote onSaveNote, QObject *parent = nullptr);

    // The five buttons: every style but plain.
    static QList<LocalWritingStyle> buttonStyles();
    static QString symbol(LocalWritingStyle style);

    LocalWritingStyle selectedStyle() const;
    // A click: stores the style, applies it and cleans the transcript again.
    void chooseStyle(LocalWritingStyle style);

    StatusKind statusKind() const;
    QString statusText() const;
    bool canFormatAgain() const;
    void formatAgain();

    // The result box: only for a result made from the current transcript.
    bool showsResult() const;
    QString resultText() const;
    void copyResult() const;
    void saveResultAsNote() const;

    // The live panel's lifetime: hooks run only while it is shown.
    void panelShown();
    void panelHidden();
    bool isPanelShown() const { return m_shown; }

    // The steps behind the buttons and hooks.
    void formatLastTranscript(const std::optional<QString> &text = std::nullopt);
    void syncHomeWritingStyle();
    // The detected application's style for the session, or none when the
    // application was not recognised.
    std::optional<LocalWritingStyle> detectedStyle() const;

signals:
    void changed();

private:
    void storedStyleChanged();
    void transcriptChanged(const QString &transcript);
    void clean(const QString &text);

    AppSettings &m_settings;
    DictationCoordinator &m_coordinator;
    LocalWritingSession &m_session;
    SaveNote m_onSaveNote;
    bool m_shown = false;
    bool m_choosing = false;
    LocalWritingStyle m_lastStoredStyle;
    QString m_lastTranscript;
    // The transcript last cleaned in its application's own style, and the
    // stored style at that moment: while both hold, showing the panel again
    // keeps that result.
    std::optional<QString> m_detectedTranscript;
    LocalWritingStyle m_storedAtDetection;
};
