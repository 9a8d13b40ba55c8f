/*
 * Tests the path of a text through LocalWritingAssistant::clean: it is trimmed, refused if blank,
 * and then goes to the model or to the offline formatter. Among the styles, plain alone asks the
 * model, whose answer is used if it holds the same links, addresses, numbers and negations as the
 * source. Otherwise the offline result is returned, and the engine field tells the two apart. The
 * model tests script availability and reply first, wait for the future, then inspect the result
 * and often the calls the model recorded.
 */
#include "Platform/ScriptedOnDeviceModel.h"
#include "Writing/LocalWritingAssistant.h"
#include "WritingTestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

using Engine = LocalWritingResult::Engine;
using Reply = ScriptedOnDeviceModel::Reply;

Reply answer(const char *text)
{
    return Reply{QString::fromUtf8(text), std::nullopt, 0, 0};
}

struct MeaningCase {
    const char *source;
    const char *candidate;
    bool kept;
};

TEST(MeaningCheck, LinksAddressesNumbersAndNegationsMustSurvive)
{
    // The check compares tokens as text and does not weigh meaning: "don't" with a straight and
    // with a curly apostrophe differ, and so do $20 and "twenty dollars". A needless refusal costs
    // just the model's wording, while a missed change would alter what the speaker said.
    const MeaningCase cases[] = {
        {"Pay 250 dollars by Friday", "Pay by Friday", false},
        {"Meet at 10:30", "Meet at 10.30", false},
        {"It costs $20", "It costs twenty dollars", false},
        {"I don't agree", "I don\u2019t agree", false},
        {"I don't agree", "I do not agree", false},
        {"It is not ready", "It is ready", false},
        {"It is ready", "It is not ready", false},
        {"See https://example.com/a", "See https://example.com/b", false},
        {"Write to sam@example.com", "Write to sam@example.org", false},
        // Letter case and order do not matter.
        {"this is not ready", "This is NOT ready.", true},
        {"Meet at 3 or 5", "Meet at 5 or 3", true},
        {"no way", "No way.", true},
        {"", "", true},
        // Canonically equivalent forms are the same token.
        {"See https://example.com/caf\u00e9", "See https://example.com/cafe\u0301", true},
    };
    for (const MeaningCase &c : cases) {
        EXPECT_EQ(LocalWritingAssistant::preservesCriticalDetails(QString::fromUtf8(c.source),
                                                                  QString::fromUtf8(c.candidate)),
                  c.kept)
            << c.source << " -> " << c.candidate;
    }
}

TEST(MeaningCheck, TokensAreLowerCasedSortedAndComparable)
{
    // Patterns are picked by position, 3 for negations and 2 for numbers, so reordering the list
    // breaks these checks.
    const QString negations = LocalWritingAssistant::protectedPatterns().at(3);
    // Whole words count: the "no" inside "now" is not taken.
    EXPECT_EQ(LocalWritingAssistant::protectedTokens(QStringLiteral("NOT now, never, No"), negations),
              QStringList({"never", "no", "not"}));
    // Sorting puts the digit 9 before the euro sign, although the amount comes first in the text.
    // The decimal comma and the space after the sign stay inside one token.
    EXPECT_EQ(LocalWritingAssistant::protectedTokens(QStringLiteral("Costs € 12,50 at 9:15"),
                                                     LocalWritingAssistant::protectedPatterns().at(2)),
              QStringList({"9:15", "€ 12,50"}));
    // Any other pattern is compiled for the call; a broken one finds nothing.
    EXPECT_EQ(LocalWritingAssistant::protectedTokens(QStringLiteral("Ab ab"), QStringLiteral("ab")),
              QStringList({"ab", "ab"}));
    EXPECT_TRUE(LocalWritingAssistant::protectedTokens(QStringLiteral("(x"), QStringLiteral("(")).isEmpty());
}

