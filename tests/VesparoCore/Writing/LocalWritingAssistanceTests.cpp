/*
 * Exercises LocalWritingAssistance, the object through which the coordinator gets text cleaned,
 * edited and translated. Cleaning and token extraction answer directly, while edits and
 * translations return futures that are settled into a value or an error. One test feeds it replies
 * from a scripted model, the other builds it without a model.
 */
#include "Coordinator/LocalWritingAssistance.h"
#include "Coordinator/TakeResolver.h"
#include "Platform/ScriptedOnDeviceModel.h"
#include "Writing/LocalWritingAssistant.h"
#include "WritingTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Reply = ScriptedOnDeviceModel::Reply;

// What the dictation coordinator gets through its seam.
TEST(LocalWritingAssistance, TheCoordinatorSeamIsServedByTheAssistant)
{
    ScriptedOnDeviceModel model;
    LocalWritingAssistance assistance(model);
    EXPECT_EQ(assistance.deterministicClean(QStringLiteral("thanks"), LocalWritingStyle::email), "Thanks.");

    // The coordinator checks a restyled take with the assistant's patterns,
    // and a formatter that capitalised a "no" still passes.
    EXPECT_EQ(TakeResolver::protectedPatterns(), LocalWritingAssistant::protectedPatterns());
    // "no" and "No" must give equal token lists, and the added full stop must not become part of
    // 10:30.
    for (const QString &pattern : TakeResolver::protectedPatterns()) {
        EXPECT_EQ(assistance.protectedTokens(QStringLiteral("no, at 10:30"), pattern),
                  assistance.protectedTokens(QStringLiteral("No, at 10:30."), pattern));
    }

    // The reply must be in place before the call that is to receive it.
    model.setReply(Reply{QStringLiteral("Kindly see you at 5."), std::nullopt, 0, 0});
    const FutureOutcome<SpokenEditOutcome> edited =
        settled(assistance.applySpokenEdit(QStringLiteral("friendlier"), QStringLiteral("see you at 5")));
    ASSERT_TRUE(edited.value);
    EXPECT_EQ(edited.value->text, "Kindly see you at 5.");
    EXPECT_FALSE(edited.value->unavailable);

    model.setReply(Reply{QStringLiteral("Bonjour"), std::nullopt, 0, 0});
    const FutureOutcome<QString> translated =
        settled(assistance.translate(QStringLiteral("hello"), SpeechLanguage::french));
    EXPECT_EQ(translated.value, "Bonjour");
}

TEST(LocalWritingAssistance, WithoutAModelEditsAreUnavailableAndTranslationsFail)
{
    LocalWritingAssistance assistance;
    const FutureOutcome<SpokenEditOutcome> edited =
        settled(assistance.applySpokenEdit(QStringLiteral("make it friendlier"), QStringLiteral(" hi ")));
    ASSERT_TRUE(edited.value);
    // The edit does not fail here: it hands back the original text, trimmed, with the unavailable
    // flag set, so a caller has to look at the flag. A translation has no such fallback and ends
    // in an error.
    EXPECT_EQ(edited.value->text, "hi");
    EXPECT_TRUE(edited.value->unavailable);

    const FutureOutcome<QString> translated =
        settled(assistance.translate(QStringLiteral("hello"), SpeechLanguage::spanish));
    EXPECT_EQ(assistantError(translated), LocalWritingAssistantError::Case::modelUnavailable);
}

} // namespace
