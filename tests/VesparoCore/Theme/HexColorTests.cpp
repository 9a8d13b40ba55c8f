#include "Theme/HexColor.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba &) const = default;
};

void PrintTo(const Rgba &c, std::ostream *os)
{
    *os << "(" << c.r << ", " << c.g << ", " << c.b << ", alpha " << c.a << ")";
}

Rgba rgba(const QColor &color)
{
    return {color.red(), color.green(), color.blue(), color.alpha()};
}

struct ParseCase {
    const char16_t *text;
    Rgba expected;
};

} // namespace

TEST(ColorFromHex, ReadsEachLayoutAndFallsBackOnOtherLengths)
{
    const Rgba blue{10, 132, 255, 255};
    const ParseCase cases[] = {
        {u"#FF3B30", {255, 59, 48, 255}},
        {u"FF3B30", {255, 59, 48, 255}},
        {u"  #ff3b30\n", {255, 59, 48, 255}},
        {u"#F0A", {255, 0, 170, 255}},
        {u"80FF0000", {255, 0, 0, 128}},   // alpha first
        {u"FF000080", {0, 0, 128, 255}},   // still alpha first
        {u"", blue},
        {u"#", blue},
        {u"1234", blue},
        {u"12345", blue},
        {u"1234567", blue},
        {u"0x12AB", {0, 18, 171, 255}},    // the prefix counts towards the length
        {u"0XFFFFFF", {255, 255, 255, 0}},
        {u"#0A84FF#", blue},               // only the ends are trimmed
        {u"#0A#84FF", blue},               // inner characters count
        {u"12ZZZZ", {0, 0, 18, 255}},      // the leading digits only
        {u"ZZZZZZ", {0, 0, 0, 255}},
        {u"ZZZZZZZZ", {0, 0, 0, 0}},
        {u"«FF3B30»", {255, 59, 48, 255}}, // punctuation of any script is trimmed
        {u"é12345", {0, 0, 0, 255}},       // letters of any script stay and count
        {u"F0A\u0301", {255, 0, 170, 255}}, // a combining mark counts with its letter
        {u"🟥FF3B30", {255, 59, 48, 255}},  // a symbol outside the BMP is trimmed whole
    };
    for (const ParseCase &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(rgba(colorFromHex(text)), c.expected) << text.toStdString();
    }
}

TEST(ColorToHex, WritesSixUpperCaseDigitsOfTheClampedRoundedComponents)
{
    EXPECT_EQ(toHex(colorFromHex(u"0a84ff")), "#0A84FF");
    EXPECT_EQ(toHex(colorFromHex(u"80FF0000")), "#FF0000"); // opacity dropped
    EXPECT_EQ(toHex(QColor::fromHsv(120, 255, 255)), "#00FF00");
    // Extended-range components are clamped; 0.5 × 255 = 127.5 rounds up.
    EXPECT_EQ(toHex(QColor::fromRgbF(1.2f, -0.1f, 0.5f)), "#FF0080");
    EXPECT_EQ(toHex(QColor::fromRgbF(0.5f, 0.0f, 1.5f)), "#8000FF");
    EXPECT_EQ(toHex(QColor()), "#0A84FF");
}

TEST(ColorToHex, RoundTripsEveryStoredCode)
{
    for (const char16_t *code : {u"#0A84FF", u"#5E5CE6", u"#30B0C7", u"#000000", u"#FFFFFF", u"#8E8E93"})
        EXPECT_EQ(toHex(colorFromHex(code)), QString::fromUtf16(code));
}
