// What one take's spoken self-corrections teach the dictionary, and that no
// later take changes because of them.

#include "TakeTextRig.h"

#include "Platform/SpellChecker.h"
#include "SessionBus.h"

namespace {

// Flattens each entry into one "spoken -> replacement" string, so a failed comparison prints what
// was learned.
QStringList spokenForms(const PersonalDictionaryStore &store)
{
    QStringList forms;
    for (const DictionaryEntry &entry : store.entries())
        forms << entry.spoken + QStringLiteral(" -> ") + entry.replacement;
    return forms;
}

TEST(SelfCorrectionLearningTest, LaterTakesArriveAsSaidAfterCorrectedOnes)
{
    struct Step {
        const char *said;
        const char *arrives;
    };
    // Corrected takes, each followed by ordinary ones that hold the words
    // the correction took back.
    const Step steps[] = {
        {"The meeting is at 3 no wait 4.", "The meeting is at 4."},
        {"I have 3 kids.", "I have 3 kids."},
        {"Call Sam no sorry Nora.", "Call Nora."},
        {"Sam will join us later.", "Sam will join us later."},
        {"We are sorry you were affected by the outage.", "We are sorry you were affected by the outage."},
        {"Tell them we are on our way.", "Tell them we are on our way."},
        {"Meet me on Monday, sorry, on Tuesday.", "Meet me on Tuesday."},
        {"Monday works for me.", "Monday works for me."},
        {"Pick the red one, no wait, the blue one.", "Pick the blue one."},
        {"The red one is mine.", "The red one is mine."},
        {"Send it to Anna, I meant Emma.", "Send it to Emma."},
        {"Anna said hello.", "Anna said hello."},
    };
    TakeTextRig rig;
    for (const Step &step : steps)
        EXPECT_EQ(rig.take(QString::fromUtf8(step.said)), QString::fromUtf8(step.arrives));
    // Also catches an entry that none of the ordinary sentences happened to trigger.
    EXPECT_EQ(spokenForms(rig.dictionary()), QStringList());
}

TEST(SelfCorrectionLearningTest, OnlyARecognitionSlipSaidAgainIsRemembered)
{
    // Telling the slip "sevrer" from a real word needs the spelling dictionary, so the test cannot
    // judge anything without it.
    if (!TranscriptFormatter::defaultSpellChecker()->hasDictionary())
        QUILVO_SKIP_OR_FAIL_WITHOUT(QStringLiteral("the English spell-checking dictionary (hunspell-en-us) is needed"));
    const QString said = QStringLiteral("Deploy it to the sevrer, no wait, the server.");
    for (const bool learning : {true, false}) {
        // A fresh rig for each setting keeps what the learning run stored out of the other run.
        TakeTextRig rig;
        rig.settings().setVoiceBrainLearning(learning);
        // The correction is applied to the text either way; the setting decides only whether the
        // pair is remembered.
        EXPECT_EQ(rig.take(said), QStringLiteral("Deploy it to the server.")) << learning;
        const QList<DictionaryEntry> entries = rig.dictionary().entries();
        if (!learning) {
            EXPECT_TRUE(entries.isEmpty());
            continue;
        }
        ASSERT_EQ(spokenForms(rig.dictionary()), QStringList{QStringLiteral("sevrer -> server")});
        // Learned entries are marked automatic.
        EXPECT_EQ(entries.first().origin, DictionaryOrigin::automatic);
    }
}

} // namespace
