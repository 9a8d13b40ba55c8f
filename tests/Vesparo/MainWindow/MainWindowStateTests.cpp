/*
 * Checks the list of sections and the navigation state behind the main window, with no window or
 * event loop. The section tests compare raw values, groups, symbols and titles with fixed
 * expectations. The state tests put a MainWindowState on a known section and tab, send it a
 * request directly, over a NavigationBus or through a help action, and read back what changed. As
 * no event loop runs, a posted request must have taken effect when post returns.
 */
#include "MainWindow/AppSection.h"
#include "MainWindow/MainWindowState.h"

#include "Localization/AppInterfaceLanguage.h"

#include <gtest/gtest.h>

namespace {

// Joins the raw values with spaces, so one comparison covers both the members of a list and their
// order.
QString names(const QList<AppSection> &sections)
{
    QStringList list;
    for (const AppSection &section : sections)
        list << section.rawValue();
    return list.join(QLatin1Char(' '));
}

} // namespace

TEST(AppSectionTest, TheTenSectionsInTheirGroupsWithTheirSymbols)
{
    EXPECT_EQ(names(AppSection::sections(AppSection::Group::dictate)),
              QStringLiteral("home notes history insights dictionary preferences"));
    EXPECT_EQ(names(AppSection::sections(AppSection::Group::account)), QStringLiteral("account updates privacy legal"));
    EXPECT_EQ(AppSection::groupHeader(AppSection::Group::dictate), QStringLiteral("Dictate"));
    EXPECT_EQ(AppSection::groupHeader(AppSection::Group::account), QStringLiteral("Account"));

    const std::pair<AppSection, const char *> symbols[] = {
        {AppSection::home, "waveform"},
        {AppSection::notes, "note.text"},
        {AppSection::history, "clock.arrow.circlepath"},
        {AppSection::insights, "chart.bar.doc.horizontal"},
        {AppSection::dictionary, "text.book.closed"},
        {AppSection::preferences, "slider.horizontal.3"},
        {AppSection::account, "person.crop.circle"},
        {AppSection::updates, "arrow.down.circle"},
        {AppSection::privacy, "hand.raised"},
        {AppSection::legal, "info.circle"},
    };
    for (const auto &[section, symbol] : symbols)
        EXPECT_EQ(section.icon(), QLatin1String(symbol)) << section.rawValue().toStdString();
}

TEST(AppSectionTest, OnlyTheExactRawValuesBuildASection)
{
    for (const AppSection &section : AppSection::allCases())
        EXPECT_EQ(AppSection::fromRawValue(section.rawValue()), section);
    // Upper case, outer spaces, an empty string and an unknown word are all turned down, so a raw
    // value is neither trimmed nor folded to lower case.
    for (const char *other : {"Home", "HOME", " home", "home ", "", "settings"})
        EXPECT_FALSE(AppSection::fromRawValue(QString::fromLatin1(other)).has_value()) << other;
}

TEST(AppSectionTest, TitlesAreLookedUpInTheInterfaceLanguage)
{
    const AppInterfaceLanguage english = AppInterfaceLanguage::english;
    const AppInterfaceLanguage french = AppInterfaceLanguage::french;
    EXPECT_EQ(AppSection(AppSection::home).title(english), QStringLiteral("Home"));
    EXPECT_EQ(AppSection(AppSection::legal).title(english), QStringLiteral("About & Legal"));
    EXPECT_EQ(AppSection(AppSection::history).title(french), QStringLiteral("Historique"));
}

TEST(MainWindowStateTest, ANewWindowStartsOnHomeWithTheLanguageTabAndNoSheet)
{
    MainWindowState state;
    EXPECT_EQ(state.selection(), AppSection(AppSection::home));
    EXPECT_EQ(state.preferencesTab(), PreferencesTab::language);
    EXPECT_FALSE(state.supportSheet().has_value());

    // An empty selection is allowed in the state; shownSection is where it becomes Home.
    state.select(std::nullopt);
    EXPECT_EQ(state.shownSection(), AppSection::home) << "no selection shows Home";
}

