#include "NotesListModel.h"

#include "NotesPageModel.h"

#include "Stores/NoteStore.h"

NotesListModel::NotesListModel(NoteStore &store, QObject *parent) : QAbstractListModel(parent), m_store(store)
{
    m_notes = m_store.notes();
    connect(&m_store, &NoteStore::notesChanged, this, &NotesListModel::reload);
}

void NotesListModel::reload()
{
    beginResetModel();
    m_notes = m_store.notes();
    endResetModel();
}

int NotesListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_notes.size());
}

QVariant NotesListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const NoteEntry &note = m_notes.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return note.title;
    case IdRole:
        return note.id;
    case BodyPreviewRole:
        return bodyPreview(note.body);
    case DateTextRole:
        return NotesPageModel::noteDateText(note.updatedAt);
    case PinnedRole:
        return note.isPinned;
    default:
        return {};
    }
}

QHash<int, QByteArray> NotesListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "noteId");
    names.insert(BodyPreviewRole, "bodyPreview");
    names.insert(DateTextRole, "dateText");
    names.insert(PinnedRole, "pinned");
    return names;
}

int NotesListModel::rowOf(const QUuid &id) const
{
    for (int row = 0; row < m_notes.size(); ++row) {
        if (m_notes.at(row).id == id)
            return row;
    }
    return -1;
}

QUuid NotesListModel::idAt(int row) const
{
    return row >= 0 && row < m_notes.size() ? m_notes.at(row).id : QUuid();
}

QString NotesListModel::bodyPreview(const QString &body)
{
    QString line = body;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}
