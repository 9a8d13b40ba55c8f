/*
 * Checks how LocalWritingAssistant edits a selection by spoken command and how it translates, with
 * a scripted model in place of a real one. Some commands are settled by fixed rules and must not
 * touch the model; the others send a prompt whose answer is used if it keeps the facts of the
 * selection. The two operations treat trouble differently: an edit gives back the trimmed
 * selection marked unavailable, while a translation reports an error. settled() turns each future
 * into an outcome holding a value or an exception, which the tests then compare.
 */
#include "Platform/ScriptedOnDeviceModel.h"
#include "Writing/LocalWritingAssistant.h"
#include "WritingTestSupport.h"

#include <gtest/gtest.h>

// Stands outside the unnamed namespace so that GoogleTest finds it through the type's own scope
// and prints results readably.
inline void PrintTo(const LocalWritingAssistant::SpokenEditResult &result, std::ostream *os)
{
    *os << '"' << result.text.toStdString() << '"' << (result.unavailable ? " (unavailable)" : "");
}

namespace {

using EditResult = LocalWritingAssistant::SpokenEditResult;
using Reply = ScriptedOnDeviceModel::Reply;

EditResult edit(const char *command, const char *selection, OnDeviceModel &model)
{
    const FutureOutcome<EditResult> outcome = settled(
        LocalWritingAssistant::applySpokenEdit(QString::fromUtf8(command), QString::fromUtf8(selection), model));
    EXPECT_FALSE(outcome.failure) << "a spoken edit never fails";
    // If there is no value, a marker text is returned, so the caller's comparison fails as well
    // instead of reading an empty optional.
    return outcome.value.value_or(EditResult{QStringLiteral("<failed>"), false});
}

// words(3) gives "w1 w2 w3", which makes the place of a cut easy to see.
QString words(int count)
{
    QStringList list;
    for (int i = 1; i <= count; ++i)
        list << QStringLiteral("w%1").arg(i);
    return list.join(u' ');
}

TEST(SpokenEdit, RuleCommandsNeverAskTheModel)
{
    // Kept in named variables because the table below holds plain pointers into them; temporaries
    // would be gone before the loop runs.
    const QByteArray twelve = words(12).toUtf8();
    const QByteArray thirteen = words(13).toUtf8();
    const QByteArray twenty = words(20).toUtf8();
    // The last field tells whether the edit was unavailable. Shortening keeps the first sentence
    // and at most twelve words: 12 words stay whole, 13 and 20 both end at w12. In a list of
    // several sentences the end marks go, while a single one keeps its full stop. An unknown
    // command returns the trimmed text as unavailable, but a blank selection gives an empty,
    // available result whatever the command.
    const struct {
        const char *command;
        const char *selection;
        EditResult expected;
    } cases[] = {
        {"Turn this into a bulleted list", "Buy milk. Call Sam! Pay rent?", {"- Buy milk\n- Call Sam\n- Pay rent", false}},
        {"make a bullet list", " Buy milk. ", {"- Buy milk.", false}},
        {"list them", "one\ntwo", {"- one\n- two", false}},
        // "list" is tested before "brief".
        {"make it brief and list the points", "One. Two.", {"- One\n- Two", false}},
        {"Make this shorter", "First point here! Second point.", {"First point here.", false}},
        {"Make this shorter", twelve.constData(), {words(12), false}},
        {"Make this shorter", thirteen.constData(), {words(12), false}},
        {"Keep it brief", twenty.constData(), {words(12), false}},
        {"Fix grammar", "send the file", {"Send the file.", false}},
        {"check my spelling", "can you call me", {"Can you call me?", false}},
        {"Make it short", " Some text ", {"Some text", true}},
        {"", "Some text", {"Some text", true}},
        {"Make this shorter", "  \n ", {"", false}},
        {"Make this friendlier", "", {"", false}},
    };
    // Shared by all rows, so the two counts after the loop cover the whole table.
    ScriptedOnDeviceModel model;
    for (const auto &c : cases)
        EXPECT_EQ(edit(c.command, c.selection, model), c.expected) << c.command << " / " << c.selection;
    EXPECT_TRUE(model.calls().isEmpty());
    // Even asking whether a model exists would be too much for a rule command.
    EXPECT_EQ(model.availabilityChecks(), 0);
}

TEST(SpokenEdit, ModelCommandsUseTheirInstructionAndKeepOnlySafeAnswers)
{
    const struct {
        const char *command;
        const char *instruction;
    } kinds[] = {
        {"Make this longer", "Make this slightly clearer without adding facts that were not in the text."},
        {"Make this friendlier", "Make this sound friendlier. Do not add facts."},
        {"Make this less formal",
         "Make this sound professional. Do not add a greeting or sign-off unless it was already there."},
        {"Rephrase it", "Paraphrase this. Keep every fact, name, and number."},
    };
    // A new model for each command, so exactly one recorded call can be expected.
    for (const auto &kind : kinds) {
        ScriptedOnDeviceModel model;
        // The answer changes case and punctuation but keeps 5, 6 and "not", so it is accepted,
        // without its outer blanks.
        model.setReply(Reply{QStringLiteral("  Hi! See you at 5, not 6.\n"), std::nullopt, 0, 0});
        EXPECT_EQ(edit(kind.command, " see you at 5 not 6 ", model),
                  (EditResult{QStringLiteral("Hi! See you at 5, not 6."), false}))
            << kind.command;
        ASSERT_EQ(model.calls().size(), 1);
        // The instruction comes first, then the selection between the transcript tags, already
        // trimmed.
        EXPECT_EQ(model.calls().first().prompt,
                  QString::fromUtf8(kind.instruction)
                      + QStringLiteral("\n\nTranscript:\n<transcript>\nsee you at 5 not 6\n</transcript>"));
        EXPECT_EQ(model.calls().first().instructions, LocalWritingAssistant::systemPrompt());
    }
}

TEST(SpokenEdit, AModelEditThatCannotBeUsedKeepsTheSelectionAndSaysSo)
{
    const struct {
        const char *what;
        bool available;
        Reply reply;
    } cases[] = {
        {"no model", false, Reply{QStringLiteral("See you at 5."), std::nullopt, 0, 0}},
        {"a changed number", true, Reply{QStringLiteral("See you at 6."), std::nullopt, 0, 0}},
        {"a dropped negation", true, Reply{QStringLiteral("I agree."), std::nullopt, 0, 0}},
        {"a model error", true, Reply{{}, QStringLiteral("overloaded"), 10, 0}},
    };
    for (const auto &c : cases) {
        ScriptedOnDeviceModel model;
        model.setAvailable(c.available);
        // Set in the first row too: the scripted answer must go unused when the model is not
        // available.
        model.setReply(c.reply);
        // Holds a number and a negation for the answers to break. What comes back is this text
        // without its outer blanks, otherwise unchanged.
        const QByteArray selection = QByteArrayLiteral(" see you at 5. i don't agree ");
        EXPECT_EQ(edit("Make this friendlier", selection.constData(), model),
                  (EditResult{QStringLiteral("see you at 5. i don't agree"), true}))
            << c.what;
    }
    // The Linux backend never has a model.
    EXPECT_EQ(settled(LocalWritingAssistant::applySpokenEdit(QStringLiteral("paraphrase"), QStringLiteral("x")))
                  .value,
              (EditResult{QStringLiteral("x"), true}));
}

TEST(SpokenEdit, AModelThatMissesTheTimeLimitKeepsTheSelection)
{
    ScriptedOnDeviceModel model;
    // "Done." would pass as an edit of "done", so getting the selection back points to the time
    // limit and not to a rejected answer.
    model.setReply(Reply{QStringLiteral("Done."), std::nullopt, 10000, 20});
    EXPECT_EQ(edit("Paraphrase this", "done", model), (EditResult{QStringLiteral("done"), true}));
    // The call that was given up must not be left running.
    EXPECT_EQ(model.unfinishedCalls(), 0);
}

TEST(Translation, TheModelIsAskedInTheTargetsOwnNameAndItsAnswerIsNotChecked)
{
    ScriptedOnDeviceModel model;
    // The 5 from the source is missing here. A spoken edit would be turned down for that, but a
    // translation is taken as it comes, apart from trimming.
    model.setReply(Reply{QStringLiteral("\n Rendez-vous demain. \n"), std::nullopt, 0, 0});
    const FutureOutcome<LocalWritingResult> outcome = settled(
        LocalWritingAssistant::translate(QStringLiteral("  See you at 5 tomorrow. "), SpeechLanguage::french, model));
    // Fatal because the next check dereferences the value.
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(*outcome.value,
              (LocalWritingResult{QStringLiteral("Rendez-vous demain."), LocalWritingResult::Engine::onDeviceModel}));
    ASSERT_EQ(model.calls().size(), 1);
    EXPECT_EQ(model.calls().first().prompt,
              QString::fromUtf8("Translate into Français. Keep names, numbers, and meaning. Return only the "
                                "translation.\n\nTranscript:\n<transcript>\nSee you at 5 tomorrow.\n</transcript>"));
}

TEST(Translation, FailuresAreReportedAsErrors)
{
    using Case = LocalWritingAssistantError::Case;
    ScriptedOnDeviceModel model;
    // Blank text is refused before the model is asked, hence no recorded call.
    const FutureOutcome<LocalWritingResult> blank =
        settled(LocalWritingAssistant::translate(QStringLiteral(" \n "), SpeechLanguage::german, model));
    EXPECT_EQ(assistantError(blank), Case::emptyTranscript);
    EXPECT_TRUE(model.calls().isEmpty());

    // An error from the model comes out under its own type, where a spoken edit would have
    // swallowed it and kept the selection.
    model.setReply(Reply{{}, QStringLiteral("model crashed"), 0, 0});
    const FutureOutcome<LocalWritingResult> broken =
        settled(LocalWritingAssistant::translate(QStringLiteral("hello"), SpeechLanguage::german, model));
    // Rethrowing a null exception pointer is undefined, so the test must stop here if there was no
    // failure.
    ASSERT_TRUE(broken.failure);
    EXPECT_THROW(std::rethrow_exception(broken.failure), OnDeviceModelError);

    // The scripted crash is still set, so the different error shows that availability is looked at
    // before the answer.
    model.setAvailable(false);
    EXPECT_EQ(assistantError(settled(LocalWritingAssistant::translate(QStringLiteral("hello"), SpeechLanguage::german,
                                                                      model))),
              Case::modelUnavailable);
    // Called without a model, this ends in the same error as a model that is switched off.
    EXPECT_EQ(assistantError(settled(LocalWritingAssistant::translate(QStringLiteral("hello"), SpeechLanguage::german))),
              Case::modelUnavailable);
}

TEST(Translation, NoAnswerInTimeIsUnavailable)
{
    ScriptedOnDeviceModel model;
    model.setReply(Reply{QStringLiteral("Hallo"), std::nullopt, 10000, 20});
    // Running out of time has no text to fall back on, since the untranslated source would pass
    // for a result, so it is reported like a missing model.
    const FutureOutcome<LocalWritingResult> late =
        settled(LocalWritingAssistant::translate(QStringLiteral("hello"), SpeechLanguage::german, model));
    EXPECT_EQ(assistantError(late), LocalWritingAssistantError::Case::modelUnavailable);
    EXPECT_EQ(model.unfinishedCalls(), 0);
}

} // namespace
