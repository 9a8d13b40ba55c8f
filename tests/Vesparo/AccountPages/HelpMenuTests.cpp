// The help menu's entries and where each one leads.
#include "AccountPages/HelpMenu.h"
#include "AccountPages/WebPages.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// Fills the help menu with callbacks that record their names and an opener that records addresses,
// so no window or browser is needed. Triggering the entries then shows which of the two ways each
// one takes. The button's test goes through the menu's aboutToShow signal, and the last test
// checks which addresses may be opened at all.
TEST(HelpMenu, EntriesComeInThreeSectionsAndEachLeadsToItsPlace)
{
    QStringList called;
    QList<QUrl> opened;
    // The callbacks are given by position, so the names here must follow the order of the struct's
    // fields.
    SidebarHelpActions actions{
        [&] { called << "whatsNew"; },   [&] { called << "shortcuts"; },   [&] { called << "microphone"; },
        [&] { called << "languages"; },  [&] { called << "reportIssue"; }, [&] { called << "shareFeedback"; },
    };
    QMenu menu;
    // Filling has to replace what the menu held before: this entry must be missing from the list
    // below, or reopening a menu would pile up entries.
    menu.addAction(QStringLiteral("stale"));
    fillHelpMenu(menu, actions, [&](const QUrl &url) {
        opened.append(url);
        return true;
    });

    QStringList shown;
    // Section headings are separators that carry a text. The brackets mark them, so one list
    // checks headings, entries and their order together.
    for (QAction *action : menu.actions())
        shown << (action->isSeparator() ? QStringLiteral("[") + action->text() + QStringLiteral("]") : action->text());
    EXPECT_EQ(shown, (QStringList{"[Updates]", "What’s New", "[Essentials]", "Shortcuts", "Microphone", "Languages",
                                  "[Get in touch]", "Help Center", "Report an issue", "Share feedback", "Email support"}));

    // Of the eight entries six end in a callback and two, Help Center and Email support, in the
    // opener.
    for (QAction *action : menu.actions()) {
        if (!action->isSeparator())
            action->trigger();
    }
    EXPECT_EQ(called,
              (QStringList{"whatsNew", "shortcuts", "microphone", "languages", "reportIssue", "shareFeedback"}));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], WebPages::contact());
    EXPECT_EQ(opened[1], QUrl(QStringLiteral("mailto:") + WebPages::supportAddress()));
}

TEST(HelpMenu, HelpCenterAndEmailWorkWithoutTheWindowsActions)
{
    int opens = 0;
    QMenu menu;
    // No callback is set, yet every action is triggered: entries without one must do nothing, and
    // the opener still counts exactly two calls.
    fillHelpMenu(menu, SidebarHelpActions{}, [&](const QUrl &) { return ++opens > 0; });
    for (QAction *action : menu.actions())
        action->trigger();
    EXPECT_EQ(opens, 2);
}

TEST(HelpMenu, TheButtonBuildsItsMenuWhenItOpens)
{
    int reports = 0;
    SidebarHelpButton button(SidebarHelpActions{{}, {}, {}, {}, [&] { ++reports; }, {}});
    EXPECT_EQ(button.accessibleName(), "Help");
    ASSERT_NE(button.helpMenu(), nullptr);
    // Sent by hand, this signal fills the menu as opening it would, without a popup that waits for
    // the user.
    emit button.helpMenu()->aboutToShow();
    const QList<QAction *> entries = button.helpMenu()->actions();
    const auto report = std::find_if(entries.begin(), entries.end(),
                                     [](QAction *action) { return action->text() == "Report an issue"; });
    ASSERT_NE(report, entries.end());
    (*report)->trigger();
    EXPECT_EQ(reports, 1);
}

TEST(WebPages, OnlySecureWebAndMailAddressesAreHandedToTheDesktop)
{
    const struct {
        const char *address;
        bool openable;
    } cases[] = {
        {"https://www.example.org/contact", true},
        {"mailto:help@example.org", true},
        {"http://www.example.org/contact", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https:///nohost", false},
        {"mailto:", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WebPages::isOpenable(QUrl(QString::fromLatin1(c.address))), c.openable) << c.address;
    // The program's own addresses must pass the same check, or their links would lead nowhere.
    for (const QUrl &page : {WebPages::contact(), WebPages::privacyPolicy(), WebPages::termsOfService(),
                             WebPages::cookiePolicy(), WebPages::releaseNotes(), WebPages::supportMail()})
        EXPECT_TRUE(WebPages::isOpenable(page)) << page.toString().toStdString();
}

} // namespace
