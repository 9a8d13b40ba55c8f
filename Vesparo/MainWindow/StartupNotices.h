#pragma once

#include <QObject>
#include <QStringList>

// What the start found wrong with the user's files and what was done about
// it (a damaged file kept aside, a file left alone), and a damaged file
// kept aside later in the run, shown above every page of the main window
// until the user dismisses it. `changed` after every
// change. Main thread.
class StartupNotices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Adds a notice; an empty one, or one already there, is not added twice.
    void add(const QString &text);
    QStringList notices() const { return m_notices; }
    bool isEmpty() const { return m_notices.isEmpty(); }
    // Removes every notice.
    void dismiss();

signals:
    void changed();

private:
    QStringList m_notices;
};