TEST(OnDeviceCleanup, PlainTextIsCleanedByTheModelWhenTheAnswerKeepsEveryDetail)
{
    ScriptedOnDeviceModel model;
    // The answer is padded to show that the result is trimmed. It holds the same tokens as the
    // source, 10:30, 11 and "not", so it passes the check.
    model.setReply(answer("\n  Call me at 10:30, not at 11.  \n"));
    const FutureOutcome<LocalWritingResult> outcome = settled(LocalWritingAssistant::clean(
        QStringLiteral("  call me at 10:30 not at 11 "), LocalWritingStyle::plain, std::nullopt, model));

    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(*outcome.value, (LocalWritingResult{QStringLiteral("Call me at 10:30, not at 11."), Engine::onDeviceModel}));
    EXPECT_EQ(outcome.value->label(), "Cleaned privately with the on-device model on this computer");
    ASSERT_EQ(model.calls().size(), 1);
    // Instructions and prompt are compared word for word, so a change of wording in the assistant
    // has to be repeated here.
    EXPECT_EQ(model.calls().first().instructions,
              "You clean dictated text for immediate use. Preserve the speaker's meaning exactly.\n"
              "Never invent facts, names, greetings, closings, commitments, dates, times, amounts, links, or action "
              "items.\n"
              "Preserve all names, numbers, dates, URLs, email addresses, technical terms, and negations.\n"
              "Remove filler words and false starts, fix grammar and punctuation, and improve spacing.\n"
              "Return only the cleaned text with no explanation or quotation marks.");
    EXPECT_EQ(model.calls().first().prompt,
              "Style: Plain\nDirection: Fix spacing, grammar, and punctuation while keeping the speaker's natural "
              "wording and structure.\n\nTranscript:\n<transcript>\ncall me at 10:30 not at 11\n</transcript>");
}

TEST(OnDeviceCleanup, EveryModelFailureEndsInTheOfflineFormatter)
{
    const QString source = QStringLiteral("pay 250 by friday");
    // The formatter leaves "friday" in lower case while the scripted answers write "Friday", so
    // the text also shows which path produced it.
    const LocalWritingResult offline{QStringLiteral("Pay 250 by friday."), Engine::deterministicFallback};
    // The rows reach the fallback by different routes: 250 missing from the answer, an error at
    // once, an error after 20 ms, and no call at all. The answer in the last row would pass the
    // detail check, so the offline text shows that it was not used.
    const struct {
        const char *what;
        bool available;
        Reply reply;
    } cases[] = {
        {"a dropped number", true, answer("Pay by Friday.")},
        {"a model error", true, Reply{{}, QStringLiteral("busy"), 0, 0}},
        {"a late model error", true, Reply{{}, QStringLiteral("busy"), 20, 0}},
        {"no model", false, answer("Pay 250 by Friday.")},
    };
    for (const auto &c : cases) {
        ScriptedOnDeviceModel model;
        model.setAvailable(c.available);
        model.setReply(c.reply);
        const FutureOutcome<LocalWritingResult> outcome =
            settled(LocalWritingAssistant::clean(source, LocalWritingStyle::plain, 5.0, model));
        ASSERT_TRUE(outcome.value) << c.what;
        EXPECT_EQ(*outcome.value, offline) << c.what;
        EXPECT_EQ(model.calls().size(), c.available ? 1 : 0) << c.what;
    }
    // The Linux backend has no model at all.
    const FutureOutcome<LocalWritingResult> linux =
        settled(LocalWritingAssistant::clean(source, LocalWritingStyle::plain, std::nullopt));
    ASSERT_TRUE(linux.value);
    EXPECT_EQ(*linux.value, offline);
    EXPECT_EQ(linux.value->label(), "Cleaned privately with Quilvo\u2019s offline formatter");
}

TEST(OnDeviceCleanup, APassedDeadlineFallsBackOnlyAfterTheModelCallHasEnded)
{
    ScriptedOnDeviceModel model;
    // The reply would take 5000 ms, and once cancelled the call needs another 150 ms to end.
    model.setReply(Reply{QStringLiteral("Pay 250 by Friday."), std::nullopt, 5000, 150});
    QElapsedTimer elapsed;
    elapsed.start();
    QFuture<LocalWritingResult> future =
        LocalWritingAssistant::clean(QStringLiteral("pay 250 by friday"), LocalWritingStyle::plain, 0.05, model);
    // Starts at -1 so that a callback that did not run cannot pass for zero unfinished calls.
    int unfinishedAtEnd = -1;
    // The count is read inside the callback, when the result arrives; read later, it could hide a
    // call that was still running at that moment.
    whenFinished(future, [&](const FutureOutcome<LocalWritingResult> &) { unfinishedAtEnd = model.unfinishedCalls(); });

    const FutureOutcome<LocalWritingResult> outcome = settled(future);
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(outcome.value->engine, Engine::deterministicFallback);
    EXPECT_EQ(unfinishedAtEnd, 0);
    // The limit of 0.05 s plus 150 ms makes 200 ms, less 10 ms for timer tolerance. The upper
    // bound shows that the 5000 ms reply was not waited for.
    EXPECT_GE(elapsed.elapsed(), 190);
    EXPECT_LT(elapsed.elapsed(), 4000);
}

