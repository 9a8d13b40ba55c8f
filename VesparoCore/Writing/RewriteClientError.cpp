/*
 * Turns a rewrite failure into the sentence shown to the user, adding for five of the seven kinds
 * that the local transcript was kept.
 */
#include "Writing/RewriteClientError.h"

QString RewriteClientError::message() const
{
    static const QString kept = QStringLiteral("The local transcript was kept.");
    switch (m_kind) {
    case Kind::httpStatus:
        return QStringLiteral("The provider returned HTTP %1. ").arg(m_status) + kept;
    case Kind::providerMessage:
        return m_text + QLatin1Char(' ') + kept;
    case Kind::missingKey:
        return QStringLiteral("Add a provider key in Preferences, then try rewrite again. ") + kept;
    case Kind::disabled:
        return QStringLiteral("Rewrite is off. ") + kept;
    case Kind::emptyTranscript:
        return QStringLiteral("There is no local transcript to rewrite.");
    case Kind::invalidResponse:
        return QStringLiteral("The provider returned an unusable response. ") + kept;
    case Kind::blockedDestination:
        return QStringLiteral("That request was blocked. Keys are sent only to the chosen provider, never to Quilvo.");
    }
    // Reached only by a value outside the enum; without a default case the compiler can warn about
    // a kind left out.
    return QString();
}
