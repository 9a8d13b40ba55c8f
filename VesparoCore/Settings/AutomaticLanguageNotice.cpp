/*
 * Words the notice from a detected language code, the chosen output language and the outcome of
 * translation. After dropping codes that name no language, message() gets an English name from
 * spokenName() and returns at the first case that matches, so the order of its tests decides the
 * wording.
 */
#include "AutomaticLanguageNotice.h"

#include <QLocale>

namespace {

// Only whitespace starts a new word, so a letter after a hyphen keeps its case, as do letters
// later in a word.
QString capitaliseWords(const QString &text)
{
    QString result = text;
    bool atWordStart = true;
    for (qsizetype i = 0; i < result.size(); ++i) {
        if (result.at(i).isSpace()) {
            atWordStart = true;
        } else if (atWordStart) {
            result[i] = result.at(i).toUpper();
            atWordStart = false;
        }
    }
    return result;
}

} // namespace

QString AutomaticLanguageNotice::spokenName(const QString &code)
{
    const QString base = SpeechLanguage::baseCode(code);
    if (const std::optional<SpeechLanguage> language = SpeechLanguage::fromBaseCode(base)) {
        if (const std::optional<QString> name = language->englishName())
            return *name;
    }
    const QLocale::Language language = QLocale::codeToLanguage(base);
    // Qt answers AnyLanguage for a code it does not know, and C is not a spoken language; both
    // fall through to the upper-case code.
    if (language != QLocale::AnyLanguage && language != QLocale::C) {
        const QString name = QLocale::languageToString(language);
        if (!name.isEmpty())
            return capitaliseWords(name);
    }
    return base.toUpper();
}

std::optional<QString> AutomaticLanguageNotice::message(const std::optional<QString> &detectedCode,
                                                        AutomaticOutputLanguage output,
                                                        bool translated,
                                                        const std::optional<QString> &unavailableTarget)
{
    if (!detectedCode)
        return std::nullopt;
    const QString code = detectedCode->trimmed();
    if (code.isEmpty() || code.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    const QString name = spokenName(code);
    // Tested before the silent English case below, so an unavailable translation is reported even
    // when English was spoken.
    if (unavailableTarget) {
        return QStringLiteral("%1 detected. On-device translation to %2 is not available, so %1 was kept.")
            .arg(name, *unavailableTarget);
    }
    // English speech that stays English needs no notice. French with english as output goes on to
    // the tests below.
    if (name == QLatin1String("English")
        && (output == AutomaticOutputLanguage::english || output == AutomaticOutputLanguage::spoken))
        return std::nullopt;
    if (output == AutomaticOutputLanguage::spoken || output.matchesSpokenCode(code))
        return QStringLiteral("%1 detected. Written in %1.").arg(name);
    // If the output has no speech language to name, the plain "detected" sentence at the end is
    // used instead.
    if (translated) {
        if (const std::optional<SpeechLanguage> language = output.speechLanguage())
            return QStringLiteral("%1 detected. Translating to %2.").arg(name, language->displayName());
    }
    return QStringLiteral("%1 detected.").arg(name);
}
