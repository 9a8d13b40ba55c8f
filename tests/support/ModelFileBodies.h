#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>

// Model files whose header passes the speech worker's check, `size` bytes
// long: what a download without a known digest must at least look like, and
// what readiness takes for a model of the right kind. They do not load.
namespace ModelFileBodies {

inline void appendInt32(QByteArray &out, qint32 value)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((static_cast<quint32>(value) >> (8 * i)) & 0xff));
}

inline QByteArray speechModelBody(int size, char fill = 's')
{
    QByteArray out;
    appendInt32(out, 0x67676d6c);
    for (qint32 field : {51865, 1500, 384, 6, 4, 448, 384, 6, 4, 80, 1, 80, 201})
        appendInt32(out, field);
    return out + QByteArray(std::max(0, size - int(out.size())), fill);
}

inline QByteArray vadModelBody(int size = 1000)
{
    QByteArray out;
    appendInt32(out, 0x67676d6c);
    appendInt32(out, 10);
    out.append("silero-16k");
    return out + QByteArray(std::max(0, size - int(out.size())), 'v');
}

} // namespace ModelFileBodies
