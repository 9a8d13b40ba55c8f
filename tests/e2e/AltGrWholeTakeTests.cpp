// The real app on a German keyboard layout, where right Alt, the default
// shortcut, is AltGr: "@" typed with it reaches the focused field and never
// starts, mutes or stops anything; taps of right Alt alone make the take.
#include "DesktopRig.h"


#include <QDir>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

constexpr unsigned rightAlt = 100; // Linux KEY_RIGHTALT
constexpr unsigned letterQ = 16;   // Linux KEY_Q: "@" with AltGr on a German layout

class AltGrWholeTake : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "--- app output ---\n%s\n", rig.appLog().constData());
    }

    QString field() { return rig.targetState().value(QStringLiteral("text")).toString(); }
    QStringList pending() const
    {
        return QDir(rig.pendingDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }
    void tap()
    {
        rig.press(rightAlt);
        rig.release(rightAlt);
    }
    // AltGr held a while before the letter, as when looking for the key.
    void typeAt()
    {
        rig.press(rightAlt);
        DesktopRig::waitFor([] { return false; }, 400ms);
        rig.press(letterQ);
        rig.release(letterQ);
        rig.release(rightAlt);
    }

    DesktopRig rig;
};

} // namespace

TEST_F(AltGrWholeTake, TypingWithAltGrLeavesTakesAloneAndTapsMakeOne)
{
    QUILVO_REQUIRE_DESKTOP(rig);
    const QByteArray phrase = DesktopRig::speech(QStringLiteral("Hello world."));
    ASSERT_FALSE(phrase.isEmpty()) << "espeak-ng and sox make the speech";
    ASSERT_TRUE(rig.setKeyboardLayout(QStringLiteral("de")));
    // The default activation (toggle), with the media silenced while a take
    // listens, so a take started by mistake shows as a muted output.
    rig.writePreferences({{QStringLiteral("dictationActivationMode"), DesktopRig::string(QStringLiteral("toggle"))},
                          {QStringLiteral("pauseMediaWhileRecording"), DesktopRig::boolean(true)}});
    ASSERT_TRUE(rig.startApp()) << rig.appLog().toStdString();
    ASSERT_TRUE(rig.startTarget()) << "the target window did not start or get the focus";
    ASSERT_EQ(rig.outputMuted(), std::optional(false));

    typeAt();
    ASSERT_TRUE(DesktopRig::waitFor([&] { return field() == QLatin1String("@"); }, 10s))
        << "field holds: " << field().toStdString();
    DesktopRig::waitFor([] { return false; }, 1500ms);
    EXPECT_EQ(rig.outputMuted(), std::optional(false)) << "typing started a take";
    EXPECT_TRUE(pending().isEmpty()) << pending().join(QLatin1Char(' ')).toStdString();

    tap();
    ASSERT_TRUE(DesktopRig::waitFor([&] { return rig.outputMuted() == std::optional(true); }, 10s))
        << "a tap did not start a take";
    rig.play(DesktopRig::silence(0.6) + phrase);
    typeAt();
    rig.play(DesktopRig::silence(0.5));
    rig.waitUntilPlayed(30s);
    EXPECT_EQ(rig.outputMuted(), std::optional(true)) << "typing ended the take";

    tap();
    static const QRegularExpression expected(QStringLiteral("^@@\\s?Hello world[.!]?$"));
    ASSERT_TRUE(DesktopRig::waitFor([&] { return expected.match(field()).hasMatch(); }, 120s))
        << "field holds: " << field().toStdString();
    EXPECT_TRUE(DesktopRig::waitFor([&] { return rig.outputMuted() == std::optional(false); }, 10s));
    EXPECT_TRUE(DesktopRig::waitFor([&] { return pending().isEmpty(); }, 10s))
        << pending().join(QLatin1Char(' ')).toStdString();
}
