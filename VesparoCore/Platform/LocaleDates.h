#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

// Dates and times as the user's locale writes them, for every text that
// shows a date with an abbreviated month: the locale's long date without the
// weekday and with the month abbreviated (en_US "Mar 5, 2025", en_GB
// "5 Mar 2025", de_DE "5. März 2025"), and its short time ("09:41").
//
// Pure; any thread.
class LocaleDates {
public:
    LocaleDates() = delete;

    // The locale's long date format without the weekday, "MMMM" as "MMM".
    static QString mediumDateFormat(const QLocale &locale = QLocale::system());

    static QString mediumDate(QDate date, const QLocale &locale = QLocale::system());
    static QString shortTime(QTime time, const QLocale &locale = QLocale::system());
};
