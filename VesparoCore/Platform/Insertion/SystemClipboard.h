#pragma once

#include "Platform/InsertionPlatform.h"

#include <QObject>

#include <optional>

// The desktop clipboard (the CLIPBOARD selection) through QClipboard: backup
// of every format another program offers, replacement by plain text, restore,
// and a count of its changes. Main thread only; needs a QGuiApplication.
class SystemClipboard : public QObject {
    Q_OBJECT
public:
    explicit SystemClipboard(QObject *parent = nullptr);

    ClipboardBackup backup() const;
    // Clears the clipboard once, then offers every format of the backup.
    void restore(const ClipboardBackup &backup);
    void setText(const QString &text);
    // The primary selection (where there is one), which is not backed up.
    void setPrimaryText(const QString &text);
    quint64 changeCount() const { return m_changes; }
    // The clipboard's text; none when it holds none.
    std::optional<QString> text() const;

private:
    quint64 m_changes = 0;
};
