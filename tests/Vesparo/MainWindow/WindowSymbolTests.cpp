#include "MainWindow/AppSection.h"

#include "Theme/SystemSymbols.h"

#include <QIcon>

#include <gtest/gtest.h>

// Every symbol the window draws has a drawing of our own, so no row, badge
// or button is left blank on a desktop whose icon theme lacks it.
TEST(WindowSymbolTest, EverySymbolTheWindowNamesIsDrawnWithoutAnIconTheme)
{
    QStringList symbols;
    for (const AppSection &section : AppSection::allCases())
        symbols << section.icon();
    symbols << QStringLiteral("checkmark.circle.fill") << QStringLiteral("exclamationmark.circle.fill")
            << QStringLiteral("arrow.down.circle.fill") << QStringLiteral("arrow.clockwise.circle.fill")
            << QStringLiteral("globe") << QStringLiteral("xmark") << QStringLiteral("list.number")
            << QStringLiteral("checkmark") << QStringLiteral("info.circle") << QStringLiteral("chevron.right")
            << QStringLiteral("questionmark.circle") << QStringLiteral("mic.badge.plus")
            << QStringLiteral("arrow.clockwise");
    const SystemSymbols::ThemeLookup noTheme = [](const QString &) { return QIcon(); };
    for (const QString &symbol : symbols) {
        EXPECT_TRUE(SystemSymbols::hasDrawing(symbol)) << symbol.toStdString();
        const QImage coverage = SystemSymbols::coverage(symbol, QSize(24, 24), noTheme);
        ASSERT_FALSE(coverage.isNull()) << symbol.toStdString();
        int covered = 0;
        for (int y = 0; y < coverage.height(); ++y) {
            for (int x = 0; x < coverage.width(); ++x)
                covered += qAlpha(coverage.pixel(x, y)) > 0 ? 1 : 0;
        }
        EXPECT_GT(covered, 20) << symbol.toStdString();
    }
}
