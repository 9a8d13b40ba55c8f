#pragma once

#include "Common/SpeechLanguage.h"
#include "Coordinator/DictationTakeMode.h"
#include "Overlays/RecordingHUDState.h"
#include "Recognition/AutomaticOutputLanguage.h"

#include <QString>

#include <optional>

class AppSettings;

// What the pill's texts read besides the state: the take and the settings
// of the moment.
struct RecordingHUDTextContext {
    DictationTakeMode sessionMode = DictationTakeMode::dictate; // the take's mode, also while transcribing
    QString targetApp;                                          // may be empty
    QString shortcutTitle;                                      // the dictation shortcut as shown on Linux
    SpeechLanguage selectedLanguage = SpeechLanguage::automatic;
    AutomaticOutputLanguage automaticOutputLanguage = AutomaticOutputLanguage::english;
    SpeechLanguage translatorOutputLanguage = SpeechLanguage::english;

    static RecordingHUDTextContext from(const AppSettings &settings, DictationTakeMode sessionMode,
                                        const QString &targetApp);
};

// The pill's texts, as pure functions of the state and its context.
namespace RecordingHUDText {

// The marker that begins the coordinator's delivery summary.
inline QString deliveryMarker() { return QStringLiteral("How you said it:"); }

// "Listening", "Transcribing", "Transcription complete" or "Dictation failed".
QString title(const RecordingHUDState &state);
// The detail line: mode, target, time and hints while listening; what
// happens while transcribing; the text itself for a result or failure.
QString hudDetail(const RecordingHUDState &state, const RecordingHUDTextContext &context);
// The line under the title: for a result carrying a delivery summary, the
// result before the summary ("Ready" when there is none); else the detail.
QString hudLead(const RecordingHUDState &state, const RecordingHUDTextContext &context);
// The summary of a result from its marker on, trimmed; none otherwise.
std::optional<QString> deliveryLine(const RecordingHUDState &state);
// Title, ". " and the whole detail, for screen readers.
QString accessibilitySummary(const RecordingHUDState &state, const RecordingHUDTextContext &context);

} // namespace RecordingHUDText
