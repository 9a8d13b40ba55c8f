#include "TranscriptFormatter.h"

#include "EnglishSpelling.h"
#include "HinglishRomanizer.h"
#include "PersonalDictionaryStore.h"
#include "Platform/EnchantSpellChecker.h"
#include "Platform/SpellChecker.h"
#include "ProtectedText.h"
#include "SpokenSelfCorrection.h"
#include "TextPattern.h"
#include "TextScan.h"
#include "TranscriptFormatterLanguages.h"

#include <QtDebug>

namespace {

const TextPattern kLiteralSpaceRun(R"([\t ]+)");

} // namespace

TranscriptFormatter::TranscriptFormatter(PersonalDictionaryStore &dictionaryStore)
    : m_dictionaryStore(&dictionaryStore)
    , m_spellChecker(defaultSpellChecker())
    , m_desktopSpellChecker(true)
{
}

TranscriptFormatter::TranscriptFormatter(PersonalDictionaryStore &dictionaryStore,
                                         std::shared_ptr<SpellChecker> spellChecker)
    : m_dictionaryStore(&dictionaryStore)
    , m_spellChecker(std::move(spellChecker))
{
}

void TranscriptFormatter::warmUp(SpeechLanguage language)
{
    const TranscriptFormatter formatter;
    static_cast<void>(formatter.clean(QStringLiteral("so um I think we should meet at ten no at eleven"), true,
                                      TranscriptCleanupLevel(TranscriptCleanupLevel::balanced), true, language,
                                      EnglishSpellingVariant(EnglishSpellingVariant::system)));
}

std::shared_ptr<SpellChecker> TranscriptFormatter::desktopSpellChecker(EnglishSpellingVariant spelling)
{
    return EnchantSpellChecker::sharedEnglish(spelling.dictionaryLanguages());
}

void TranscriptFormatter::preloadDesktopSpellChecker(EnglishSpellingVariant spelling)
{
    EnchantSpellChecker::sharedEnglish(spelling.dictionaryLanguages())->loadInBackground();
}

QList<SpokenCorrection> TranscriptFormatter::correctionsToRemember(const QString &raw, SpeechLanguage language) const
{
    if (!m_spellChecker || !m_spellChecker->hasDictionary())
        return {};
    const QList<DictionaryEntry> entries = m_dictionaryStore ? m_dictionaryStore->entries() : QList<DictionaryEntry>();
    const auto isKnownWord = [&](const QString &word) {
        for (const DictionaryEntry &entry : entries) {
            if (entry.replacement.compare(word, Qt::CaseInsensitive) == 0)
                return true;
        }
        const std::optional<SpellChecker::WordRange> misspelled = m_spellChecker->nextMisspelledWord(word, 0);
        return !misspelled || misspelled->length != word.size();
    };
    QList<SpokenCorrection> kept;
    for (const SpokenCorrection &correction : SpokenSelfCorrection::apply(raw, language).learned) {
        if (SpokenSelfCorrection::isWorthRemembering(correction, isKnownWord))
            kept.append(correction);
    }
    return kept;
}

QString TranscriptFormatter::clean(const QString &text, bool capitalizeSentences, TranscriptCleanupLevel cleanupLevel,
                                   bool smartFormatting, SpeechLanguage language,
                                   EnglishSpellingVariant englishSpelling) const noexcept
{
    try {
        return cleanSteps(text, capitalizeSentences, cleanupLevel, smartFormatting, language, englishSpelling);
    } catch (...) {
        // Only running out of memory gets here; the dictated words are kept.
        qWarning("Quilvo: Transcript cleanup failed; the text is kept as recognised.");
        return TextScan::trimmed(text);
    }
}

QString TranscriptFormatter::cleanSteps(const QString &raw, bool capitalize, TranscriptCleanupLevel level, bool smart,
                                        SpeechLanguage language, EnglishSpellingVariant englishSpelling) const
{
    const bool notLiteral = level != TranscriptCleanupLevel::literal;

    // Unpaired surrogates are no text; the expression engine refuses them.
    QString text = TextScan::trimmed(TextPattern::withValidUtf16(raw));

    if (m_dictionaryStore) {
        if (std::optional<QString> snippet = m_dictionaryStore->wholeUtteranceExpansion(text))
            return *snippet;
    }

    // Explicit commands see the words as spoken.
    if (smart) {
        text = formatExplicitSpokenEmail(text, language);
        text = formatExplicitSpokenTimes(text, language);
        text = formatExplicitGeneratedNumericList(text, language);
        text = stripAssistantDirectives(text, language);
        text = formatSpokenItemList(text, language);
    }

    // "[BLANK_AUDIO]" reads as a joined identifier and would be shielded from
    // the disfluency stage by the literal layer.
    text = removeNonSpeechTags(text);

    const ProtectedText dictionary =
        m_dictionaryStore ? m_dictionaryStore->protectReplacements(text) : ProtectedText{text, {}};
    const ProtectedText literal = LiteralProtection::protect(dictionary.text);
    text = kLiteralSpaceRun.replaceAll(TextScan::trimmed(literal.text), u" ");

    // Corrections are judged by what the shielded words stand for: a time
    // or a name behind a placeholder is still a time or a name.
    const SpokenSelfCorrection::WordReader shielded = [&](const QString &word) {
        return dictionary.restore(literal.restore(word));
    };
    if (notLiteral)
        text = collapseRepeatedPhrases(text);
    if (smart)
        text = SpokenSelfCorrection::apply(text, language, shielded).text;
    text = removeDisfluencies(text, level, language);
    if (smart) {
        text = SpokenSelfCorrection::apply(text, language, shielded).text;
        text = applySpokenPunctuation(text, language);
        text = formatSpokenCardinalNumbers(text, language);
    }
    text = normalizeSpacingAroundPunctuation(text, language);

    if (smart) {
        text = applySpokenLineBreaks(text, language);
        text = formatExplicitStructure(text, language);
        text = formatExplicitBulletList(text, language);
        if (isEnglishGroup(language))
            text = formatNumberedEnumeration(text);
    }
    // After the list stages: their command words include Devanagari forms.
    if (language == SpeechLanguage::hinglish)
        text = HinglishRomanizer::romanize(text);
    if (notLiteral) {
        text = refineGrammarAndAutocorrect(text, language, englishSpelling);
        text = normalizeSpacingAroundPunctuation(text, language);
    }

    // Spans the stages made (real-time, 3:30 PM) are kept from casing too.
    const ProtectedText late = LiteralProtection::protect(text);
    text = late.text;
    if (capitalize)
        text = sentenceCased(text);
    text = EnglishSpelling::apply(text, englishSpelling, language);
    text = stripLeadingSpuriousPunctuation(text);
    if (capitalize)
        text = uppercaseFirstLetter(text);
    text = TextScan::trimmed(text);
    return dictionary.restore(literal.restore(late.restore(text)));
}
