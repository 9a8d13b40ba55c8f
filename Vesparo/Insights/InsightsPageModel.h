#pragma once

#include "ActivityHeatmapLayout.h"
#include "InsightsFormat.h"

#include "Stores/DictationInsights.h"
#include "Stores/UserCalendar.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class AppSettings;
class TranscriptHistoryStore;

// The Insights page's figures: the usage figures of the entries the history
// store holds (each entry one session), with the texts and sizes the page
// shows. Read-only: the page changes no data.
//
// The figures are worked out again, with the current time, calendar and
// locale, when the page is shown, when the store publishes its entries and
// when the accent or the interface language changes; reading them costs
// nothing. Main thread only; the store and the settings must outlive it.
class InsightsPageModel : public QObject {
    Q_OBJECT
public:
    static constexpr double assumedWordsPerMinute = 130;
    static constexpr int heatmapWeeks = 53;

    // The time, the user's calendar and the locale, read at each
    // computation; tests fix them.
    struct Environment {
        std::function<QDateTime()> now;
        std::function<UserCalendar()> calendar;
        std::function<QLocale()> locale;
    };
    static Environment systemEnvironment();

    InsightsPageModel(TranscriptHistoryStore &historyStore, AppSettings &settings,
                      Environment environment = systemEnvironment(), QObject *parent = nullptr);

    // The page appeared: the store loads every entry (its search kept).
    void pageShown();

    const DictationInsights &insights() const { return m_insights; }
    // No entries: the page shows its empty state only.
    bool isEmpty() const { return m_isEmpty; }
    QColor accent() const;
    QString navigationTitle() const;
    QDateTime computedAt() const { return m_now; }
    UserCalendar calendar() const { return m_calendar; }
    QLocale locale() const { return m_locale; }

    struct Metric {
        QString symbol;
        QString value;
        QString unit;
        QString label;
    };
    QList<Metric> heroMetrics() const;

    struct Tile {
        QString value;
        QString label;
    };
    QList<Tile> weekTiles() const;
    std::optional<InsightsFormat::ChangeBadge> changeBadge() const;
    // "Busiest day · Wednesday, Mar 5 · 1,234 words"; none without one.
    std::optional<QString> busiestDayLine() const;

    struct Pill {
        QString symbol;
        QString value;
        QString label;
    };
    QList<Pill> streakPills() const;
    // The active days of the heatmap's own days, from its first Sunday to today.
    int activeDaysInLastYear() const { return m_activeDaysInLastYear; }

    struct Bar {
        double height = 0;
        QString tooltip;
    };
    // One per week, oldest first; the last is this week.
    QList<Bar> weeklyBars() const;

signals:
    // The figures were worked out again.
    void changed();

private:
    void recompute();

    TranscriptHistoryStore &m_store;
    AppSettings &m_settings;
    Environment m_environment;
    DictationInsights m_insights;
    bool m_isEmpty = true;
    QDateTime m_now;
    UserCalendar m_calendar;
    QLocale m_locale;
    int m_activeDaysInLastYear = 0;
    quint64 m_computations = 0;
};
