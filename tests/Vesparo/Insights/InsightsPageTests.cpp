// The page's captures are kept under <build>/screenshots/InsightsPage/.
#include "InsightsTestSupport.h"
#include "IsolatedFolders.h"
#include "TestConfig.h"

#include "Insights/ActivityHeatmapView.h"
#include "Insights/InsightsPageModel.h"
#include "Insights/InsightsView.h"
#include "Persistence/LocalDatabase.h"
#include "Platform/InMemoryPreferencesStore.h"
#include "Settings/AppSettings.h"
#include "Stores/TranscriptHistoryStore.h"
#include "Theme/ThemeStyle.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Weeks begin on Monday here, so the current week of kNow runs from 3 March and the week before it
// from 24 February.
const UserCalendar kCalendar(kBerlin, Qt::Monday);
// Wednesday 5 March 2025, in the afternoon.
const QDateTime kNow(QDate(2025, 3, 5), QTime(15, 0), kBerlin);

// Words are joined by single spaces, so the text has exactly count words; a count of 0 gives an
// empty text.
QString wordsText(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("word");
    return list.join(QLatin1Char(' '));
}

// Counts the emissions of one signal (QtTest is not linked into the tests).
class SignalCount {
public:
    template <typename Sender, typename Signal>
    SignalCount(Sender *sender, Signal signal)
    {
        // The connection belongs to m_context and ends with it, so the signal cannot reach a
        // counter that no longer exists. The lambda takes no arguments and therefore fits signals
        // with any parameters.
        QObject::connect(sender, signal, &m_context, [this] { ++m_count; });
    }
    int count() const { return m_count; }
    void clear() { m_count = 0; }

private:
    // As a QObject it also keeps the counter from being copied or moved, so the captured this
    // stays valid.
    QObject m_context;
    int m_count = 0;
};

// Holds the store and settings that the page and its model read. Tests fill the history through
// the store or with addTakes(), then build the model or view with environment().
class InsightsPageTest : public IsolatedTest {
protected:
    // The model asks these functions for time, calendar and locale. Fixed answers keep weeks,
    // streaks and texts the same on any day and any machine.
    InsightsPageModel::Environment environment() const
    {
        return {[] { return kNow; }, [] { return kCalendar; },
                [] { return QLocale(QLocale::English, QLocale::UnitedStates); }};
    }

    // Takes written straight into the database, `daysAgo` before now.
    void addTakes(const QList<std::pair<int, QString>> &takes)
    {
        // This goes past the store, so the store does not learn of the new rows by itself. The
        // tests call search() or pageShown() afterwards to have them read.
        LocalDatabase &db = store.persistence().usableDatabase();
        db.transaction([&] {
            for (const auto &[daysAgo, text] : takes) {
                // addDays() keeps the local time, so each take lies at 15:00 of its day, even
                // across a change to or from summer time.
                const QDateTime at = kNow.addDays(-daysAgo);
                const TranscriptHistoryEntry entry{QUuid::createUuid(), at, text, std::nullopt};
                db.put(entry, QStringLiteral("history"), entry.id, at, at, text);
            }
        });
    }

    // The settings refer to the preferences, so the preferences are declared first and destroyed
    // last.
    TranscriptHistoryStore store;
    InMemoryPreferencesStore preferences;
    AppSettings settings{preferences};
};

// Saves a picture of the page in both colour schemes without comparing it to anything. Afterwards
// the page is still shown, has the new size and keeps the dark palette.
void capture(QWidget &page, const QString &state)
{
    const QString folder = QStringLiteral(QUILVO_TEST_BUILD_DIR "/screenshots/InsightsPage");
    QDir().mkpath(folder);
    page.resize(900, 1500);
    page.show();
    // Lets the pending layout and show events run, so that the pictures show the page at its final
    // size.
    QCoreApplication::processEvents();
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        page.setPalette(themePalette(scheme, QColor(10, 132, 255)));
        page.grab().save(folder + QLatin1Char('/') + state
                         + (scheme == ColorScheme::light ? QStringLiteral("-light.png") : QStringLiteral("-dark.png")));
    }
}

} // namespace

TEST_F(InsightsPageTest, AnEmptyHistoryShowsTheHeaderAndTheEmptyStateOnly)
{
    InsightsView view(store, settings, nullptr, environment());
    view.show();
    EXPECT_TRUE(view.model().isEmpty());
    EXPECT_NE(view.findChild<QWidget *>(QStringLiteral("insightsEmptyState")), nullptr);
    EXPECT_EQ(view.findChild<QWidget *>(QStringLiteral("activityPanel")), nullptr);
    EXPECT_EQ(str(view.windowTitle()), "Insights");
    capture(view, QStringLiteral("empty"));

    // The first take replaces the empty state with the figures.
    ASSERT_TRUE(store.add(QStringLiteral("hello there"), kNow, QUuid::createUuid()));
    // The replaced widgets are deleted later, and no event loop runs here to do it. Without this
    // call findChild() could still find the old empty state.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view.findChild<QWidget *>(QStringLiteral("insightsEmptyState")), nullptr);
    EXPECT_NE(view.findChild<QWidget *>(QStringLiteral("activityPanel")), nullptr);
    EXPECT_NE(view.findChild<ActivityHeatmapView *>(), nullptr);
    addTakes({{1, QStringLiteral("one two three")}, {9, QStringLiteral("four")}, {40, QStringLiteral("five six")}});
    // The takes above went straight into the database, so the page has to be shown again before
    // its figures include them.
    view.model().pageShown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    capture(view, QStringLiteral("figures"));
}

