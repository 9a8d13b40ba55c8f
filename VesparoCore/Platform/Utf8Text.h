#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// UTF-8 conversions that never substitute: secrets and URLs must not change
// on the way.
namespace Utf8Text {

// None when the text holds a lone surrogate (it would come back as U+FFFD).
std::optional<QByteArray> encodeLossless(const QString &text);
// None when the bytes are not valid UTF-8.
std::optional<QString> decodeStrict(const QByteArray &bytes);

} // namespace Utf8Text
