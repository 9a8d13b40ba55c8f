/*
 * Checks how an application's identifier and name are turned into a writing context and which
 * style each context recommends. It also pins the styles' names and raw values. The last test
 * hands the same classifier to the text inserter and runs it over an in-memory platform, so no
 * real window is needed; there the order of calls matters, because the target is captured before
 * another application comes to the front.
 */
#include "Integration/SystemTextInserter.h"
#include "Platform/InMemoryInsertionPlatform.h"
#include "Writing/LocalWritingAssistant.h"
#include "WritingTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Either value may be absent, which is not the same as an empty string; the classifier has to work
// from the one that is left, or answer unknown when both are missing.
struct ContextCase {
    std::optional<QString> bundle;
    std::optional<QString> name;
    WritingContext expected;
};

const std::optional<QString> none;

std::optional<QString> text(const char *value)
{
    return QString::fromUtf8(value);
}

TEST(WritingContext, ApplicationsAreClassifiedByTheFirstRuleThatHolds)
{
    // Upper case makes no difference ("COM.APPLE.MAIL"), and a part of a word is enough
    // ("Steamteams" is a work message). "Messenger for Gmail" shows the order among names: email
    // is decided before the messengers.
    const ContextCase cases[] = {
        {none, none, WritingContext::unknown},
        {text("com.apple.MobileSMS"), text("Messages"), WritingContext::personalMessage},
        {text("COM.APPLE.MAIL"), none, WritingContext::email},
        {none, text("Thunderbird"), WritingContext::email},
        {none, text("Discord"), WritingContext::workMessage},
        {none, text("ChatGPT"), WritingContext::aiTool},
        // The identifier's "mail" wins over a messenger's name; a name with
        // "mail" alone is not enough.
        {text("com.example.mailclient"), text("WhatsApp"), WritingContext::email},
        {text("org.example.post"), text("Hotmail Reader"), WritingContext::unknown},
        {none, text("Messenger for Gmail"), WritingContext::email},
        {text("com.apple.Notes"), text("Notes"), WritingContext::notes},
        {text("org.example.sticky"), text("Sticky Notes"), WritingContext::notes},
        {none, text("Polar Bear Diary"), WritingContext::notes},
        {none, text("Steamteams"), WritingContext::workMessage},
        {text("com.example.browser"), text("Browser"), WritingContext::unknown},
        // Linux identifiers of the same applications.
        {text("org.telegram.desktop"), none, WritingContext::personalMessage},
        {text("TelegramDesktop"), none, WritingContext::personalMessage},
        {text("com.slack.Slack"), none, WritingContext::workMessage},
        {text("com.discordapp.Discord"), none, WritingContext::workMessage},
        {text("md.obsidian.Obsidian"), none, WritingContext::notes},
        {text("firefox"), text("Firefox"), WritingContext::unknown},
        {text("org.gnome.Evolution-mail"), text("Evolution"), WritingContext::email},
    };
    for (const ContextCase &c : cases) {
        EXPECT_EQ(LocalWritingAssistant::context(c.bundle, c.name), c.expected)
            << c.bundle.value_or("(none)").toStdString() << " / " << c.name.value_or("(none)").toStdString();
    }
}

TEST(WritingContext, EachKindRecommendsItsStyle)
{
    // Each of the six styles is recommended by at least one context; form and unknown share the
    // plain style.
    const std::pair<WritingContext, LocalWritingStyle> expected[] = {
        {WritingContext::email, LocalWritingStyle::email},
        {WritingContext::personalMessage, LocalWritingStyle::message},
        {WritingContext::workMessage, LocalWritingStyle::work},
        {WritingContext::notes, LocalWritingStyle::notes},
        {WritingContext::aiTool, LocalWritingStyle::prompt},
        {WritingContext::form, LocalWritingStyle::plain},
        {WritingContext::unknown, LocalWritingStyle::plain},
    };
    for (const auto &[context, style] : expected)
        EXPECT_EQ(context.recommendedStyle(), style) << context.rawValue().toStdString();
    EXPECT_EQ(WritingContext(WritingContext::form).displayName(), "Form or search");
}

TEST(WritingContext, StylesHaveTheirPickerNamesAndOnlyExactRawValues)
{
    QStringList names;
    for (const LocalWritingStyle &style : LocalWritingStyle::allCases())
        names << style.displayName();
    // The lists are compared item by item, so this fixes the order of allCases() as well as the
    // names.
    EXPECT_EQ(names, QStringList({"Plain", "Email", "Message", "Notes", "Work", "Prompt"}));
    EXPECT_EQ(LocalWritingStyle::fromRawValue(u"email"), LocalWritingStyle::email);
    // "Email" is the display name, not the raw value, so the two cannot be used for each other.
    EXPECT_FALSE(LocalWritingStyle::fromRawValue(u"Email").has_value());
}

// The text inserter classifies its target with the assistant.
TEST(WritingContext, TheInserterClassifiesWithTheAssistant)
{
    InMemoryInsertionPlatform platform;
    platform.addApplication(100, QStringLiteral("org.telegram.desktop"), QStringLiteral("Telegram"));
    platform.addApplication(200, QStringLiteral("firefox"), QStringLiteral("Firefox"));
    SystemTextInserter inserter(platform, &LocalWritingAssistant::context);

    // The capture is made with Telegram in front and Firefox follows. The captured context must
    // stay with the first, while the detected one follows whatever is in front now.
    platform.bringToFront(100);
    inserter.captureTarget();
    platform.bringToFront(200);
    // Lets anything queued by the change of application run before the two contexts are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(inserter.capturedWritingContext(), WritingContext::personalMessage);
    EXPECT_EQ(inserter.detectedWritingContext(), WritingContext::unknown);
}

} // namespace
