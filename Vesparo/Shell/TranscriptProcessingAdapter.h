#pragma once

#include "Coordinator/CoordinatorServices.h"
#include "TextProcessing/TranscriptFormatter.h"

class PersonalDictionaryStore;

// The coordinator's transcript processing, served by the text processing
// routines and the personal dictionary. Main thread (the dictionary store
// lives there); deliverySummary reads the take's files on the thread pool.
class TranscriptProcessingAdapter final : public TranscriptProcessing {
public:
    // The store must outlive the adapter.
    explicit TranscriptProcessingAdapter(PersonalDictionaryStore &dictionaryStore);

    QString clean(const QString &text, bool capitalizeSentences, TranscriptCleanupLevel cleanupLevel,
                  bool smartFormatting, SpeechLanguage language, EnglishSpellingVariant englishSpelling) override;
    // Only the corrections worth remembering: words the recogniser got wrong.
    QList<LearnedCorrection> learnedCorrections(const QString &text, SpeechLanguage language) override;
    // Stored as learned automatically; a manual entry for the same words wins.
    void learnCorrection(const QString &spoken, const QString &replacement) override;
    QFuture<std::optional<QString>> deliverySummary(const QStringList &audioFiles) override;

    // Runs the cleanup once on a short text and starts reading the spell
    // checker's dictionaries on a worker thread, so the first take of a run
    // does not wait for either. Learns nothing.
    void warmUp(SpeechLanguage language);

private:
    PersonalDictionaryStore &m_dictionaryStore;
    TranscriptFormatter m_formatter;
};
