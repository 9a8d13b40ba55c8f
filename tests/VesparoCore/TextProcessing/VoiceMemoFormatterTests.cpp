/*
 * Checks three operations of VoiceMemoFormatter: recognising a placeholder title, building a
 * default title from a time and a locale, and splitting dictated text into an optional title and a
 * body. The first two depend on each other, since a generated default must still be recognised as
 * a placeholder in each tested locale. A split without a title gives std::nullopt, and an overlong
 * title is cut by the characters a reader sees, not by UTF-16 units.
 */
#include "TextProcessing/VoiceMemoFormatter.h"

#include <gtest/gtest.h>

namespace {

using Split = VoiceMemoFormatter::Split;

} // namespace

TEST(VoiceMemoFormatter, PlaceholderTitles)
{
    // Case and outer spaces are ignored, and more text may follow the fixed words if a space
    // separates it, as in " · 5 Mar" or " - copy".
    for (const char *title : {"", "   ", "Untitled Note", "Voice memo", "voice note", "voice memo · 5 Mar 2025 at 09:41",
                              "Voice Memo - copy", "  VOICE MEMO  "}) {
        EXPECT_TRUE(VoiceMemoFormatter::isPlaceholderTitle(QString::fromUtf8(title))) << title;
    }
    // One extra letter, or a dot set directly against "memo", makes it a real title.
    for (const char *title : {"Voice memos", "Meeting notes", "voice memo·x"})
        EXPECT_FALSE(VoiceMemoFormatter::isPlaceholderTitle(QString::fromUtf8(title))) << title;
}

TEST(VoiceMemoFormatter, DefaultTitlesUseTheLocaleAndStayPlaceholders)
{
    const QDateTime at(QDate(2025, 3, 5), QTime(9, 41), Qt::LocalTime);
    EXPECT_EQ(VoiceMemoFormatter::defaultTitle(at, QLocale(QStringLiteral("en_GB"))),
              QStringLiteral("Voice memo · 5 Mar 2025 09:41"));
    for (const char *locale : {"en_US", "en_GB", "de_DE", "ja_JP", "ru_RU", "ar_EG"}) {
        const QString title = VoiceMemoFormatter::defaultTitle(at, QLocale(QString::fromLatin1(locale)));
        // The prefix stays the same in each locale and just the date changes, so the placeholder
        // check needs no locale.
        EXPECT_TRUE(title.startsWith(QStringLiteral("Voice memo · "))) << locale;
        EXPECT_TRUE(VoiceMemoFormatter::isPlaceholderTitle(title)) << title.toStdString();
    }
    EXPECT_EQ(VoiceMemoFormatter::defaultTitle(at, QLocale(QStringLiteral("de_DE"))),
              QStringLiteral("Voice memo · 5. März 2025 09:41"));
}

TEST(VoiceMemoFormatter, SplitsTitleAndBody)
{
    // Ten over the limit of 60: 59 letters plus the ellipsis make a cut title of exactly 60
    // characters.
    const QString seventy(70, QLatin1Char('a'));
    const std::pair<QString, Split> cases[] = {
        {"# Shopping\nmilk and eggs", {"Shopping", "milk and eggs"}},
        {"# ## Plan", {"Plan", ""}},
        {"Title: Weekly plan. Call the bank and book flights.", {"Weekly plan", "Call the bank and book flights."}},
        {"heading groceries", {"groceries", ""}},
        {"HEADING - Trip\nbring maps", {"Trip", "bring maps"}},
        // The keyword must be a word of its own.
        {"Titles are hard. Very hard.", {"Titles are hard", "Very hard."}},
        {"Grocery run\nmilk\n\neggs", {"Grocery run", "milk\neggs"}},
        {"Remember the dentist. Tomorrow at nine.", {"Remember the dentist", "Tomorrow at nine."}},
        {"Just one sentence without a break", {std::nullopt, "Just one sentence without a break"}},
        {"One two three four five six seven eight nine ten eleven. Rest of it.",
         {std::nullopt, "One two three four five six seven eight nine ten eleven. Rest of it."}},
        {"  \n\t ", {std::nullopt, ""}},
        {"# " + seventy + "\nbody", {QString(59, QLatin1Char('a')) + QStringLiteral("…"), "body"}},
    };
    // The eleven-word sentence has 55 characters and would fit the length limit, yet it stays in
    // the body: an unmarked opening must also be short in words.
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(VoiceMemoFormatter::splitTitleAndBody(text), expected) << text.toStdString();
}

TEST(VoiceMemoFormatter, TitleLengthCountsUserPerceivedCharacters)
{
    // 60 flags of two code points each (four UTF-16 units) still fit.
    QString flags;
    for (int i = 0; i < 60; ++i)
        flags += QStringLiteral("🇩🇪");
    EXPECT_EQ(VoiceMemoFormatter::splitTitleAndBody("# " + flags + "\nbody").title, flags);

    // Cut after 59 of them; a flag is never split.
    const QString longer = flags + QStringLiteral("🇫🇷");
    QString expected;
    for (int i = 0; i < 59; ++i)
        expected += QStringLiteral("🇩🇪");
    EXPECT_EQ(VoiceMemoFormatter::splitTitleAndBody("# " + longer + "\nbody").title, expected + QStringLiteral("…"));
}
