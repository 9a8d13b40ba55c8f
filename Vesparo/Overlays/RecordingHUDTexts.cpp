#include "RecordingHUDTexts.h"

#include "Localization/LocalizedStrings.h"
#include "Settings/AppSettings.h"

namespace {

const QString separator = QStringLiteral(" \u00B7 ");

QString writingLanguage(const RecordingHUDTextContext &context)
{
    if (context.sessionMode == DictationTakeMode::translate)
        return context.translatorOutputLanguage.displayName();
    return context.automaticOutputLanguage.writingLabel();
}

} // namespace

RecordingHUDTextContext RecordingHUDTextContext::from(const AppSettings &settings, DictationTakeMode sessionMode,
                                                      const QString &targetApp)
{
    RecordingHUDTextContext context;
    context.sessionMode = sessionMode;
    context.targetApp = targetApp;
    context.shortcutTitle = settings.shortcutConfig().shownTitle();
    context.selectedLanguage = settings.selectedLanguage();
    context.automaticOutputLanguage = settings.automaticOutputLanguage();
    context.translatorOutputLanguage = settings.translatorOutputLanguage();
    return context;
}

namespace RecordingHUDText {

QString title(const RecordingHUDState &state)
{
    switch (state.kind()) {
    case RecordingHUDState::Kind::listening:
        return QStringLiteral("Listening");
    case RecordingHUDState::Kind::transcribing:
        return QStringLiteral("Transcribing");
    case RecordingHUDState::Kind::complete:
        return QStringLiteral("Transcription complete");
    case RecordingHUDState::Kind::failed:
        return QStringLiteral("Dictation failed");
    }
    return {};
}

QString hudDetail(const RecordingHUDState &state, const RecordingHUDTextContext &context)
{
    switch (state.kind()) {
    case RecordingHUDState::Kind::listening: {
        QString detail = state.mode().displayName();
        if (!context.targetApp.isEmpty())
            detail += separator + context.targetApp;
        detail += separator + RecordingHUDState::durationText(state.duration());
        detail += QStringLiteral(" \u00B7 Esc to cancel \u00B7 ") + context.shortcutTitle + QStringLiteral(" to stop");
        return detail;
    }
    case RecordingHUDState::Kind::transcribing:
        if (context.sessionMode == DictationTakeMode::translate
            || context.selectedLanguage == SpeechLanguage::automatic) {
            return QStringLiteral("Esc to cancel \u00B7 Detecting spoken language \u00B7 Writing ")
                + writingLanguage(context);
        }
        return LocalizedStrings::linuxWording(QStringLiteral("Esc to cancel \u00B7 Processing privately on this Mac"));
    case RecordingHUDState::Kind::complete:
    case RecordingHUDState::Kind::failed:
        return state.text();
    }
    return {};
}

QString hudLead(const RecordingHUDState &state, const RecordingHUDTextContext &context)
{
    if (state.kind() == RecordingHUDState::Kind::complete) {
        const qsizetype marker = state.text().indexOf(deliveryMarker());
        if (marker >= 0) {
            const QString before = state.text().left(marker).trimmed();
            return before.isEmpty() ? QStringLiteral("Ready") : before;
        }
    }
    return hudDetail(state, context);
}

std::optional<QString> deliveryLine(const RecordingHUDState &state)
{
    if (state.kind() != RecordingHUDState::Kind::complete)
        return std::nullopt;
    const qsizetype marker = state.text().indexOf(deliveryMarker());
    if (marker < 0)
        return std::nullopt;
    return state.text().mid(marker).trimmed();
}

QString accessibilitySummary(const RecordingHUDState &state, const RecordingHUDTextContext &context)
{
    return title(state) + QStringLiteral(". ") + hudDetail(state, context);
}

} // namespace RecordingHUDText
