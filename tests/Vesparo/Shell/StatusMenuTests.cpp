#include "Shell/StatusIcons.h"
#include "Shell/StatusMenu.h"

#include "Localization/LocalizedStrings.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

struct Triggered {
    QStringList names;
    QList<QAction *> languageItems;
};

StatusMenu::Actions recording(Triggered &triggered)
{
    StatusMenu::Actions actions;
    actions.showApp = [&] { triggered.names << "showApp"; };
    actions.toggleDictation = [&] { triggered.names << "toggleDictation"; };
    actions.openSettings = [&] { triggered.names << "openSettings"; };
    actions.checkPermissions = [&] { triggered.names << "checkPermissions"; };
    actions.quit = [&] { triggered.names << "quit"; };
    actions.selectSpeechLanguage = [&](QAction *item) {
        triggered.names << "speech";
        triggered.languageItems << item;
    };
    actions.selectAutomaticOutput = [&](QAction *item) {
        triggered.names << "automatic";
        triggered.languageItems << item;
    };
    return actions;
}

StatusMenu::State defaultState()
{
    return StatusMenu::State{AppInterfaceLanguage::english, SpeechLanguage::automatic, AutomaticOutputLanguage::english,
                             false, std::nullopt};
}

QAction *item(QMenu &menu, const QString &name)
{
    for (QAction *action : menu.actions()) {
        if (action->objectName() == name)
            return action;
    }
    return nullptr;
}

QList<QAction *> checkedItems(QMenu *submenu)
{
    QList<QAction *> checked;
    for (QAction *action : submenu->actions()) {
        if (action->isChecked())
            checked << action;
    }
    return checked;
}

} // namespace

