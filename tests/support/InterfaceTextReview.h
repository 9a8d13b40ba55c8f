#pragma once

#include <QString>

// The interface texts side by side, for a native reader checking the
// translations next to screenshots: a header row ("key", then the table codes
// en fr es de pt hi hinglish) and one row per key of the English table, in its
// order, with each text as the app shows it (Linux wording, deployment tails).
// A cell is empty where that table leaves the key to English. Tab-separated
// UTF-8; a tab, line break or backslash inside a text is written as \t, \n
// or \\ so every key stays on one line.
//
// Creates the folder; replaces the file atomically. False with a message when
// it cannot be written.
bool writeInterfaceTextReview(const QString &filePath, QString *errorMessage = nullptr);
