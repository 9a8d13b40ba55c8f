#pragma once

#include "Common/SpeechLanguage.h"
#include "Coordinator/CoordinatorServices.h"

#include <QFuture>
#include <QString>

#include <optional>

// The system's own translation of a translator take. Linux has no system
// translator, so every translation gives no result and the coordinator keeps
// the spoken wording. Stateless; any thread.
class SystemSpokenTranslator {
public:
    SystemSpokenTranslator() = delete;

    // A recogniser or settings code as a system language identifier: lower
    // case, the part before the first "-", "cmn" and "yue" as "zh"
    // ("ZH-Hant" gives "zh", "pt" gives "pt").
    static QString systemLanguageIdentifier(const QString &code);

    // The translation of `text` from the detected `code` into `target`; none
    // for a blank text and, on Linux, always. Finishes at once.
    static QFuture<std::optional<QString>> translate(const QString &text, const QString &code, SpeechLanguage target);

    // The routine the application installs as the coordinator's system translation.
    static SystemTranslation coordinatorHook();
};