TEST(StatusMenu, HasTheTwelveItemsInOrderWithTheirShortcuts)
{
    Triggered triggered;
    const auto menu = StatusMenu::build(defaultState(), recording(triggered));
    QStringList layout;
    for (QAction *action : menu->actions())
        layout << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
    EXPECT_EQ(layout, (QStringList{"header", "account", "-", "toggleDictation", "spokenLanguage", "automaticOutput", "-",
                                   "showApp", "settings", "permissions", "-", "quit"}));

    QStringList titles;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            titles << action->text();
    }
    EXPECT_EQ(titles, (QStringList{"Quilvo", "Sign In with Web", "Start / Stop Dictation",
                                   "Spoken language: " + SpeechLanguage(SpeechLanguage::automatic).displayName(),
                                   "Write Automatic as: " + AutomaticOutputLanguage(AutomaticOutputLanguage::english).displayName(),
                                   "Show App", "Settings...", "Check Permissions", "Quit"}));
    EXPECT_FALSE(item(*menu, "header")->isEnabled());
    EXPECT_EQ(item(*menu, "toggleDictation")->shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));
    EXPECT_EQ(item(*menu, "settings")->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_EQ(item(*menu, "permissions")->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
    EXPECT_EQ(item(*menu, "quit")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_TRUE(item(*menu, "quit")->isShortcutVisibleInContextMenu());

    for (const char *name : {"account", "toggleDictation", "showApp", "settings", "permissions", "quit"})
        item(*menu, QLatin1String(name))->trigger();
    EXPECT_EQ(triggered.names,
              (QStringList{"showApp", "toggleDictation", "showApp", "openSettings", "checkPermissions", "quit"}));
}

TEST(StatusMenu, KeyedTitlesFollowTheInterfaceLanguageButTheHeaderAndTheAutomaticPrefixStay)
{
    StatusMenu::State state = defaultState();
    state.interfaceLanguage = AppInterfaceLanguage::french;
    Triggered triggered;
    const auto menu = StatusMenu::build(state, recording(triggered));
    const auto french = [](const char *key) { return LocalizedStrings::tr(QLatin1String(key), AppInterfaceLanguage::french); };

    EXPECT_EQ(item(*menu, "header")->text(), QStringLiteral("Quilvo"));
    EXPECT_EQ(item(*menu, "account")->text(), french("signInWithWeb"));
    EXPECT_EQ(item(*menu, "toggleDictation")->text(), french("menuToggleDictation"));
    EXPECT_TRUE(item(*menu, "spokenLanguage")->text().startsWith(french("speechLanguage") + QStringLiteral(": ")));
    EXPECT_TRUE(item(*menu, "automaticOutput")->text().startsWith(QStringLiteral("Write Automatic as: ")));
    EXPECT_EQ(item(*menu, "showApp")->text(), french("menuShowApp"));
    EXPECT_EQ(item(*menu, "settings")->text(), french("menuSettings"));
    EXPECT_EQ(item(*menu, "permissions")->text(), french("menuPermissions"));
    EXPECT_EQ(item(*menu, "quit")->text(), french("menuQuit"));
}

TEST(StatusMenu, TheAccountLineShowsTheSignInState)
{
    struct Case {
        bool signedIn;
        std::optional<QString> email;
        QString title;
        const QIcon *icon;
    };
    const Case cases[] = {
        {false, std::nullopt, QStringLiteral("Sign In with Web"), &StatusIcons::signedOut()},
        {true, QStringLiteral("ana@example.org"), QStringLiteral("Account: ana@example.org"), &StatusIcons::signedIn()},
        {true, std::nullopt, QStringLiteral("Account: Signed in"), &StatusIcons::signedIn()},
    };
    for (const Case &c : cases) {
        StatusMenu::State state = defaultState();
        state.isAuthenticated = c.signedIn;
        state.email = c.email;
        Triggered triggered;
        const auto menu = StatusMenu::build(state, recording(triggered));
        QAction *account = item(*menu, "account");
        EXPECT_EQ(account->text(), c.title);
        EXPECT_EQ(account->icon().cacheKey(), c.icon->cacheKey()) << c.title.toStdString();
    }
}

TEST(StatusMenu, SubmenusListEveryLanguageWithOneCheckAndTheirRawValues)
{
    StatusMenu::State state = defaultState();
    state.selectedLanguage = SpeechLanguage::french;
    state.automaticOutputLanguage = AutomaticOutputLanguage::allCases().last();
    Triggered triggered;
    const auto menu = StatusMenu::build(state, recording(triggered));

    QMenu *spoken = item(*menu, "spokenLanguage")->menu();
    ASSERT_NE(spoken, nullptr);
    ASSERT_EQ(spoken->actions().size(), SpeechLanguage::allCases().size());
    for (qsizetype i = 0; i < spoken->actions().size(); ++i) {
        QAction *entry = spoken->actions().at(i);
        EXPECT_TRUE(entry->isCheckable());
        EXPECT_EQ(entry->text(), SpeechLanguage::allCases().at(i).displayName());
        EXPECT_EQ(entry->data().toString(), SpeechLanguage::allCases().at(i).rawValue());
    }
    ASSERT_EQ(checkedItems(spoken).size(), 1);
    EXPECT_EQ(checkedItems(spoken).first()->data().toString(), SpeechLanguage(SpeechLanguage::french).rawValue());

    QMenu *automatic = item(*menu, "automaticOutput")->menu();
    ASSERT_NE(automatic, nullptr);
    ASSERT_EQ(automatic->actions().size(), AutomaticOutputLanguage::allCases().size());
    ASSERT_EQ(checkedItems(automatic).size(), 1);
    EXPECT_EQ(checkedItems(automatic).first()->data().toString(), state.automaticOutputLanguage.rawValue());
    EXPECT_EQ(item(*menu, "automaticOutput")->text(),
              QStringLiteral("Write Automatic as: ") + state.automaticOutputLanguage.displayName());

    spoken->actions().at(3)->trigger();
    automatic->actions().at(2)->trigger();
    EXPECT_EQ(triggered.names, (QStringList{"speech", "automatic"}));
    EXPECT_EQ(StatusMenu::speechLanguageOf(triggered.languageItems.at(0)), SpeechLanguage::allCases().at(3));
    EXPECT_EQ(StatusMenu::automaticOutputOf(triggered.languageItems.at(1)), AutomaticOutputLanguage::allCases().at(2));
}

TEST(StatusMenu, AnItemWithoutAUsableLanguageNamesNone)
{
    QAction missing;
    QAction number;
    number.setData(7);
    QAction unknown;
    unknown.setData(QStringLiteral("klingon"));
    QAction wrongCase;
    wrongCase.setData(SpeechLanguage(SpeechLanguage::french).rawValue().toUpper());
    for (QAction *action : {&missing, &number, &unknown, &wrongCase}) {
        EXPECT_EQ(StatusMenu::speechLanguageOf(action), std::nullopt);
        EXPECT_EQ(StatusMenu::automaticOutputOf(action), std::nullopt);
    }
    EXPECT_EQ(StatusMenu::speechLanguageOf(nullptr), std::nullopt);
}

TEST(StatusIcons, TheAccountImagesAreDrawnAndDiffer)
{
    for (const QIcon *icon : {&StatusIcons::signedIn(), &StatusIcons::signedOut()}) {
        EXPECT_FALSE(icon->isNull());
        const QImage image = icon->pixmap(32, 32).toImage();
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; ++y) {
            for (int x = 0; x < image.width() && !drawn; ++x)
                drawn = qAlpha(image.pixel(x, y)) > 0;
        }
        EXPECT_TRUE(drawn);
    }
    EXPECT_NE(StatusIcons::signedIn().cacheKey(), StatusIcons::signedOut().cacheKey());
}
