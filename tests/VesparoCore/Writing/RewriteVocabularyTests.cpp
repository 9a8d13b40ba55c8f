/*
 * Pins the fixed facts of the rewrite feature: provider names, models, rates and hosts, the preset
 * instructions, and the cost arithmetic with its texts. The tests mostly walk tables of inputs and
 * expected values and need no server, store or event loop. A changed rate, name or wording has to
 * be changed here as well.
 */
#include "Writing/RewritePreset.h"
#include "Writing/RewriteProvider.h"
#include "Writing/RewriteUsage.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace {

TEST(RewriteProvider, FactsOfEachProvider)
{
    struct Case {
        RewriteProvider provider;
        const char *name;
        const char *model;
        RewriteRates rates;
        const char *host;
    };
    // The rows stand in the order of allCases(), because the loop compares both by index.
    const Case cases[] = {
        {RewriteProvider::openai, "OpenAI", "gpt-4o-mini", {0.15, 0.6}, "api.openai.com"},
        {RewriteProvider::anthropic, "Anthropic", "claude-3-5-haiku-latest", {0.8, 4.0}, "api.anthropic.com"},
        {RewriteProvider::google, "Google", "gemini-2.0-flash", {0.1, 0.4}, "generativelanguage.googleapis.com"},
        {RewriteProvider::openrouter, "OpenRouter", "openai/gpt-4o-mini", {0.15, 0.6}, "openrouter.ai"},
    };
    // Fatal on a mismatch, as the loop below reads four entries from the list.
    ASSERT_EQ(RewriteProvider::allCases().size(), 4);
    for (qsizetype i = 0; i < 4; ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RewriteProvider::allCases().at(i), c.provider);
        EXPECT_EQ(c.provider.displayName(), c.name);
        EXPECT_EQ(c.provider.suggestedModel(), c.model);
        // US dollars per million tokens, input first and output second.
        EXPECT_EQ(c.provider.estimateRatesPerMillion(), c.rates);
        EXPECT_EQ(c.provider.allowedHosts(), QSet<QString>{QString::fromLatin1(c.host)});
        // Checks the form of the link, not which page it names.
        const QUrl privacy(c.provider.privacyPolicyURL());
        EXPECT_TRUE(privacy.isValid());
        EXPECT_EQ(privacy.scheme(), "https");
        EXPECT_EQ(c.provider.billedByLabel(),
                  QStringLiteral("estimate, billed by %1, not by Quilvo").arg(QString::fromUtf8(c.name)));
    }
    // Raw values match exactly: another case or a trailing blank gives no provider.
    EXPECT_FALSE(RewriteProvider::fromRawValue(u"OpenAI"));
    EXPECT_FALSE(RewriteProvider::fromRawValue(u"openai "));
    EXPECT_EQ(RewriteProvider::fromRawValue(u"openrouter"), RewriteProvider::openrouter);
}

TEST(RewritePreset, NamesAndInstructions)
{
    const QString cleanUp = QStringLiteral("Clean up this dictated text. Fix punctuation and obvious speech errors. "
                                           "Keep the meaning. Return only the rewritten text.");
    const QStringList names{"Clean up", "Translate", "Make it shorter", "Custom"};
    for (qsizetype i = 0; i < 4; ++i)
        EXPECT_EQ(RewritePreset::allCases().at(i).displayName(), names.at(i));

    struct Case {
        RewritePreset preset;
        QString custom;
        QString instruction;
    };
    // The first two rows pass a custom text to presets that must ignore it. A custom preset trims
    // its text and adds the closing sentence; if nothing is left, it falls back to the clean-up
    // instruction. U+2028, the line separator, counts as blank too.
    const Case cases[] = {
        {RewritePreset::cleanUp, QStringLiteral("Be brief."), cleanUp},
        {RewritePreset::translate, QStringLiteral("Be brief."),
         QStringLiteral("Translate this dictated text into clear English if it is not already English. If it is "
                        "already English, return a polished version. Return only the rewritten text.")},
        {RewritePreset::shorter, QString(),
         QStringLiteral("Make this dictated text shorter without dropping facts. Return only the rewritten text.")},
        {RewritePreset::custom, QStringLiteral("  Be brief.\n"),
         QStringLiteral("Be brief. Return only the rewritten text.")},
        {RewritePreset::custom, QStringLiteral(" \n\t \u2028"), cleanUp},
        {RewritePreset::custom, QString(), cleanUp},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.preset.rawValue().toStdString() + " / " + c.custom.toStdString());
        EXPECT_EQ(c.preset.instruction(c.custom), c.instruction);
    }
}

TEST(RewriteCostEstimate, CostsAndTheirTexts)
{
    EXPECT_EQ(RewriteCostEstimate::cost(0, 0, {0.8, 4.0}), 0.0);
    // 40 × 0.15 is 6 and 40 × 0.6 is 24, together 30 per million.
    EXPECT_DOUBLE_EQ(RewriteCostEstimate::cost(40, 40, {0.15, 0.6}), 0.00003);
    EXPECT_DOUBLE_EQ(RewriteCostEstimate::cost(1200, 300, {0.15, 0.6}), 0.00036);
    // 80 × 0.8 is 64 and 120 × 4 is 480, together 544 per million.
    EXPECT_DOUBLE_EQ(RewriteCostEstimate::cost(80, 120, {0.8, 4.0}), 0.000544);

    // Three decimals show anything below 0.0005 as $0.000, so both ends look alike at these rates.
    // Anthropic's higher rates lift the upper end to $0.001.
    for (const RewriteProvider provider :
         {RewriteProvider::openai, RewriteProvider::google, RewriteProvider::openrouter})
        EXPECT_EQ(RewriteCostEstimate::rangeUSD(provider), "about $0.000\u2013$0.000 for a 30-second dictation");
    EXPECT_EQ(RewriteCostEstimate::rangeUSD(RewriteProvider::anthropic),
              "about $0.000\u2013$0.001 for a 30-second dictation");

    // The summary prints the cost it was given and does not work it out again: 0.00042 is not what
    // these counts cost at any rate above. Four decimals make it 0.0004.
    EXPECT_EQ((RewriteUsage{1200, 300, 0.00042}).summary(), "1200 in / 300 out \u00B7 about $0.0004");
    EXPECT_EQ((RewriteUsage{0, 0, 0}).summary(), "0 in / 0 out \u00B7 about $0.0000");
    // Three billion tokens do not fit in 32 signed bits, so the count has to stay 64-bit down to
    // the text.
    EXPECT_EQ((RewriteUsage{3'000'000'000LL, 1, 12.34567}).summary(), "3000000000 in / 1 out \u00B7 about $12.3457");
}

} // namespace
