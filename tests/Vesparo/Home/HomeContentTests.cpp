/*
 * Checks the static make functions that turn plain input values into the contents of the model
 * download card and of the setup steps. No widget, installer or permission is involved: each test
 * fills an input, calls make and compares the texts, symbols, flags and actions that come back.
 * The tests share no state, so their order does not matter.
 */
#include "Home/ModelDownloadCardContent.h"
#include "Home/SetupStepsContent.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using Phase = ModelInstaller::Phase;

TEST(ModelDownloadCardTest, EachPhaseHasItsTitleIconBarAndRetry)
{
    struct Case {
        Phase phase;
        double progress;
        const char *title;
        const char *symbol;
        bool warning;
        // An empty optional means that the card has no bar or no percentage at all, which is
        // different from a bar at 0.0 or the text "0%".
        std::optional<double> bar;
        std::optional<QString> percent;
        bool retry;
    };
    // Progress counts only while downloading: idle with 0.3 still gives a bar at 0.0 and no
    // percentage, and failed with 0.5 gives neither. Within a download, 0.425 reads 43%, 0.004
    // reads 0%, and a progress that is not a number falls back to an empty bar and 0%.
    const Case cases[] = {
        {Phase::idle, 0.3, "Speech model", "arrow.down.circle.fill", false, 0.0, std::nullopt, false},
        {Phase::downloading, 0.425, "Downloading speech model", "arrow.down.circle.fill", false, 0.425,
         QStringLiteral("43%"), false},
        {Phase::downloading, 0.004, "Downloading speech model", "arrow.down.circle.fill", false, 0.004,
         QStringLiteral("0%"), false},
        {Phase::downloading, 1.0, "Downloading speech model", "arrow.down.circle.fill", false, 1.0,
         QStringLiteral("100%"), false},
        {Phase::downloading, std::numeric_limits<double>::quiet_NaN(), "Downloading speech model",
         "arrow.down.circle.fill", false, 0.0, QStringLiteral("0%"), false},
        {Phase::ready, 1.0, "Speech model downloaded", "checkmark.circle.fill", false, std::nullopt, std::nullopt,
         false},
        {Phase::failed, 0.5, "Speech model download failed", "arrow.down.circle.fill", true, std::nullopt,
         std::nullopt, true},
    };
    for (const Case &c : cases) {
        // The braces fill the input by position: phase, progress, status text, error text,
        // interface language.
        const auto content = ModelDownloadCardContent::make(
            {c.phase, c.progress, QStringLiteral("status"), std::nullopt, AppInterfaceLanguage::english});
        SCOPED_TRACE(c.title);
        EXPECT_EQ(content.title, QLatin1String(c.title));
        EXPECT_EQ(content.symbol, QLatin1String(c.symbol));
        EXPECT_EQ(content.warning, c.warning);
        // Compared exactly, so the bar must receive the progress unrounded: 0.425 stays 0.425
        // although the text beside it says 43%.
        EXPECT_EQ(content.progressValue, c.bar);
        EXPECT_EQ(content.percentText, c.percent);
        EXPECT_EQ(content.offersRetry, c.retry);
        EXPECT_FALSE(content.errorText.has_value()) << "no error text was published";
    }
}

TEST(ModelDownloadCardTest, PercentagesRoundHalvesAwayFromZero)
{
    // 0.425 is 42.5 percent and must give 43, where rounding halves to even would give 42;
    // likewise 0.005 gives 1 and not 0. Just below the half, 0.0049 stays 0. Infinity gives 0 and
    // not 100, and has to be caught before the conversion to int, which is undefined for it.
    const std::pair<double, int> cases[] = {{0.425, 43}, {0.005, 1}, {0.0049, 0}, {0.995, 100}, {0.5, 50},
                                            {std::numeric_limits<double>::infinity(), 0}};
    for (const auto &[progress, percent] : cases)
        EXPECT_EQ(ModelDownloadCardContent::percentage(progress), percent) << progress;
}

TEST(ModelDownloadCardTest, StatusLineAndErrorComeFromTheInstaller)
{
    // Idle without a status text gets a fixed line, which tells the user that dictation works
    // without this download.
    const auto idle = ModelDownloadCardContent::make({Phase::idle, 0, QString(), std::nullopt, AppInterfaceLanguage::english});
    EXPECT_EQ(idle.statusLine, QStringLiteral("Optional higher-accuracy model — Ready works with the bundled starter."));

    // The installer's status and its error are kept apart: the first becomes the status line, the
    // second the error text.
    const auto failed = ModelDownloadCardContent::make({Phase::failed, 0, QStringLiteral("Could not download the speech model"),
                                                        QStringLiteral("Host not found"), AppInterfaceLanguage::english});
    EXPECT_EQ(failed.statusLine, QStringLiteral("Could not download the speech model"));
    EXPECT_EQ(failed.errorText, QStringLiteral("Host not found"));
}

