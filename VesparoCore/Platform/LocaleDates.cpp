#include "LocaleDates.h"

namespace {

bool isSeparator(QChar c)
{
    return c.isSpace() || c == QLatin1Char(',') || c == QLatin1Char('.') || c == QLatin1Char('/')
        || c == QLatin1Char('-');
}

} // namespace

QString LocaleDates::mediumDateFormat(const QLocale &locale)
{
    const QString format = locale.dateFormat(QLocale::LongFormat);
    QString out;
    out.reserve(format.size());
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            out.append(c);
            ++i;
            continue;
        }
        if (quoted || (c != QLatin1Char('d') && c != QLatin1Char('M'))) {
            out.append(c);
            ++i;
            continue;
        }
        qsizetype run = 1;
        while (i + run < format.size() && format.at(i + run) == c)
            ++run;
        if (c == QLatin1Char('d') && run >= 3) {
            // The weekday goes with the separators that joined it to the rest.
            qsizetype next = i + run;
            if (out.isEmpty() || next < format.size()) {
                while (next < format.size() && isSeparator(format.at(next)))
                    ++next;
            } else {
                while (!out.isEmpty() && isSeparator(out.back()))
                    out.chop(1);
            }
            i = next;
            continue;
        }
        out.append(c == QLatin1Char('M') && run == 4 ? QStringLiteral("MMM") : format.mid(i, run));
        i += run;
    }
    return out.trimmed();
}

QString LocaleDates::mediumDate(QDate date, const QLocale &locale)
{
    return locale.toString(date, mediumDateFormat(locale));
}

QString LocaleDates::shortTime(QTime time, const QLocale &locale)
{
    return locale.toString(time, QLocale::ShortFormat);
}
