#include "UnreadableDocuments.h"

#include <QDebug>

#include <utility>

UnreadableDocuments::UnreadableDocuments(QString logNoun, QString one, QString many)
    : m_logNoun(std::move(logNoun)), m_one(std::move(one)), m_many(std::move(many))
{
}

std::int64_t UnreadableDocuments::matching(LocalDatabase &db, const QString &collection, const QString &query,
                                           std::int64_t limit) const
{
    const std::int64_t readable = m_pageRows - m_ids.size();
    if (m_pageRows < limit)
        return readable;
    // Only the page's unreadable documents are known; the rest are counted.
    return db.count(collection, query) - m_ids.size();
}

QString UnreadableDocuments::notice() const
{
    if (m_ids.isEmpty())
        return {};
    return m_ids.size() == 1 ? m_one : m_many.arg(m_ids.size());
}

void UnreadableDocuments::found(const QStringList &ids)
{
    m_ids = ids;
    for (const QString &id : ids) {
        if (!m_reported.contains(id)) {
            m_reported.insert(id);
            qWarning().noquote() << "Quilvo:" << m_logNoun << id << "cannot be read and is not shown";
        }
    }
}