TEST_F(InsightsPageTest, ShowingThePageLoadsEveryEntryBeyondTheStoresPage)
{
    QList<std::pair<int, QString>> takes;
    // The takes are spread over today and the two days before, which gives three active days
    // however many takes there are.
    for (int i = 0; i < 230; ++i)
        takes.append({i % 3, QStringLiteral("one two")});
    addTakes(takes);
    store.search(QString());
    // The store holds only its first 200 entries. Without this limit the 230 sessions below would
    // not prove that the model reads beyond it.
    ASSERT_EQ(store.entries().size(), 200);

    InsightsPageModel model(store, settings, environment());
    model.pageShown();
    EXPECT_EQ(model.insights().sessionCount, 230);
    EXPECT_EQ(model.insights().totalWords, 460);
    EXPECT_EQ(model.activeDaysInLastYear(), 3);
}

TEST_F(InsightsPageTest, FiguresOfAWeekWithTakesAndTheWeekBefore)
{
    // This week (from Monday 3 March): 150 words in two takes, one of 12345
    // words on Monday; last week 100.
    addTakes({{0, wordsText(50)}, {2, wordsText(12295)}, {7, wordsText(100)}, {400, wordsText(10)}});
    InsightsPageModel model(store, settings, environment());
    model.pageShown();

    EXPECT_EQ(str(model.weekTiles().at(0).value), "12,345");
    EXPECT_EQ(str(model.weekTiles().at(1).value), "2");
    EXPECT_EQ(str(model.weekTiles().at(2).value), "12,455");
    EXPECT_EQ(str(model.weekTiles().at(3).value), "4");
    ASSERT_TRUE(model.changeBadge().has_value());
    // The rise is measured against last week's 100 words: (12,345 - 100) / 100 is 122.45, or
    // 12245%. The badge leaves the digits ungrouped, unlike the tiles.
    EXPECT_EQ(str(model.changeBadge()->text), "↑ 12245% vs last week");
    EXPECT_EQ(str(model.busiestDayLine().value_or(QString())), "Busiest day · Monday, Mar 3 · 12,295 words");
    EXPECT_EQ(str(model.weeklyBars().last().tooltip), "12,345 words");
    // This week is the largest of the weeks shown, so its bar has the full height.
    EXPECT_EQ(model.weeklyBars().last().height, 96);
    EXPECT_EQ(model.activeDaysInLastYear(), 3) << "the take of 400 days ago is outside the last year";

    const QList<InsightsPageModel::Metric> metrics = model.heroMetrics();
    EXPECT_EQ(str(metrics.at(0).value), "3,114"); // 12455 / 4, rounded
    EXPECT_EQ(str(metrics.at(1).value), "1h 36m"); // 12455 / 130 = 95.8
    // 96 minutes are an hour and a rest, so the value already contains both units.
    EXPECT_TRUE(metrics.at(1).unit.isEmpty());
}

TEST_F(InsightsPageTest, AHistoryOlderThanTwelveWeeksShowsAQuietWeek)
{
    // Twelve weeks up to the current one reach back to Monday 16 December 2024, and the nearer of
    // these takes lies on 25 November. The history is not empty, yet no bar has words.
    addTakes({{100, wordsText(30)}, {120, wordsText(5)}});
    InsightsPageModel model(store, settings, environment());
    model.pageShown();
    EXPECT_EQ(str(model.weekTiles().at(0).value), "0");
    EXPECT_EQ(str(model.weekTiles().at(1).value), "0");
    // Last week has no words either, so there is nothing to measure a change against.
    EXPECT_FALSE(model.changeBadge().has_value());
    const QList<InsightsPageModel::Bar> bars = model.weeklyBars();
    ASSERT_EQ(bars.size(), 12);
    for (const InsightsPageModel::Bar &bar : bars) {
        // With nothing in any week the scale is 1 and each bar stands at its floor of 8.
        EXPECT_EQ(bar.height, 8);
        EXPECT_EQ(str(bar.tooltip), "0 words");
    }
    EXPECT_EQ(str(model.streakPills().at(1).value), "0") << "no current streak";
}

TEST_F(InsightsPageTest, TheFiguresFollowTheStoresSearchAndTheAccent)
{
    addTakes({{0, QStringLiteral("apples and pears")}, {1, QStringLiteral("only pears")}});
    InsightsPageModel model(store, settings, environment());
    SignalCount changed(&model, &InsightsPageModel::changed);

    // A search left by the History page narrows the figures.
    store.search(QStringLiteral("apples"));
    // pageShown() keeps the search text that the store holds and does not go back to the whole
    // history, so only the take with "apples" counts.
    model.pageShown();
    EXPECT_EQ(model.insights().sessionCount, 1);
    store.search(QStringLiteral("plums"));
    model.pageShown();
    // A search without matches looks the same to the model as a history without takes.
    EXPECT_TRUE(model.isEmpty());

    // The calls above may have emitted the signal as well; counting starts again so that only the
    // new accent is measured.
    changed.clear();
    settings.setAccentTheme(AppThemeColor::rubyCrimson);
    // At least one emission is required; how many a change of accent causes is left open.
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(model.accent(), QColor(QStringLiteral("#FF375F")));
}