TEST(MainWindowStateTest, NavigationRequestsChangeOnlyWhatTheyName)
{
    using Destination = NavigationBus::Destination;
    struct Case {
        Destination destination;
        AppSection section;
        PreferencesTab tab;
    };
    // Every case starts on History with the Writing tab open.
    const Case cases[] = {
        {Destination::home, AppSection::home, PreferencesTab::writing},
        {Destination::account, AppSection::account, PreferencesTab::writing},
        {Destination::updates, AppSection::updates, PreferencesTab::writing},
        {Destination::preferences, AppSection::preferences, PreferencesTab::sound},
        {Destination::preferencesAppearance, AppSection::preferences, PreferencesTab::appearance},
    };
    // No request leads to History or to the Writing tab, so a tab still on Writing was left alone.
    // Only the two preferences requests move the tab: preferences to Sound, preferencesAppearance
    // to Appearance.
    for (const Case &c : cases) {
        MainWindowState state;
        state.select(AppSection::history);
        state.setPreferencesTab(PreferencesTab::writing);
        state.navigate(c.destination);
        EXPECT_EQ(state.selection(), c.section) << NavigationBus::name(c.destination).toStdString();
        EXPECT_EQ(state.preferencesTab(), c.tab) << NavigationBus::name(c.destination).toStdString();
    }
}

TEST(MainWindowStateTest, TheMascotsTwoRequestsInARowEndOnTheAppearanceTab)
{
    NavigationBus bus;
    MainWindowState state;
    // The bus is local, so these requests reach only this state.
    state.follow(bus);
    // The first request opens the Sound tab and the second must win over it.
    bus.post(NavigationBus::Destination::preferences);
    bus.post(NavigationBus::Destination::preferencesAppearance);
    EXPECT_EQ(state.selection(), AppSection::preferences);
    EXPECT_EQ(state.preferencesTab(), PreferencesTab::appearance);

    // Already on Preferences: the Sound request switches only the tab.
    int selections = 0;
    // The counter is connected after the first two requests, so it sees only the third.
    QObject::connect(&state, &MainWindowState::selectionChanged, &state, [&] { ++selections; });
    bus.post(NavigationBus::Destination::preferences);
    EXPECT_EQ(state.preferencesTab(), PreferencesTab::sound);
    EXPECT_EQ(selections, 0);
}

TEST(MainWindowStateTest, TheHelpMenuSetsTheTabBeforeTheSection)
{
    struct Case {
        const char *name;
        void (MainWindowState::*action)();
        AppSection section;
        PreferencesTab tab;
        std::optional<SupportSheetKind> sheet;
    };
    // The start is Insights with the Writing tab, so a case that expects either of them shows that
    // its action left it alone. Reporting an issue and sharing feedback change only the sheet.
    const Case cases[] = {
        {"what's new", &MainWindowState::showWhatsNew, AppSection::updates, PreferencesTab::writing, std::nullopt},
        {"shortcuts", &MainWindowState::showShortcuts, AppSection::preferences, PreferencesTab::shortcut, std::nullopt},
        {"microphone", &MainWindowState::showMicrophone, AppSection::home, PreferencesTab::writing, std::nullopt},
        {"languages", &MainWindowState::showLanguages, AppSection::preferences, PreferencesTab::language, std::nullopt},
        {"issue", &MainWindowState::reportIssue, AppSection::insights, PreferencesTab::writing, SupportSheetKind::issue},
        {"feedback", &MainWindowState::shareFeedback, AppSection::insights, PreferencesTab::writing,
         SupportSheetKind::feedback},
    };
    for (const Case &c : cases) {
        MainWindowState state;
        state.select(AppSection::insights);
        state.setPreferencesTab(PreferencesTab::writing);
        // The page built for the new section must already see the new tab.
        std::optional<PreferencesTab> tabWhenSelected;
        // The handler runs inside the action, at the moment the section changes, and records the
        // tab as it is then. For shortcuts it must see the Shortcut tab; if the section were set
        // first, it would record Writing and the last check would fail.
        QObject::connect(&state, &MainWindowState::selectionChanged, &state,
                         [&] { tabWhenSelected = state.preferencesTab(); });
        (state.*c.action)();
        EXPECT_EQ(state.selection(), c.section) << c.name;
        EXPECT_EQ(state.preferencesTab(), c.tab) << c.name;
        EXPECT_EQ(state.supportSheet(), c.sheet) << c.name;
        // An action that stays on Insights need not send the signal, and then there is no order to
        // check.
        if (tabWhenSelected) {
            EXPECT_EQ(*tabWhenSelected, c.tab) << c.name;
        }
    }
}
