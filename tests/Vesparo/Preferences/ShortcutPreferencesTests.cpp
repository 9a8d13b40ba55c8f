#include "FakeDesktopPortal.h"
#include "PreferencesTestSupport.h"

#include "Platform/Portal/PortalGlobalShortcuts.h"
#include "Preferences/ShortcutPreferencesModel.h"

#include <QKeyEvent>
#include <QWidget>

using Type = ShortcutKeyEvent::Type;

namespace {

constexpr qint64 keyK = 40;
constexpr qint64 capsLock = 57;

QStringList rowTitles(const ShortcutPreferencesModel &model)
{
    QStringList titles;
    for (const auto &row : model.shortcutRows())
        titles.append(row.title);
    return titles;
}

class ShortcutPreferencesTest : public SettingsTest {
protected:
    ShortcutPreferencesModel model{settings};
};

} // namespace

TEST_F(ShortcutPreferencesTest, RecordedKeysBecomeTheShortcut)
{
    struct Case {
        const char *name;
        ShortcutKeyEvent event;
        std::optional<ShortcutConfiguration> stored; // none: nothing is stored
        bool swallowed;
        bool stillListening;
    };
    const ShortcutConfiguration letter = *ShortcutConfiguration::from({Type::keyDown, keyK, 0});
    const ShortcutConfiguration chord = *ShortcutConfiguration::from({Type::keyDown, keyK, ModifierFlags::control});
    const Case cases[] = {
        {"left Super alone", {Type::flagsChanged, ShortcutKeyCodes::leftCommand, ModifierFlags::command},
         ShortcutConfiguration::leftCommand(), true, false},
        {"right Alt is the preset", {Type::flagsChanged, ShortcutKeyCodes::rightOption, ModifierFlags::option},
         ShortcutConfiguration::rightOption(), true, false},
        {"Shift alone", {Type::flagsChanged, ShortcutKeyCodes::leftShift, ModifierFlags::shift},
         ShortcutConfiguration::leftShift(), true, false},
        {"a letter", {Type::keyDown, keyK, 0}, letter, true, false},
        {"a held modifier and a letter", {Type::keyDown, keyK, ModifierFlags::control}, chord, true, false},
        {"Escape cancels", {Type::keyDown, ShortcutKeyCodes::escape, 0}, std::nullopt, true, false},
        {"Caps Lock passes", {Type::flagsChanged, capsLock, ModifierFlags::capsLock}, std::nullopt, false, true},
        {"a key release passes", {Type::keyUp, keyK, 0}, std::nullopt, false, true},
    };
    for (const Case &c : cases) {
        settings.setShortcutConfig(ShortcutConfiguration::f8Key());
        model.startRecording();
        EXPECT_EQ(model.handleKeyEvent(c.event), c.swallowed) << c.name;
        EXPECT_TRUE(model.isRecording()) << c.name << ": nothing changes inside the handler";
        settle(5);
        EXPECT_EQ(model.isRecording(), c.stillListening) << c.name;
        EXPECT_EQ(settings.shortcutConfig(), c.stored.value_or(ShortcutConfiguration::f8Key())) << c.name;
        model.stopRecording();
    }
    EXPECT_EQ(chord.shownTitle(), "Ctrl+K");
    EXPECT_FALSE(model.handleKeyEvent({Type::keyDown, keyK, 0})) << "idle: every key passes";
}

