/*
 * Checks that the vocabulary bridge gives other threads the current terms of a dictionary store.
 * One test compares the bridge with the store after an addition and a removal, reading on a second
 * thread each time. The other reads in a loop while the main thread adds terms, and looks for
 * lists that are not whole.
 */
#include "Recognition/RecognitionVocabularyBridge.h"
#include "TextProcessing/PersonalDictionaryStore.h"

#include "IsolatedFolders.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class RecognitionVocabularyBridgeTest : public IsolatedTest {
protected:
    // The store's file lives in this folder, so it is made before a test body runs; a failure here
    // skips the body.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(folders.path(QStringLiteral("dict")))); }
    QString legacy() const { return folders.path(QStringLiteral("dict/personal-dictionary.json")); }
};

QStringList readOnAnotherThread(const RecognitionVocabularySource &source)
{
    QStringList result;
    std::thread reader([&] { result = source.recognitionVocabulary(); });
    reader.join();
    return result;
}

} // namespace

TEST_F(RecognitionVocabularyBridgeTest, FollowsTheStoreForTheTranscriptionThread)
{
    PersonalDictionaryStore store(legacy());
    ASSERT_TRUE(store.upsert(QStringLiteral("orvane"), QStringLiteral("Orvane"), DictionaryOrigin::manual));
    RecognitionVocabularyBridge bridge(store);
    // What the store held before the bridge existed is served at once.
    EXPECT_EQ(readOnAnotherThread(bridge), QStringList{QStringLiteral("Orvane")});

    ASSERT_TRUE(store.upsert(QStringLiteral("kubernetes"), QStringLiteral("Kubernetes"), DictionaryOrigin::manual));
    // Comparing with the store alone would also pass if neither had changed, so the size is
    // checked as well.
    EXPECT_EQ(readOnAnotherThread(bridge), store.recognitionVocabulary());
    ASSERT_EQ(store.recognitionVocabulary().size(), 2);

    ASSERT_TRUE(store.remove(store.entries().first().id));
    EXPECT_EQ(readOnAnotherThread(bridge), store.recognitionVocabulary());
    ASSERT_EQ(store.recognitionVocabulary().size(), 1);
}

TEST_F(RecognitionVocabularyBridgeTest, ReadsWhileTheMainThreadWritesSeeWholeLists)
{
    PersonalDictionaryStore store(legacy());
    RecognitionVocabularyBridge bridge(store);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            const QStringList terms = bridge.recognitionVocabulary();
            // Entries are only added here, each term naming its position.
            for (qsizetype i = 0; i < terms.size(); ++i) {
                // The reader may get an older list, but a list of n terms must be exactly Term0 to
                // Term(n-1) in order. A gap or a misplaced term counts as torn.
                if (terms.at(i) != QStringLiteral("Term%1").arg(i))
                    ++torn;
            }
        }
    });
    for (int i = 0; i < 30; ++i)
        store.upsert(QStringLiteral("term %1").arg(i), QStringLiteral("Term%1").arg(i), DictionaryOrigin::manual);
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    // Shows that the last addition reached the bridge, and that none of the unchecked `upsert`
    // calls was lost.
    EXPECT_EQ(bridge.recognitionVocabulary().size(), 30);
}
