#include "SystemSpokenTranslator.h"

QString SystemSpokenTranslator::systemLanguageIdentifier(const QString &code)
{
    const QString lowered = code.toLower();
    const QStringList pieces = lowered.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    const QString base = pieces.isEmpty() ? lowered : pieces.first();
    if (base == QLatin1String("cmn") || base == QLatin1String("yue"))
        return QStringLiteral("zh");
    return base;
}

QFuture<std::optional<QString>> SystemSpokenTranslator::translate(const QString &, const QString &, SpeechLanguage)
{
    // A blank text has nothing to translate, and there is no installed
    // language pair to translate any other text with.
    return QtFuture::makeReadyFuture(std::optional<QString>());
}

SystemTranslation SystemSpokenTranslator::coordinatorHook()
{
    return [](const QString &text, const QString &code, SpeechLanguage target) {
        return translate(text, code, target);
    };
}
