/*
 * Builds the system instruction for a preset: a fixed sentence or the user's own text, ending with
 * the demand for nothing but the rewritten text.
 */
#include "Writing/RewritePreset.h"

#include "TextProcessing/TextScan.h"

namespace {

const QString returnOnly = QStringLiteral("Return only the rewritten text.");

QString cleanUpInstruction()
{
    return QStringLiteral("Clean up this dictated text. Fix punctuation and obvious speech errors. Keep the meaning. ")
        + returnOnly;
}

} // namespace

QString RewritePreset::instruction(const QString &customText) const
{
    switch (value()) {
    case cleanUp:
        // Shares the return after the switch with a blank custom text.
        break;
    case translate:
        return QStringLiteral("Translate this dictated text into clear English if it is not already English. If it "
                              "is already English, return a polished version. ")
            + returnOnly;
    case shorter:
        return QStringLiteral("Make this dictated text shorter without dropping facts. ") + returnOnly;
    case custom: {
        // For example, " Use bullets. " becomes "Use bullets. Return only the rewritten text."
        const QString text = TextScan::trimmed(customText);
        if (!text.isEmpty())
            return text + QLatin1Char(' ') + returnOnly;
        break;
    }
    }
    return cleanUpInstruction();
}