TEST(OnDeviceCleanup, NoPositiveLimitMeansNoLimit)
{
    for (const std::optional<double> wait : {std::optional<double>(), std::optional<double>(0.0),
                                             std::optional<double>(-1.0)}) {
        ScriptedOnDeviceModel model;
        // The 60 ms delay matters: if zero or a negative number were a real limit, it would pass
        // before the answer came and the engine would be the fallback.
        model.setReply(Reply{QStringLiteral("Send it."), std::nullopt, 60, 0});
        const FutureOutcome<LocalWritingResult> outcome =
            settled(LocalWritingAssistant::clean(QStringLiteral("send it"), LocalWritingStyle::plain, wait, model));
        ASSERT_TRUE(outcome.value);
        EXPECT_EQ(outcome.value->engine, Engine::onDeviceModel);
    }
}

TEST(OnDeviceCleanup, AnEmptyAnswerForATextWithoutDetailsIsKept)
{
    ScriptedOnDeviceModel model;
    // The source has no protected tokens, so both token lists are empty and equal. The blank
    // answer therefore passes and is trimmed to an empty text instead of causing a fallback.
    model.setReply(answer("  "));
    const FutureOutcome<LocalWritingResult> outcome =
        settled(LocalWritingAssistant::clean(QStringLiteral("um so yeah"), LocalWritingStyle::plain, 2.0, model));
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(*outcome.value, (LocalWritingResult{QString(), Engine::onDeviceModel}));
}

TEST(OnDeviceCleanup, OtherStylesNeverAskTheModel)
{
    ScriptedOnDeviceModel model;
    model.setReply(answer("from the model"));
    for (const LocalWritingStyle &style : LocalWritingStyle::allCases()) {
        if (style == LocalWritingStyle::plain)
            continue;
        const FutureOutcome<LocalWritingResult> outcome =
            settled(LocalWritingAssistant::clean(QStringLiteral(" thanks "), style, std::nullopt, model));
        ASSERT_TRUE(outcome.value);
        // The input has outer spaces but the expected text is built from the bare word, so
        // trimming is checked for these styles too.
        EXPECT_EQ(*outcome.value, (LocalWritingResult{LocalWritingAssistant::deterministicClean("thanks", style),
                                                      Engine::deterministicFallback}));
    }
    EXPECT_TRUE(model.calls().isEmpty());
    // The style is decided first, so the model is not even asked whether it is available.
    EXPECT_EQ(model.availabilityChecks(), 0);
}

TEST(OnDeviceCleanup, BlankTextIsAnErrorAndAvailabilityIsAskedOnEveryCall)
{
    ScriptedOnDeviceModel model;
    const FutureOutcome<LocalWritingResult> blank =
        settled(LocalWritingAssistant::clean(QStringLiteral(" \n "), LocalWritingStyle::plain, std::nullopt, model));
    EXPECT_EQ(assistantError(blank), LocalWritingAssistantError::Case::emptyTranscript);
    // Blank text is refused before availability is looked up.
    EXPECT_EQ(model.availabilityChecks(), 0);

    model.setReply(answer("Yes."));
    settled(LocalWritingAssistant::clean(QStringLiteral("yes"), LocalWritingStyle::plain, std::nullopt, model));
    model.setAvailable(false);
    settled(LocalWritingAssistant::clean(QStringLiteral("yes"), LocalWritingStyle::plain, std::nullopt, model));
    // Two checks but one call: the last clean sees that the model has gone, so the earlier answer
    // was not remembered.
    EXPECT_EQ(model.availabilityChecks(), 2);
    EXPECT_EQ(model.calls().size(), 1);
}

TEST(OnDeviceCleanup, ErrorsCarryTheirMessages)
{
    using Case = LocalWritingAssistantError::Case;
    EXPECT_EQ(LocalWritingAssistantError(Case::emptyTranscript).errorDescription(), "There is no transcript to clean.");
    EXPECT_EQ(LocalWritingAssistantError(Case::meaningCheckFailed).errorDescription(),
              "Quilvo kept the original because the rewrite may have changed an important detail.");
    EXPECT_EQ(LocalWritingAssistantError(Case::modelUnavailable).errorDescription(),
              "On-device rewriting is unavailable on this computer.");
}

} // namespace
