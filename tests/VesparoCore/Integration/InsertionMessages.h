#pragma once

#include <QString>

// What the inserter tells the user when the text stays on the clipboard.
inline const QString kAccessibilityOff = QString::fromUtf8(
    "Accessibility is off — turn on assistive technologies in your desktop’s accessibility settings, then try again. "
    "Text is on the clipboard if needed.");
inline const QString kNoTarget = QString::fromUtf8(
    "No text field was captured — click where you want to type, then dictate again. Text is on the clipboard if "
    "needed.");
inline const QString kPassword = QString::fromUtf8(
    "Password fields are skipped for safety — text is on the clipboard if you need it elsewhere.");
inline const QString kWindowChanged =
    QString::fromUtf8("Window changed — text copied to clipboard. Press Ctrl+V to paste.");
inline const QString kAppClosed = QString::fromUtf8("The original app closed — text is on the clipboard if needed.");
inline const QString kNoKeystrokes = QString::fromUtf8(
    "Quilvo cannot send keystrokes in this session — text is on the clipboard. Press Ctrl+V to paste.");
inline const QString kEditorSilent = QString::fromUtf8(
    "Editor did not answer in time — text is on the clipboard. Click the field and press Ctrl+V once.");
inline const QString kSecureInput = QString::fromUtf8(
    "Another program’s keyboard grab is blocking automatic typing — text is on the clipboard. Click a normal field "
    "and press Ctrl+V, or dictate again outside the secure field.");
