/*
 * Turns usage figures into display text and bar heights. The functions keep no state and do not
 * call each other, but the scale for barHeight() is meant to come from weeklyScale(), which never
 * returns less than 1. Those that depend on language take the locale as an argument.
 */
#include "InsightsFormat.h"

#include <algorithm>
#include <limits>

namespace InsightsFormat {

QString formattedNumber(qint64 value, const QLocale &locale)
{
    // Work on a copy, with the one option cleared that would suppress the group separators.
    QLocale grouped = locale;
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    return grouped.toString(value);
}

DurationParts durationParts(qint64 minutes)
{
    if (minutes < 60)
        return {QString::number(minutes), QStringLiteral("min")};
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    // The unit stays empty for mixed values because the text already holds both: 65 gives "1h 5m",
    // while 120 gives "2" and "hrs".
    if (rest != 0)
        return {QStringLiteral("%1h %2m").arg(hours).arg(rest), QString()};
    return {QString::number(hours), hours == 1 ? QStringLiteral("hr") : QStringLiteral("hrs")};
}

std::optional<ChangeBadge> changeBadge(std::optional<qint64> deltaPercent)
{
    if (!deltaPercent)
        return std::nullopt;
    const qint64 delta = *deltaPercent;
    const bool rising = delta >= 0;
    // The magnitude of the most negative value does not fit; no real change gets there.
    const qint64 magnitude = rising ? delta : (delta == std::numeric_limits<qint64>::min() ? 0 : -delta);
    const QString arrow = rising ? QStringLiteral("↑ ") : QStringLiteral("↓ ");
    return ChangeBadge{arrow + QString::number(magnitude) + QStringLiteral("% vs last week"), rising};
}

QString busiestDay(QDate day, const QLocale &locale)
{
    // The locale's long date, its month abbreviated and its year left out
    // with the separators that joined it to the rest.
    const QString format = locale.dateFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            // Letters inside quotes are literal text, not fields. A doubled quote toggles twice
            // and leaves the state as it was.
            quoted = !quoted;
            out.append(c);
            ++i;
            continue;
        }
        if (quoted || (c != QLatin1Char('y') && c != QLatin1Char('M'))) {
            out.append(c);
            ++i;
            continue;
        }
        qsizetype run = 1;
        while (i + run < format.size() && format.at(i + run) == c)
            ++run;
        if (c == QLatin1Char('M')) {
            // Only the full month name is shortened; a month given as a number or already
            // abbreviated is copied as it is.
            out.append(run == 4 ? QStringLiteral("MMM") : format.mid(i, run));
            i += run;
            continue;
        }
        auto separator = [](QChar s) { return s.isSpace() || s == u',' || s == u'.' || s == u'/' || s == u'-'; };
        qsizetype next = i + run;
        // A leading year takes the separators after it, a later one those before it: "dddd, MMMM
        // d, yyyy" becomes "dddd, MMM d".
        if (out.isEmpty()) {
            while (next < format.size() && separator(format.at(next)))
                ++next;
        } else {
            while (!out.isEmpty() && separator(out.back()) && out.back() != u'.')
                out.chop(1);
            // A day written "d." keeps its point.
        }
        i = next;
    }
    return locale.toString(day, out.trimmed());
}

double weeklyScale(std::span<const qint64> weeks)
{
    // max_element returns the end iterator for an empty range, which must not be dereferenced.
    if (weeks.empty())
        return 1;
    const qint64 largest = *std::max_element(weeks.begin(), weeks.end());
    return largest >= 2 ? double(largest) : 1.0;
}

double barHeight(qint64 words, double scale)
{
    // The scale must be above 0. At scale 1000, 250 words give 24, while 50 words would give 4.8
    // and are raised to 8, as is a week without words.
    return std::max(double(words) / scale * maximumBarHeight, minimumBarHeight);
}

} // namespace InsightsFormat
