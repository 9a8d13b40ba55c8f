#pragma once

#include "Stores/NoteEntry.h"

#include <QAbstractListModel>
#include <QList>

class NoteStore;

// The notes column's rows: the store's listed notes in its order (pinned
// first, then the latest update), each with its title, its body on one
// line, its date and its pin. Follows the store's published list. Main
// thread; the store must outlive it.
class NotesListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, BodyPreviewRole, DateTextRole, PinnedRole };

    explicit NotesListModel(NoteStore &store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row of a note; -1 when it is not listed.
    int rowOf(const QUuid &id) const;
    QUuid idAt(int row) const;

    // The body as one line: every line feed a space.
    static QString bodyPreview(const QString &body);

private:
    void reload();

    NoteStore &m_store;
    QList<NoteEntry> m_notes;
};
