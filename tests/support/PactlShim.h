#pragma once

#include <QList>
#include <QString>

// A "pactl" in a folder of its own that runs the real one, except that while
// the hold is on, its questions of the sound server (those asked for JSON, as
// the app asks them) wait without end, as against a server that does not
// answer. Each run is noted with its process id. The test and a child it
// starts may each make one on the same folder.
class PactlShim {
public:
    // Writes the shim into `folder` (which must exist) unless it is there.
    explicit PactlShim(const QString &folder);

    bool isValid() const { return m_valid; }
    // Puts the folder first on this process's PATH (its children inherit it).
    void useInThisProcess() const;
    // From now on every question waits until the shim is killed.
    bool hold() const;

    // The process ids of the runs so far; of those that wait on the hold.
    QList<qint64> runs() const;
    QList<qint64> heldRuns() const;
    // The runs that have not ended (a zombie has ended).
    QList<qint64> running() const;

private:
    QString path(const QString &name) const { return m_folder + QLatin1Char('/') + name; }
    QList<qint64> pidsIn(const QString &name) const;

    QString m_folder;
    bool m_valid = false;
};
