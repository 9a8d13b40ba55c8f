#include "Overlays/QuilvoListeningWaveform.h"
#include "Overlays/RecordingHUDState.h"
#include "Overlays/RecordingHUDTexts.h"
#include "Platform/InMemoryPreferencesStore.h"
#include "Settings/AppSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Kind = RecordingHUDState::Kind;

RecordingHUDTextContext context(DictationTakeMode mode = DictationTakeMode::dictate, const QString &target = {})
{
    RecordingHUDTextContext c;
    c.sessionMode = mode;
    c.targetApp = target;
    c.shortcutTitle = QStringLiteral("Right Alt");
    c.selectedLanguage = SpeechLanguage::english;
    return c;
}

} // namespace

TEST(RecordingHUDText, DurationReadsMinutesAndSecondsWithoutHours)
{
    struct Case {
        double seconds;
        const char *text;
    };
    const Case cases[] = {
        {0, "00:00"},
        {9.99, "00:09"},
        {75, "01:15"},
        {3600, "60:00"},
        {6000.5, "100:00"},
        {-4, "00:00"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RecordingHUDState::durationText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
    EXPECT_FALSE(RecordingHUDState::durationText(1e300).isEmpty());
}

TEST(RecordingHUDText, DetailLeadAndSummaryByState)
{
    RecordingHUDTextContext automaticSpoken = context();
    automaticSpoken.selectedLanguage = SpeechLanguage::automatic;
    automaticSpoken.automaticOutputLanguage = AutomaticOutputLanguage::spoken;
    RecordingHUDTextContext automaticGerman = automaticSpoken;
    automaticGerman.automaticOutputLanguage = AutomaticOutputLanguage::german;
    RecordingHUDTextContext translateFrench = context(DictationTakeMode::translate);
    translateFrench.translatorOutputLanguage = SpeechLanguage::french;
    translateFrench.selectedLanguage = SpeechLanguage::spanish; // the spoken setting does not matter

    const QString result = QStringLiteral("Inserted into Mail.");
    const QString summary = QStringLiteral("How you said it: calm, 140 words a minute.");

    struct Case {
        const char *name;
        RecordingHUDState state;
        RecordingHUDTextContext context;
        QString detail;
        QString lead;
        std::optional<QString> delivery;
    };
    const Case cases[] = {
        {"listening without a target app has no empty segment",
         RecordingHUDState::listening(0.3, 75, DictationTakeMode::dictate, {}), context(),
         QStringLiteral("Dictate · 01:15 · Esc to cancel · Right Alt to stop"), {}, std::nullopt},
        {"listening names the mode and the target app",
         RecordingHUDState::listening(0.3, 3600, DictationTakeMode::edit, {}), context(DictationTakeMode::edit, QStringLiteral("Mail")),
         QStringLiteral("Edit · Mail · 60:00 · Esc to cancel · Right Alt to stop"), {}, std::nullopt},
        {"listening for a translation",
         RecordingHUDState::listening(0, 2, DictationTakeMode::translate, {}), context(DictationTakeMode::translate),
         QStringLiteral("Translator · 00:02 · Esc to cancel · Right Alt to stop"), {}, std::nullopt},
        {"transcribing a translate take writes the translator's language", RecordingHUDState::transcribing(),
         translateFrench, QStringLiteral("Esc to cancel · Detecting spoken language · Writing Français"), {},
         std::nullopt},
        {"transcribing automatic speech kept in the spoken language", RecordingHUDState::transcribing(),
         automaticSpoken, QStringLiteral("Esc to cancel · Detecting spoken language · Writing the spoken language"),
         {}, std::nullopt},
        {"transcribing automatic speech written in one language", RecordingHUDState::transcribing(), automaticGerman,
         QStringLiteral("Esc to cancel · Detecting spoken language · Writing Deutsch"), {}, std::nullopt},
        {"transcribing a fixed language names this computer", RecordingHUDState::transcribing(),
         context(DictationTakeMode::edit), QStringLiteral("Esc to cancel · Processing privately on this computer"),
         {}, std::nullopt},
        {"a result followed by its delivery summary", RecordingHUDState::complete(result + QLatin1Char(' ') + summary),
         context(), result + QLatin1Char(' ') + summary, result, summary},
        {"a result that is only a summary leads with Ready",
         RecordingHUDState::complete(QStringLiteral("  \n") + summary + QStringLiteral("\n")), context(),
         QStringLiteral("  \n") + summary + QStringLiteral("\n"), QStringLiteral("Ready"), summary},
        {"a result without the marker", RecordingHUDState::complete(result), context(), result, result, std::nullopt},
        {"a failure shows its message and never a summary", RecordingHUDState::failed(summary), context(), summary,
         summary, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RecordingHUDText::hudDetail(c.state, c.context), c.detail);
        EXPECT_EQ(RecordingHUDText::hudLead(c.state, c.context), c.lead.isEmpty() ? c.detail : c.lead);
        EXPECT_EQ(RecordingHUDText::deliveryLine(c.state), c.delivery);
        EXPECT_EQ(RecordingHUDText::accessibilitySummary(c.state, c.context),
                  RecordingHUDText::title(c.state) + QStringLiteral(". ") + c.detail);
    }
}

TEST(RecordingHUDText, ContextReadsTheSettings)
{
    InMemoryPreferencesStore store;
    AppSettings settings(store);
    settings.setShortcutConfig(ShortcutConfiguration::rightOption());
    settings.setTranslatorOutputLanguage(SpeechLanguage::french);
    const RecordingHUDTextContext c =
        RecordingHUDTextContext::from(settings, DictationTakeMode::translate, QStringLiteral("Editor"));
    EXPECT_EQ(c.shortcutTitle, QStringLiteral("Right Alt"));
    EXPECT_EQ(c.translatorOutputLanguage, SpeechLanguage::french);
    EXPECT_EQ(c.targetApp, QStringLiteral("Editor"));
    EXPECT_EQ(RecordingHUDText::title(RecordingHUDState::failed({})), QStringLiteral("Dictation failed"));
    EXPECT_EQ(RecordingHUDText::title(RecordingHUDState::complete({})), QStringLiteral("Transcription complete"));
}

TEST(QuilvoListeningWaveform, BarHeights)
{
    // A time at which bar 0's sine is -1: sin(2 pi (t - 0) / 1.3) = -1 at t = 0.975.
    const double trough = 0.975;
    struct Case {
        const char *name;
        int index;
        double time;
        double level;
        double maxHeight;
        double expected;
    };
    const Case cases[] = {
        {"bar 10 reaches the top at level 1", 10, 123.4, 1, 22, 22},
        {"bar 0 at level 1", 0, 5, 1, 100, 33.976},
        {"level above 1 draws as 1", 0, 5, 7.5, 100, 33.976},
        {"no idle motion from 0.75 on", 4, 0.3, 0.75, 100, (0.86 * 0.45 + 0.55) * (0.86 * 0.72 + 0.28) * 0.75 * 100},
        {"silence at the sine's trough is the 4-point floor", 0, trough, 0, 22, 4},
        {"silence at the trough above the floor", 0, trough, 0, 100, 12},
        {"silence at the crest", 0, trough - 0.65, 0, 100, 0.685 * 0.82 * 100},
        {"a not-a-number level is silence", 0, trough, std::numeric_limits<double>::quiet_NaN(), 100, 12},
        {"bar 18 repeats bar 0's weight with its own phase", 18, 2.0, 1, 100, 33.976},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(QuilvoListeningWaveform::barHeight(c.index, c.time, c.level, c.maxHeight), c.expected, 1e-6);
    }

    // A negative level swings higher than silence, within 0.12...1 of the height.
    for (double t = 0; t < 1.3; t += 0.05) {
        for (int i = 0; i < 18; ++i) {
            const double quiet = QuilvoListeningWaveform::barHeight(i, t, 0, 100);
            const double negative = QuilvoListeningWaveform::barHeight(i, t, -0.5, 100);
            EXPECT_GE(negative, quiet);
            EXPECT_GE(negative, 12 - 1e-9);
            EXPECT_LE(negative, 100);
        }
    }
}

TEST(QuilvoListeningWaveform, PhasesAndGlow)
{
    const double phases[18] = {0, 0.04, 0.20, 0.40, 0.55, 0.20, 0.24, 0.40, 0.20,
                               0.55, 0.12, 0.40, 0.20, 0.24, 0.55, 0.40, 0.08, 0.20};
    for (int i = 0; i < 18; ++i)
        EXPECT_DOUBLE_EQ(QuilvoListeningWaveform::barPhase(i), phases[i]) << i;
    EXPECT_DOUBLE_EQ(QuilvoListeningWaveform::barPhase(19), 0.55) << "n = 20";
    EXPECT_DOUBLE_EQ(QuilvoListeningWaveform::barPhase(20), 0.20) << "n = 21 is a multiple of 3";
    EXPECT_DOUBLE_EQ(QuilvoListeningWaveform::barPhase(22), (22 % 7) * 0.04) << "n = 23 falls back to the index";

    struct Glow {
        double level;
        double opacity;
        double radius;
    };
    const Glow glows[] = {{0, 0.12, 1.5}, {0.08, 0.12, 1.5}, {0.0800001, 0.35, 3}, {1, 0.35, 3}, {-1, 0.12, 1.5}};
    for (const Glow &g : glows) {
        EXPECT_DOUBLE_EQ(QuilvoListeningWaveform::glow(g.level).opacity, g.opacity) << g.level;
        EXPECT_DOUBLE_EQ(QuilvoListeningWaveform::glow(g.level).radius, g.radius) << g.level;
    }
}
