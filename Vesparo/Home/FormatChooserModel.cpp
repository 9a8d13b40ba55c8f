/*
 * Decides when the last transcript is cleaned and in which style, and leaves the text itself in
 * the writing session. Most signals from the settings, the coordinator and the session are passed
 * on as changed(), after which a view reads everything back through the const getters. A new
 * transcript or a new stored style does more while the panel is shown: it picks a style and ends
 * in clean(). A result made in a detected style is marked by m_detectedTranscript and
 * m_storedAtDetection. formatLastTranscript() drops that mark, so paths that must keep it call
 * clean() directly.
 */
#include "FormatChooserModel.h"

#include "Home/LastTranscriptCardModel.h"

#include "Coordinator/DictationCoordinator.h"
#include "Settings/AppSettings.h"
#include "Writing/LocalWritingSession.h"
#include "Writing/WritingContext.h"

// The last-seen style and transcript start from the current state, so a first announcement that
// merely repeats it is not taken for a change.
FormatChooserModel::FormatChooserModel(AppSettings &settings, DictationCoordinator &coordinator,
                                       LocalWritingSession &session, SaveNote onSaveNote, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_coordinator(coordinator)
    , m_session(session)
    , m_onSaveNote(std::move(onSaveNote))
    , m_lastStoredStyle(settings.globalWritingStyle())
    , m_lastTranscript(coordinator.lastTranscript())
{
    connect(&settings, &AppSettings::globalWritingStyleChanged, this, &FormatChooserModel::storedStyleChanged);
    connect(&settings, &AppSettings::effectiveColorsChanged, this, &FormatChooserModel::changed);
    connect(&coordinator, &DictationCoordinator::lastTranscriptChanged, this, &FormatChooserModel::transcriptChanged);
    connect(&coordinator, &DictationCoordinator::detectedAppNameChanged, this, &FormatChooserModel::changed);
    connect(&coordinator, &DictationCoordinator::detectedContextChanged, this, &FormatChooserModel::changed);
    connect(&session, &LocalWritingSession::styleChanged, this, &FormatChooserModel::changed);
    connect(&session, &LocalWritingSession::isRunningChanged, this, &FormatChooserModel::changed);
    connect(&session, &LocalWritingSession::cleanedTextChanged, this, &FormatChooserModel::changed);
    connect(&session, &LocalWritingSession::sourceTextChanged, this, &FormatChooserModel::changed);
}

QList<LocalWritingStyle> FormatChooserModel::buttonStyles()
{
    QList<LocalWritingStyle> styles = LocalWritingStyle::allCases();
    styles.removeAll(LocalWritingStyle(LocalWritingStyle::plain));
    return styles;
}

QString FormatChooserModel::symbol(LocalWritingStyle style)
{
    switch (style.value()) {
    case LocalWritingStyle::plain:
        return QStringLiteral("text.alignleft");
    case LocalWritingStyle::email:
        return QStringLiteral("envelope");
    case LocalWritingStyle::message:
        return QStringLiteral("message");
    case LocalWritingStyle::notes:
        return QStringLiteral("list.bullet.rectangle");
    case LocalWritingStyle::work:
        return QStringLiteral("briefcase");
    case LocalWritingStyle::prompt:
        return QStringLiteral("sparkles");
    }
    return {};
}

LocalWritingStyle FormatChooserModel::selectedStyle() const
{
    return m_session.style();
}

void FormatChooserModel::chooseStyle(LocalWritingStyle style)
{
    // Storing would otherwise run the stored-style hook as well: one
    // cleanup per click is enough.
    m_choosing = true;
    m_settings.setGlobalWritingStyle(style);
    m_choosing = false;
    m_lastStoredStyle = style;
    // Needed here too, because formatLastTranscript() returns before its own reset when the
    // transcript is blank.
    m_detectedTranscript.reset();
    // Set before formatting, so syncHomeWritingStyle() finds the style already in place and does
    // not clear the session. Only plain would still be replaced there.
    m_session.setStyle(style);
    formatLastTranscript();
}

FormatChooserModel::StatusKind FormatChooserModel::statusKind() const
{
    // A running cleanup takes precedence over any detection. The contexts unknown and form count
    // as no application even when a name is present.
    if (m_session.isRunning())
        return StatusKind::formatting;
    const WritingContext context = m_coordinator.detectedContext();
    if (!m_coordinator.detectedAppName().isEmpty() && context != WritingContext::unknown &&
        context != WritingContext::form)
        return StatusKind::detected;
    return StatusKind::noApplication;
}

QString FormatChooserModel::statusText() const
{
    switch (statusKind()) {
    case StatusKind::formatting:
        return QStringLiteral("Formatting as ") + m_session.style().displayName() + QStringLiteral("…");
    case StatusKind::detected:
        return QStringLiteral("Detected ") + m_coordinator.detectedAppName() + QStringLiteral(" — ") +
               m_coordinator.detectedContext().displayName() + QStringLiteral(" format");
    case StatusKind::noApplication:
        break;
    }
    return noApplicationText;
}

bool FormatChooserModel::canFormatAgain() const
{
    return !m_session.isRunning();
}

void FormatChooserModel::formatAgain()
{
    // Again in the style shown as selected, also when that was the detected
    // application's.
    const QString transcript = m_coordinator.lastTranscript();
    // An unset m_detectedTranscript equals no string, so without a detected result the stored
    // style is used. With email stored and message detected, formatLastTranscript() would switch
    // the session back to email; clean() leaves it at message.
    if (m_detectedTranscript == transcript && m_settings.globalWritingStyle() == m_storedAtDetection &&
        !transcript.trimmed().isEmpty()) {
        clean(transcript);
        return;
    }
    formatLastTranscript();
}

bool FormatChooserModel::showsResult() const
{
    // The comparison hides an older result as soon as the transcript changes, before a new cleanup
    // has delivered anything.
    return !m_session.cleanedText().isEmpty() && m_session.sourceText() == m_coordinator.lastTranscript();
}

QString FormatChooserModel::resultText() const
{
    return m_session.cleanedText();
}

void FormatChooserModel::copyResult() const
{
    if (showsResult())
        LastTranscriptCardModel::copyToClipboard(m_session.cleanedText());
}

void FormatChooserModel::saveResultAsNote() const
{
    // Calling an empty std::function throws, so the handler is tested first.
    if (showsResult() && m_onSaveNote)
        m_onSaveNote(m_session.cleanedText());
}

void FormatChooserModel::panelShown()
{
    m_shown = true;
    const QString transcript = m_coordinator.lastTranscript();
    m_lastTranscript = transcript;
    m_lastStoredStyle = m_settings.globalWritingStyle();
    // The session is shared, so the mark alone is not enough: its source must still be this
    // transcript, or the detected result is given up and the stored style applies again.
    const bool keepsDetected = m_detectedTranscript == transcript && m_lastStoredStyle == m_storedAtDetection &&
                               m_session.sourceText() == transcript;
    if (!keepsDetected) {
        m_detectedTranscript.reset();
        syncHomeWritingStyle();
    }
    // Showing the panel again without a new transcript starts no second cleanup as long as the
    // session still holds this source.
    if (!transcript.isEmpty() && m_session.sourceText() != transcript)
        formatLastTranscript();
}

void FormatChooserModel::panelHidden()
{
    m_shown = false;
}

void FormatChooserModel::formatLastTranscript(const std::optional<QString> &text)
{
    const QString source = text.value_or(m_coordinator.lastTranscript());
    // Blank text leaves the style, the mark and the session untouched.
    if (source.trimmed().isEmpty())
        return;
    m_detectedTranscript.reset();
    syncHomeWritingStyle();
    clean(source);
}

void FormatChooserModel::syncHomeWritingStyle()
{
    LocalWritingStyle wanted = m_settings.globalWritingStyle();
    // Plain has no button to show as selected, so work stands in for it. The stored setting itself
    // stays plain.
    if (wanted == LocalWritingStyle::plain)
        wanted = LocalWritingStyle::work;
    // Returning here keeps the present result; past this point the text was made in another style
    // and is cleared.
    if (m_session.style() == wanted)
        return;
    m_session.setStyle(wanted);
    m_session.clear();
}

std::optional<LocalWritingStyle> FormatChooserModel::detectedStyle() const
{
    const WritingContext context = m_coordinator.detectedContext();
    if (context == WritingContext::unknown || context == WritingContext::form)
        return std::nullopt;
    const LocalWritingStyle style = context.recommendedStyle();
    if (style == LocalWritingStyle::plain)
        return std::nullopt;
    return style;
}

void FormatChooserModel::clean(const QString &text)
{
    m_session.clean(text);
}

void FormatChooserModel::storedStyleChanged()
{
    // The settings announce every assignment; only a new value counts.
    const LocalWritingStyle stored = m_settings.globalWritingStyle();
    if (stored == m_lastStoredStyle)
        return;
    // Recorded even while hidden or choosing, so the same value announced later is not treated as
    // new. panelShown() catches up on a change made while hidden.
    m_lastStoredStyle = stored;
    if (!m_shown || m_choosing)
        return;
    // Called separately because formatLastTranscript() skips the sync for a blank transcript, and
    // the selected button must follow the setting regardless.
    syncHomeWritingStyle();
    formatLastTranscript();
}

void FormatChooserModel::transcriptChanged(const QString &transcript)
{
    if (transcript == m_lastTranscript)
        return;
    m_lastTranscript = transcript;
    emit changed();
    if (!m_shown)
        return;
    // An empty transcript clears the session, while one of spaces only falls to the next check and
    // leaves it alone.
    if (transcript.isEmpty()) {
        m_detectedTranscript.reset();
        m_session.clear();
        return;
    }
    if (transcript.trimmed().isEmpty())
        return;
    // The session takes the detected style without touching the setting. The stored style is noted
    // beside the transcript so that a later change of either one ends the special treatment.
    if (const std::optional<LocalWritingStyle> style = detectedStyle()) {
        m_session.setStyle(*style);
        m_detectedTranscript = transcript;
        m_storedAtDetection = m_settings.globalWritingStyle();
        clean(transcript);
        return;
    }
    formatLastTranscript(transcript);
}
