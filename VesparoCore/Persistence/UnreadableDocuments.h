#pragma once

#include "LocalDatabase.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>

// The documents of one collection that the store's last load could not read
// (an empty payload, one that does not decode). They are left out of what the
// store shows; notice() says how many, and each one is named on the log once
// for the store's life. Main thread, like the stores.
class UnreadableDocuments {
public:
    // `logNoun` names one document on the log ("history entry"); `one` is the
    // notice for a single document, `many` the one for several, with "%1"
    // for their number.
    UnreadableDocuments(QString logNoun, QString one, QString many);

    // One page of the collection without the documents that cannot be read,
    // which replace those of the last load. Throws a PersistenceFailure when
    // the page itself cannot be read (the last load's documents stay).
    template <JsonRecord T>
    QList<T> load(LocalDatabase &db, const QString &collection, const QString &query = {},
                  std::int64_t limit = std::numeric_limits<std::int64_t>::max())
    {
        QStringList skipped;
        QList<T> page = db.loadReadable<T>(collection, query, limit, 0, skipped);
        found(skipped);
        m_pageRows = page.size() + skipped.size();
        return page;
    }

    // How many readable documents match the query of the last load, which
    // read at most `limit`: a page that was not full holds every match, so
    // it needs no second scan.
    std::int64_t matching(LocalDatabase &db, const QString &collection, const QString &query,
                          std::int64_t limit) const;

    // The ids the last load left out.
    QStringList ids() const { return m_ids; }
    // What the store's page says about them; a null string when none.
    QString notice() const;

private:
    void found(const QStringList &ids);

    QString m_logNoun;
    QString m_one;
    QString m_many;
    QStringList m_ids;
    std::int64_t m_pageRows = 0;
    // Named on the log already.
    QSet<QString> m_reported;
};
