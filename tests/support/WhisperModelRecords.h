#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <cstring>

// Where the vocabulary and the tensor records of a whisper model file lie,
// for tests that damage them. Reads files of the test-model generator's
// kind: 80 or 128 mels, whole records to the end.
namespace WhisperModelRecords {

inline qint32 int32At(const QByteArray &bytes, qsizetype at)
{
    quint32 value = 0;
    std::memcpy(&value, bytes.constData() + at, 4);
    return static_cast<qint32>(value);
}

inline void setInt32(QByteArray &bytes, qsizetype at, qint32 value)
{
    const quint32 raw = static_cast<quint32>(value);
    std::memcpy(bytes.data() + at, &raw, 4);
}

// The token count follows the header and its filter bank.
inline qsizetype vocabularyStart(const QByteArray &model)
{
    return 4 * 14 + 4 * qsizetype(int32At(model, 4 + 4 * 9)) * 201;
}

struct Record {
    qsizetype start;     // its dimension count
    qint32 dimensions;
    QByteArray name;
    qsizetype dataStart; // past its name
    qsizetype end;       // past its data
};

inline qsizetype tableStart(const QByteArray &model)
{
    qsizetype at = vocabularyStart(model);
    const qint32 tokens = int32At(model, at);
    at += 4;
    for (qint32 i = 0; i < tokens; ++i)
        at += 4 + int32At(model, at);
    return at;
}

// The records in file order; data sizes from their f32 or f16 types.
inline QList<Record> records(const QByteArray &model)
{
    QList<Record> found;
    for (qsizetype at = tableStart(model); at + 12 <= model.size();) {
        Record record;
        record.start = at;
        record.dimensions = int32At(model, at);
        const qint32 nameLength = int32At(model, at + 4);
        const qint32 type = int32At(model, at + 8);
        qsizetype elements = 1;
        for (qint32 i = 0; i < record.dimensions; ++i)
            elements *= int32At(model, at + 12 + 4 * i);
        const qsizetype nameStart = at + 12 + 4 * qsizetype(record.dimensions);
        record.name = model.mid(nameStart, nameLength);
        record.dataStart = nameStart + nameLength;
        record.end = record.dataStart + elements * (type == 0 ? 4 : 2);
        found.append(record);
        at = record.end;
    }
    return found;
}

} // namespace WhisperModelRecords