TEST_F(ShortcutPreferencesTest, PickerAddsACustomRowOnlyForAShortcutNoPresetMatches)
{
    settings.setShortcutConfig(ShortcutConfiguration::rightOption());
    const QStringList presets = rowTitles(model);
    EXPECT_EQ(presets.size(), ShortcutConfiguration::linuxPickerPresets().size());
    EXPECT_FALSE(presets.contains("Fn / Globe Key (🌐)")) << "no Linux keyboard reports Fn";
    EXPECT_FALSE(model.showsReset());

    model.startRecording();
    model.handleKeyEvent({Type::flagsChanged, ShortcutKeyCodes::leftCommand, ModifierFlags::command});
    settle(5);
    const QStringList withCustom = rowTitles(model);
    ASSERT_EQ(withCustom.size(), presets.size() + 1);
    EXPECT_EQ(withCustom.last(), "Left Super (Custom)");
    EXPECT_EQ(model.shortcutIndex(), withCustom.size() - 1);
    EXPECT_EQ(model.currentTitle(), "Current: Left Super");
    EXPECT_TRUE(model.showsReset());

    model.chooseShortcut(0);
    EXPECT_EQ(settings.shortcutConfig(), ShortcutConfiguration::linuxPickerPresets().first());
    EXPECT_EQ(rowTitles(model), presets);
    model.resetToDefault();
    EXPECT_EQ(settings.shortcutConfig(), ShortcutConfiguration::rightOption());
    EXPECT_FALSE(model.showsReset());

    // The activation mode changes only its own help text.
    const QString current = model.currentTitle();
    model.chooseActivation(1);
    EXPECT_EQ(model.activationHelp(), "Press once to start, press again to stop");
    EXPECT_EQ(model.currentTitle(), current);
}

TEST_F(ShortcutPreferencesTest, TheRecorderListensToTheApplicationOnlyWhileArmed)
{
    EXPECT_FALSE(model.isListeningToApplication());
    model.startRecording();
    model.startRecording();
    EXPECT_TRUE(model.isListeningToApplication());
    model.stopRecording();
    EXPECT_FALSE(model.isListeningToApplication());
    model.stopRecording(); // harmless when idle

    {
        ShortcutPreferencesModel leaving(settings);
        leaving.startRecording();
    }
    // A model that went away while armed took its filter with it: a key now
    // reaches no recorder and stores nothing.
    const ShortcutConfiguration before = settings.shortcutConfig();
    QWidget target;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, 45, 0, 0, QStringLiteral("k"));
    QCoreApplication::sendEvent(&target, &press);
    settle(5);
    EXPECT_EQ(settings.shortcutConfig(), before);
}

// Where the desktop runs the shortcut it owns the key: the tab shows that key
// and where to change it, and neither the picker nor the recorder pretends
// to change it.
TEST_F(ShortcutPreferencesTest, WhereTheDesktopRunsTheShortcutItsKeyIsShownInsteadOfThePicker)
{
    PortalTestBus rig;
    QUILVO_REQUIRE_PORTAL_BUS(rig);
    PortalGlobalShortcuts shortcuts(rig.client);
    ShortcutPreferencesModel onWayland(settings, &shortcuts);
    settings.setShortcutConfig(ShortcutConfiguration::f8Key());
    EXPECT_TRUE(onWayland.showsPicker()) << "until the desktop binds it";
    EXPECT_EQ(onWayland.currentTitle(), QStringLiteral("Current: F8 Key"));

    shortcuts.bind({{QStringLiteral("dictation"), QStringLiteral("Dictate"), QStringLiteral("F8")}});
    ASSERT_TRUE(serveEventsUntil([&] { return onWayland.desktopOwnsShortcut(); }));
    ASSERT_TRUE(rig.portal->command("change dictation=Ctrl+Alt+Space"));
    ASSERT_TRUE(serveEventsUntil([&] { return onWayland.currentTitle() == QStringLiteral("Current: Ctrl+Alt+Space"); }));
    EXPECT_FALSE(onWayland.showsPicker());
    EXPECT_FALSE(onWayland.showsReset());
    EXPECT_TRUE(onWayland.desktopNote().contains(QStringLiteral("keyboard shortcut settings")))
        << onWayland.desktopNote().toStdString();
    onWayland.startRecording();
    EXPECT_FALSE(onWayland.isRecording());
    EXPECT_FALSE(onWayland.isListeningToApplication());
}
