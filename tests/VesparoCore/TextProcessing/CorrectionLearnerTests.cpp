/*
 * Checks how a pair of heard and corrected texts becomes dictionary lessons, and how those lessons
 * reach a store on disk. The first test treats the learner as a plain function from two strings to
 * a list. The second starts from an older JSON file, adds a manual entry, then applies corrections
 * one after another to the same store, so each step builds on the entries left by the one before.
 * It ends by opening the file again to compare what was kept.
 */
#include "IsolatedFolders.h"

#include "TextProcessing/CorrectionLearner.h"
#include "TextProcessing/PersonalDictionaryStore.h"

#include <QDir>
#include <QFile>

namespace {

using Lesson = CorrectionLearner::Lesson;

// One row of the table. The expected lessons are compared as a list, so their order counts, and an
// empty list means that nothing may be learned.
struct LessonCase {
    const char *name;
    QString heard;
    QString corrected;
    QList<Lesson> expected;
};

QStringList describe(const QList<DictionaryEntry> &entries)
{
    QStringList lines;
    for (const DictionaryEntry &e : entries)
        lines << QStringLiteral("%1=%2 %3%4")
                     .arg(e.spoken, e.replacement, dictionaryOriginRawValue(e.origin),
                          e.isSnippet ? QStringLiteral(" snippet") : QString());
    return lines;
}

} // namespace

TEST(CorrectionLearner, LessonsFromCorrections)
{
    // Being learned whole needs both texts to be short: three words against ten already go word by
    // word. In that mode unchanged words anchor the comparison, and a stretch gives a lesson only
    // if words stand on both sides, so dropping «well» teaches nothing while «five» against «5»
    // does.
    const LessonCase cases[] = {
        {"short texts are learned whole", "my name is jon", "my name is John", {{"my name is jon", "my name is John"}}},
        {"case and spacing only", "Good  morning", "good morning", {}},
        {"line breaks count as spacing", "Good\nmorning ", " good\tmorning", {}},
        {"empty heard", "", "hello", {}},
        {"empty corrected", "hello", "  \n", {}},
        {"long text: words differing in case are meeting points",
         "please send the report to jon smith by friday morning thanks",
         "please send the report to John Smith by Friday morning thanks", {{"jon", "John"}}},
        {"a pure deletion teaches nothing",
         "well the team will meet on monday to review the plan at five",
         "the team will meet on monday to review the plan at 5", {{"five", "5"}}},
        {"six differing words are too many in a long text",
         "start one two three four five six end here now",
         "start uno dos tres cuatro cinco seis end here now", {}},
        {"but up to eight words are learned whole",
         "one two three four five six", "uno dos tres cuatro cinco seis",
         {{"one two three four five six", "uno dos tres cuatro cinco seis"}}},
        {"the same substitution twice, in any case, is one lesson",
         "tell jon the plan and then ask Jon about the budget",
         "tell John the plan and then ask john about the budget", {{"jon", "John"}}},
        {"two stretches in order",
         "we shipped the bild on tuesday and the custmer was happy about it",
         "we shipped the build on tuesday and the customer was happy about it",
         {{"bild", "build"}, {"custmer", "customer"}}},
        {"a short text against a long one goes word by word",
         "call jon now", "please call Joan now and then write to the whole team",
         {{"jon", "Joan"}}},
    };
    for (const LessonCase &c : cases)
        EXPECT_EQ(CorrectionLearner::lessons(c.heard, c.corrected), c.expected) << c.name;
}

class CorrectionLearnerStoreTest : public IsolatedTest {
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(folders.path("dict"))); }
    QString legacy() const { return folders.path("dict/personal-dictionary.json"); }
};

TEST_F(CorrectionLearnerStoreTest, TeachesTheStoreWithoutOverridingTheUser)
{
    {
        // An automatic snippet can come from an older file; a lesson for its
        // spoken form turns it into a plain replacement.
        QFile file(legacy());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The fixed id lets the end of the test tell an entry updated in place from one deleted
        // and added again.
        file.write(R"([{"id":"00000000-0000-4000-8000-000000000001","spoken":"five","replacement":"V",)"
                   R"("origin":"auto","isSnippet":true}])");
    }
    PersonalDictionaryStore store(legacy());
    ASSERT_TRUE(store.lastError().isNull());
    // Written before any lesson, so the later lesson jon to John meets a manual entry and must
    // leave Jonathan in place.
    ASSERT_TRUE(store.upsert("jon", "Jonathan", DictionaryOrigin::manual));

    // The manual entry absorbs the lesson and it still counts.
    EXPECT_EQ(CorrectionLearner::apply("please send the report to jon smith by friday morning thanks",
                                       "please send the report to John Smith by Friday morning thanks", store),
              1);
    // A lesson repeated within one correction is written and counted once.
    EXPECT_EQ(CorrectionLearner::apply("tell bob the plan and then ask Bob about the budget",
                                       "tell Rob the plan and then ask rob about the budget", store),
              1);
    // Here the lesson meets the imported snippet: its replacement goes from V to 5 and the snippet
    // flag is dropped.
    EXPECT_EQ(CorrectionLearner::apply("well the team will meet on monday to review the plan at five",
                                       "the team will meet on monday to review the plan at 5", store),
              1);
    EXPECT_EQ(CorrectionLearner::apply("Good  morning", "good morning", store), 0);

    // Updated entries keep their position and new ones go to the end, so the imported «five» stays
    // first and «bob», learned last, closes the list.
    const QStringList expected{"five=5 auto", "jon=Jonathan manual", "bob=Rob auto"};
    EXPECT_EQ(describe(store.entries()), expected);
    EXPECT_EQ(store.entries().first().id, QUuid("00000000-0000-4000-8000-000000000001"));

    // What was learned is in the file, not only in memory.
    PersonalDictionaryStore reopened(legacy());
    // A reopened store may list the entries in another order, so both sides are sorted and just
    // the contents are compared.
    QStringList stored = describe(reopened.entries());
    stored.sort();
    QStringList sortedExpected = expected;
    sortedExpected.sort();
    EXPECT_EQ(stored, sortedExpected);
}
