/*
 * Computes the usage figures from the history store and hands them out as ready texts and bar
 * heights. Everything runs through recompute(), which store and settings signals and pageShown()
 * trigger. It takes one reading of time, calendar and locale, derives the figures from it and then
 * emits changed(). The getters format those stored results on each call, so values read between
 * two changed() signals belong to the same computation. Accent and title are the exception and are
 * read from the settings when asked for.
 */
#include "InsightsPageModel.h"

#include "Localization/LocalizedStrings.h"
#include "Settings/AppSettings.h"
#include "Stores/TranscriptHistoryStore.h"
#include "Theme/HexColor.h"

InsightsPageModel::Environment InsightsPageModel::systemEnvironment()
{
    // Each function reads the system again when called, so a changed clock, time zone or locale is
    // picked up by the next computation.
    return {[] { return QDateTime::currentDateTime(); }, [] { return UserCalendar::current(); },
            [] { return QLocale(); }};
}

// The calendar is initialised through m_environment, which must therefore stay declared before
// m_calendar in the class.
InsightsPageModel::InsightsPageModel(TranscriptHistoryStore &historyStore, AppSettings &settings,
                                     Environment environment, QObject *parent)
    : QObject(parent)
    , m_store(historyStore)
    , m_settings(settings)
    , m_environment(std::move(environment))
    , m_calendar(m_environment.calendar())
{
    connect(&m_store, &TranscriptHistoryStore::entriesChanged, this, &InsightsPageModel::recompute);
    connect(&m_settings, &AppSettings::effectiveColorsChanged, this, &InsightsPageModel::recompute);
    connect(&m_settings, &AppSettings::interfaceLanguageChanged, this, &InsightsPageModel::recompute);
    // The figures are ready when construction ends. The changed() sent here comes before an owner
    // can connect, so the owner has to read the first state itself.
    recompute();
}

void InsightsPageModel::pageShown()
{
    // The counter tells whether loadAll() already led to a recompute through entriesChanged, which
    // avoids computing the same figures twice.
    const quint64 before = m_computations;
    m_store.loadAll();
    // A reload that failed publishes nothing; today may still have moved on.
    if (m_computations == before)
        recompute();
}

void InsightsPageModel::recompute()
{
    ++m_computations;
    // The three readings are kept as members so that later formatting and the page's heatmap use
    // the same moment and calendar as the figures.
    m_now = m_environment.now();
    m_calendar = m_environment.calendar();
    m_locale = m_environment.locale();
    const QList<TranscriptHistoryEntry> entries = m_store.entries();
    m_isEmpty = entries.isEmpty();
    m_insights = DictationInsights::compute(entries, m_calendar, m_now, assumedWordsPerMinute);
    // The layout is built only for its count and then dropped. The page builds its own from the
    // same inputs, so the number and the squares agree.
    m_activeDaysInLastYear =
        ActivityHeatmapLayout(m_insights.wordsByDayStart, m_calendar, heatmapWeeks, m_now, m_locale).activeDaysInGrid();
    // Emitted last, since listeners read the getters straight away and must not meet half-updated
    // figures.
    emit changed();
}

QColor InsightsPageModel::accent() const
{
    return colorFromHex(m_settings.effectiveAccentHex());
}

QString InsightsPageModel::navigationTitle() const
{
    return LocalizedStrings::tr(QStringLiteral("insights"), m_settings.interfaceLanguage());
}

QList<InsightsPageModel::Metric> InsightsPageModel::heroMetrics() const
{
    // Split once so that value and unit come from the same result; the unit is empty for times
    // such as "1h 5m".
    const InsightsFormat::DurationParts speaking = InsightsFormat::durationParts(m_insights.estimatedSpeakingMinutes);
    return {
        {QStringLiteral("textformat.size"), InsightsFormat::formattedNumber(m_insights.averageWordsPerSession, m_locale),
         QStringLiteral("words"), QStringLiteral("Average per session")},
        {QStringLiteral("timer"), speaking.value, speaking.unit, QStringLiteral("Estimated speaking time")},
    };
}

QList<InsightsPageModel::Tile> InsightsPageModel::weekTiles() const
{
    // Word totals get digit grouping, session counts plain digits.
    return {
        {InsightsFormat::formattedNumber(m_insights.thisWeekWords, m_locale), QStringLiteral("Words")},
        {QString::number(m_insights.thisWeekSessions), QStringLiteral("Sessions")},
        {InsightsFormat::formattedNumber(m_insights.totalWords, m_locale), QStringLiteral("All-time words")},
        {QString::number(m_insights.sessionCount), QStringLiteral("All-time sessions")},
    };
}

std::optional<InsightsFormat::ChangeBadge> InsightsPageModel::changeBadge() const
{
    return InsightsFormat::changeBadge(m_insights.weekOverWeekDeltaPercent());
}

std::optional<QString> InsightsPageModel::busiestDayLine() const
{
    // Both tests are needed: the word count decides whether there is a line to show, and the start
    // is dereferenced below.
    if (m_insights.busiestDayWords <= 0 || !m_insights.busiestDayStart)
        return std::nullopt;
    // The stored start is a point in time, so it is turned back into a date with the calendar of
    // the same computation.
    const QDate day = m_calendar.localDate(*m_insights.busiestDayStart);
    return QStringLiteral("Busiest day · ") + InsightsFormat::busiestDay(day, m_locale) + QStringLiteral(" · ")
        + InsightsFormat::formattedNumber(m_insights.busiestDayWords, m_locale) + QStringLiteral(" words");
}

QList<InsightsPageModel::Pill> InsightsPageModel::streakPills() const
{
    return {
        {QStringLiteral("calendar"), QString::number(m_insights.activeDays), QStringLiteral("Active days")},
        {QStringLiteral("bolt.fill"), QString::number(m_insights.currentStreakDays), QStringLiteral("Current streak")},
        {QStringLiteral("trophy.fill"), QString::number(m_insights.longestStreakDays), QStringLiteral("Longest streak")},
    };
}

QList<InsightsPageModel::Bar> InsightsPageModel::weeklyBars() const
{
    // One scale for all bars keeps them comparable: weeks of 500 and 1000 words become 48 and 96
    // high.
    const double scale = InsightsFormat::weeklyScale(m_insights.weeklyWordTotals);
    QList<Bar> bars;
    // The tooltip carries the exact count, which the height cannot show for small weeks raised to
    // the minimum.
    for (const qint64 words : m_insights.weeklyWordTotals)
        bars.append({InsightsFormat::barHeight(words, scale),
                     InsightsFormat::formattedNumber(words, m_locale) + QStringLiteral(" words")});
    return bars;
}
