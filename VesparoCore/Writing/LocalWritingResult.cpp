/*
 * Supplies the fixed user-facing sentences for which engine cleaned a text and why on-device
 * cleaning failed, each chosen by a switch whose last case breaks to the return below it.
 */
#include "LocalWritingResult.h"

#include "Localization/LocalizedStrings.h"

QString LocalWritingResult::label(Engine engine)
{
    switch (engine) {
    case Engine::onDeviceModel:
        return QStringLiteral("Cleaned privately with the on-device model on this computer");
    case Engine::deterministicFallback:
        break;
    }
    return QStringLiteral("Cleaned privately with Quilvo’s offline formatter");
}

// m_kind is declared before m_what, so it is already set when errorDescription() reads it; what()
// then returns text this object owns.
LocalWritingAssistantError::LocalWritingAssistantError(Case kind)
    : m_kind(kind)
    , m_what(errorDescription().toStdString())
{
}

QString LocalWritingAssistantError::errorDescription() const
{
    switch (m_kind) {
    case Case::emptyTranscript:
        return QStringLiteral("There is no transcript to clean.");
    case Case::meaningCheckFailed:
        return QStringLiteral("Quilvo kept the original because the rewrite may have changed an important detail.");
    case Case::modelUnavailable:
        break;
    }
    return LocalizedStrings::linuxWording(QStringLiteral("On-device rewriting is unavailable on this Mac."));
}
