#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

#include <optional>

// Reading the address the web portal returns to after a sign-in.
namespace WebAuthCallback {

// Scheme "quilvo", host "auth", path "/callback" or empty, each compared as
// written in the address (no case folding, no percent-decoding).
bool isCallbackAddress(const QString &address);

// Every parameter of the address's query, then of its fragment (a fragment
// entry replaces a query entry of the same name; a later entry an earlier
// one), read from the address's own text. Query items: name and value
// percent-decoded, then "+" read as a space; items without "=" are skipped.
// Fragment entries: exactly one "=", the name as it is, the value with "+"
// read as a space and then percent-decoded (kept undecoded when that fails).
QHash<QString, QString> parameters(const QString &address);

// A lifetime in seconds: an optional sign and decimal digits that fit a
// signed 64-bit integer; none for anything else.
std::optional<qint64> lifetime(const QString &text);

} // namespace WebAuthCallback