// A file in place that does not load is never "downloaded" and "ready";
// a download under way still shows its progress.
TEST(ModelDownloadCardTest, AModelThatCannotBeUsedIsNotShownAsReady)
{
    const QString reason = QStringLiteral("The speech model ggml-base.en.bin could not be loaded; it may be damaged.");
    // The status says ready and the progress is full, so a card that went by the installer alone
    // would report success. The reason has to win in each of these phases, and its text replaces
    // the status line.
    for (const Phase phase : {Phase::idle, Phase::ready, Phase::failed}) {
        const auto content = ModelDownloadCardContent::make(
            {phase, 1.0, QStringLiteral("Speech model ready"), QStringLiteral("Host not found"),
             AppInterfaceLanguage::english},
            reason);
        EXPECT_EQ(content.title, QStringLiteral("Speech model not usable"));
        EXPECT_EQ(content.statusLine, reason);
        EXPECT_TRUE(content.warning);
        EXPECT_FALSE(content.offersRetry) << "the setup step offers Download again";
    }
    // The same reason is passed during a download, yet the title stays that of the download.
    EXPECT_EQ(ModelDownloadCardContent::make(
                  {Phase::downloading, 0.5, QStringLiteral("Downloading"), std::nullopt, AppInterfaceLanguage::english},
                  reason)
                  .title,
              QStringLiteral("Downloading speech model"));
}

namespace {

// Takes the four grants in the order in which the steps are listed. Inputs not named here keep
// their defaults, which give the list of four steps without the desktop portals.
SetupStepsContent steps(bool microphone, bool accessibility, bool inputMonitoring, bool model,
                        Phase phase = Phase::idle, const QString &status = {})
{
    SetupStepsContent::Input input;
    input.microphoneGranted = microphone;
    input.accessibilityGranted = accessibility;
    input.inputMonitoringGranted = inputMonitoring;
    input.modelReady = model;
    input.installerPhase = phase;
    input.installerStatusText = status;
    input.language = AppInterfaceLanguage::english;
    return SetupStepsContent::make(input);
}

} // namespace

TEST(SetupStepsTest, GrantedStepsAreDoneWithoutAButtonAndMissingOnesOfferTheirAction)
{
    const SetupStepsContent content = steps(true, false, false, false);
    // The checks below index the list up to its fourth step, so a shorter one must end the test
    // here.
    ASSERT_EQ(content.steps.size(), 4);
    const auto &microphone = content.steps[0];
    EXPECT_TRUE(microphone.done);
    EXPECT_EQ(microphone.detail, QStringLiteral("Done"));
    EXPECT_FALSE(microphone.actionTitle.has_value());
    EXPECT_EQ(content.steps[1].title, QStringLiteral("Accessibility"));
    EXPECT_EQ(content.steps[1].actionTitle, QStringLiteral("Open Settings"));
    EXPECT_EQ(content.steps[1].action, SetupStepsContent::Action::openAccessibility);
    // Step numbers start at 1, so the step at index 2 shows 3.
    EXPECT_EQ(content.steps[2].number, 3);
    EXPECT_EQ(content.steps[2].detail, QStringLiteral("Required to detect the Alt shortcut in other apps"));
    EXPECT_EQ(content.steps[2].action, SetupStepsContent::Action::requestInputMonitoring);
    // Accessibility and input monitoring are both missing here, and the hint appears; further down
    // a missing microphone alone brings none.
    EXPECT_TRUE(content.reinstallHint.has_value());
    EXPECT_FALSE(content.testDictationEnabled);

    const SetupStepsContent onlyMicrophoneMissing = steps(false, true, true, true);
    EXPECT_EQ(onlyMicrophoneMissing.steps[0].actionTitle, QStringLiteral("Allow"));
    EXPECT_FALSE(onlyMicrophoneMissing.reinstallHint.has_value());
    EXPECT_EQ(onlyMicrophoneMissing.steps[3].detail, QStringLiteral("Done")) << "a usable model is done";
}

