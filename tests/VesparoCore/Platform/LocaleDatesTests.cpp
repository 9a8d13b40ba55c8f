#include "Platform/LocaleDates.h"

#include <gtest/gtest.h>

TEST(LocaleDates, LongDateWithoutWeekdayAndWithAShortMonth)
{
    const QDate date(2025, 3, 5);
    const std::pair<const char *, const char *> cases[] = {
        {"en_US", "Mar 5, 2025"},
        {"en_GB", "5 Mar 2025"},
        {"de_DE", "5. März 2025"},
        {"ja_JP", "2025年3月5日"},
    };
    for (const auto &[locale, expected] : cases)
        EXPECT_EQ(LocaleDates::mediumDate(date, QLocale(QString::fromLatin1(locale))), QString::fromUtf8(expected))
            << locale;
    EXPECT_EQ(LocaleDates::shortTime(QTime(9, 41), QLocale(QStringLiteral("en_GB"))), QStringLiteral("09:41"));

    // No weekday name and no stray separators in any locale.
    for (const QLocale &locale : QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
        const QString text = LocaleDates::mediumDate(date, locale);
        EXPECT_FALSE(text.contains(locale.dayName(3, QLocale::LongFormat))) << locale.name().toStdString();
        EXPECT_EQ(text, text.trimmed()) << locale.name().toStdString();
        EXPECT_FALSE(text.startsWith(QLatin1Char(','))) << locale.name().toStdString();
    }
}
