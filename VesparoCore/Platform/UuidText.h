#pragma once

#include <QString>
#include <QUuid>

// The text of a UUID wherever one is stored (file and folder names, journals,
// database rows): upper case, 36 characters, no braces
// ("6F9619FF-8B86-D011-B42D-00C04FC964FF").
inline QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}