TEST(SetupStepsTest, WithTheDesktopPortalsThePasteKeysGetAStepBeforeTheModel)
{
    // Filled by hand because steps() has no parameter for the desktop portals. Input monitoring
    // and keyboard control are left ungranted at first; the same input is then granted more, one
    // field at a time.
    SetupStepsContent::Input input;
    input.microphoneGranted = true;
    input.accessibilityGranted = true;
    input.modelReady = true;
    input.desktopPortals = true;
    input.language = AppInterfaceLanguage::english;

    const SetupStepsContent asking = SetupStepsContent::make(input);
    ASSERT_EQ(asking.steps.size(), 5);
    EXPECT_EQ(asking.steps[2].detail, QStringLiteral("Allow Quilvo's shortcuts when your desktop asks"));
    // The step for the paste keys takes number 4 and moves the speech model from 4 to 5.
    EXPECT_EQ(asking.steps[3].number, 4);
    EXPECT_EQ(asking.steps[3].action, SetupStepsContent::Action::requestKeyboardControl);
    EXPECT_EQ(asking.steps[4].number, 5);
    EXPECT_EQ(asking.steps[4].title, QStringLiteral("Speech model"));
    ASSERT_TRUE(asking.reinstallHint.has_value());
    EXPECT_TRUE(asking.reinstallHint->contains(QStringLiteral("when your desktop asks")));

    // Pasting is not needed to try dictation: the text can stay on the clipboard.
    input.inputMonitoringGranted = true;
    const SetupStepsContent shortcutGranted = SetupStepsContent::make(input);
    // The step stays open while the trial is already enabled, so a test dictation must not wait
    // for every step to be done.
    EXPECT_FALSE(shortcutGranted.steps[3].done);
    EXPECT_TRUE(shortcutGranted.testDictationEnabled);
    EXPECT_FALSE(shortcutGranted.reinstallHint.has_value());

    input.keyboardControlGranted = true;
    EXPECT_TRUE(SetupStepsContent::make(input).steps[3].done);

    // Bound, but the desktop took no key for a lone Right Alt.
    input.desktopShortcutNeedsKey = true;
    const SetupStepsContent withoutKey = SetupStepsContent::make(input);
    EXPECT_TRUE(withoutKey.steps[2].done);
    EXPECT_TRUE(withoutKey.steps[2].detail.contains(QStringLiteral("give it one in its keyboard settings")));
}

TEST(SetupStepsTest, TheModelStepFollowsTheInstaller)
{
    struct Case {
        const char *name;
        Phase phase;
        const char *detail;
        bool retry;
        bool starterNote;
    };
    // Every row gets the same status text, but only the downloading row may show it. In the last
    // row the installer is ready while the model is not, so the phase alone must not complete the
    // step: it reads as in the idle row.
    const Case cases[] = {
        {"downloading", Phase::downloading, "Downloading ggml-small — 40%", false, false},
        {"failed", Phase::failed, "Speech model download failed", true, false},
        {"idle", Phase::idle, "Downloading the speech model", false, true},
        {"ready", Phase::ready, "Downloading the speech model", false, true},
    };
    for (const Case &c : cases) {
        const SetupStepsContent content = steps(true, true, true, false, c.phase,
                                                QStringLiteral("Downloading ggml-small — 40%"));
        const auto &model = content.steps[3];
        EXPECT_EQ(model.title, QStringLiteral("Speech model")) << c.name;
        EXPECT_EQ(model.detail, QString::fromUtf8(c.detail)) << c.name;
        EXPECT_EQ(model.actionTitle.has_value(), c.retry) << c.name;
        // Compared as a yes or no, so rows without a retry accept an empty action as well as a
        // different one.
        EXPECT_EQ(model.action == SetupStepsContent::Action::retryModelDownload, c.retry) << c.name;
        EXPECT_EQ(content.starterNote.has_value(), c.starterNote) << c.name;
        EXPECT_FALSE(content.testDictationEnabled) << c.name;
    }
}

TEST(SetupStepsTest, AModelFileInPlaceThatCannotServeOffersOnlyTheFixThatHelps)
{
    // An arbitrary text, to prove that the step shows the problem word for word.
    const QString problem = QStringLiteral("what is wrong");
    struct Case {
        const char *name;
        bool damaged;
        bool unreadable;
        std::optional<QString> actionTitle;
        std::optional<SetupStepsContent::Action> action;
    };
    // With a problem but neither flag set, the step offers a plain Download through the retry
    // action. Damage changes both the button's text and its action. An unreadable file leaves both
    // empty, so the step explains the problem without a button.
    const Case cases[] = {
        {"damaged", true, false, QStringLiteral("Download again"), SetupStepsContent::Action::redownloadModel},
        {"missing voice detector", false, false, QStringLiteral("Download"),
         SetupStepsContent::Action::retryModelDownload},
        // A download would not make it readable.
        {"unreadable", false, true, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SetupStepsContent::Input input;
        // The other three steps are granted, so only the model is outstanding.
        input.microphoneGranted = input.accessibilityGranted = input.inputMonitoringGranted = true;
        input.modelProblem = problem;
        input.modelDamaged = c.damaged;
        input.modelUnreadable = c.unreadable;
        input.language = AppInterfaceLanguage::english;
        const SetupStepsContent content = SetupStepsContent::make(input);
        const auto &model = content.steps[3];
        EXPECT_EQ(model.detail, problem) << c.name;
        EXPECT_EQ(model.actionTitle, c.actionTitle) << c.name;
        EXPECT_EQ(model.action, c.action) << c.name;
    }
}
