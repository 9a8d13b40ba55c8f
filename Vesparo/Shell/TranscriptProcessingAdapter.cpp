#include "TranscriptProcessingAdapter.h"

#include "TextProcessing/PersonalDictionaryStore.h"
#include "TextProcessing/SpokenDelivery.h"
#include "TextProcessing/SpokenSelfCorrection.h"
#include "TextProcessing/TranscriptFormatter.h"

TranscriptProcessingAdapter::TranscriptProcessingAdapter(PersonalDictionaryStore &dictionaryStore)
    : m_dictionaryStore(dictionaryStore)
{
}

QString TranscriptProcessingAdapter::clean(const QString &text, bool capitalizeSentences, TranscriptCleanupLevel,
                                           bool, SpeechLanguage language, EnglishSpellingVariant)
{
    // The formatter's full cleanup (its clean()) takes this body's place when
    // it is built; until then: spoken self-corrections, recogniser loops,
    // spacing and sentence case.
    QString cleaned = SpokenSelfCorrection::apply(text, language).text;
    cleaned = TranscriptFormatter::collapseRepeatedPhrases(cleaned);
    cleaned = TranscriptFormatter::stripLeadingSpuriousPunctuation(cleaned.simplified());
    return capitalizeSentences ? TranscriptFormatter::sentenceCased(cleaned) : cleaned;
}

QList<LearnedCorrection> TranscriptProcessingAdapter::learnedCorrections(const QString &text, SpeechLanguage language)
{
    QList<LearnedCorrection> corrections;
    for (const SpokenCorrection &correction : SpokenSelfCorrection::apply(text, language).learned)
        corrections << LearnedCorrection{correction.discarded, correction.replacement};
    return corrections;
}

void TranscriptProcessingAdapter::learnCorrection(const QString &spoken, const QString &replacement)
{
    m_dictionaryStore.upsert(spoken, replacement, DictionaryOrigin::automatic);
}

std::optional<QString> TranscriptProcessingAdapter::deliverySummary(const QStringList &audioFiles)
{
    return SpokenDelivery::summary(audioFiles);
}
