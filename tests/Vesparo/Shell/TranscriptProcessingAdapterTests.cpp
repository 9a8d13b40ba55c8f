#include "Shell/TranscriptProcessingAdapter.h"

#include "IsolatedFolders.h"
#include "Platform/SpellChecker.h"
#include "TextProcessing/PersonalDictionaryStore.h"

#include <gtest/gtest.h>

namespace {
class TranscriptProcessingAdapterTest : public IsolatedTest {};
} // namespace

TEST_F(TranscriptProcessingAdapterTest, LearnedCorrectionsReachTheDictionaryAsAutomaticEntries)
{
    PersonalDictionaryStore store;
    TranscriptProcessingAdapter adapter(store);
    // A name the speaker changed their mind about is no slip to remember.
    EXPECT_EQ(adapter.learnedCorrections(QStringLiteral("send it to Sam, sorry, Nora"), SpeechLanguage::english),
              QList<LearnedCorrection>());
    if (TranscriptFormatter::defaultSpellChecker()->hasDictionary()) {
        EXPECT_EQ(adapter.learnedCorrections(QStringLiteral("deploy to the sevrer, no wait, the server"),
                                             SpeechLanguage::english),
                  (QList<LearnedCorrection>{{QStringLiteral("sevrer"), QStringLiteral("server")}}));
    }

    adapter.learnCorrection(QStringLiteral("Sam"), QStringLiteral("Nora"));
    ASSERT_EQ(store.entries().size(), 1);
    EXPECT_EQ(store.entries().first().spoken, QStringLiteral("Sam"));
    EXPECT_EQ(store.entries().first().replacement, QStringLiteral("Nora"));
    EXPECT_EQ(store.entries().first().origin, DictionaryOrigin::automatic);
    EXPECT_FALSE(store.entries().first().isSnippet);

    // A word the user typed in themselves is not overridden by learning.
    store.upsert(QStringLiteral("Kim"), QStringLiteral("Kym"), DictionaryOrigin::manual);
    adapter.learnCorrection(QStringLiteral("Kim"), QStringLiteral("Tim"));
    for (const DictionaryEntry &entry : store.entries()) {
        if (entry.spoken == QLatin1String("Kim")) {
            EXPECT_EQ(entry.replacement, QStringLiteral("Kym"));
        }
    }
}
