#include "TranscriptProcessingAdapter.h"

#include "TextProcessing/PersonalDictionaryStore.h"
#include "TextProcessing/SpokenDelivery.h"
#include "TextProcessing/SpokenSelfCorrection.h"
#include "TextProcessing/TranscriptFormatter.h"
#include "Common/BackgroundWork.h"

#include <QtConcurrent/QtConcurrentRun>

TranscriptProcessingAdapter::TranscriptProcessingAdapter(PersonalDictionaryStore &dictionaryStore)
    : m_dictionaryStore(dictionaryStore), m_formatter(dictionaryStore)
{
}

QString TranscriptProcessingAdapter::clean(const QString &text, bool capitalizeSentences,
                                           TranscriptCleanupLevel cleanupLevel, bool smartFormatting,
                                           SpeechLanguage language, EnglishSpellingVariant englishSpelling)
{
    return m_formatter.clean(text, capitalizeSentences, cleanupLevel, smartFormatting, language, englishSpelling);
}

QList<LearnedCorrection> TranscriptProcessingAdapter::learnedCorrections(const QString &text, SpeechLanguage language)
{
    QList<LearnedCorrection> corrections;
    for (const SpokenCorrection &correction : m_formatter.correctionsToRemember(text, language))
        corrections << LearnedCorrection{correction.discarded, correction.replacement};
    return corrections;
}

void TranscriptProcessingAdapter::learnCorrection(const QString &spoken, const QString &replacement)
{
    m_dictionaryStore.upsert(spoken, replacement, DictionaryOrigin::automatic);
}

void TranscriptProcessingAdapter::warmUp(SpeechLanguage language)
{
    // The dictionaries take most of a second to read and the text rules tens
    // of milliseconds to compile: both on worker threads, so the GUI thread
    // never waits for them.
    TranscriptFormatter::preloadDesktopSpellChecker(EnglishSpellingVariant::system);
    static_cast<void>(BackgroundWork::run([language] {
        static_cast<void>(SpokenSelfCorrection::apply(QStringLiteral("so um I think we should meet at ten no at eleven"),
                                                      language));
        TranscriptFormatter::warmUp(language);
    }));
}

QFuture<std::optional<QString>> TranscriptProcessingAdapter::deliverySummary(const QStringList &audioFiles)
{
    return QtConcurrent::run(&BackgroundWork::pool(), [audioFiles] { return SpokenDelivery::summary(audioFiles); });
}
