#pragma once

#include "Platform/InsertionPlatform.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class X11ClipboardReader;

// The desktop clipboard (the CLIPBOARD selection) through QClipboard: backup
// of what another program offers, replacement by plain text, restore, and a
// count of its changes. On X11 another program's clipboard is read within
// bounds of time and size (X11ClipboardReader): Qt's own reading waits up to
// five seconds for each format and reads every one it is offered. Main
// thread only; needs a QGuiApplication.
class SystemClipboard : public QObject {
    Q_OBJECT
public:
    // `wait` serves the event loop for the given milliseconds while another
    // program answers (none: a short event loop of its own).
    explicit SystemClipboard(std::function<void(int)> wait = {}, QObject *parent = nullptr);
    ~SystemClipboard() override;

    ClipboardBackup backup();
    // Clears the clipboard once, then offers every format of the backup.
    void restore(const ClipboardBackup &backup);
    void setText(const QString &text);
    // The primary selection (where there is one), which is not backed up.
    void setPrimaryText(const QString &text);
    quint64 changeCount() const { return m_changes; }
    // The clipboard's text; none when it holds none.
    std::optional<QString> text() const;

private:
    std::function<void(int)> m_wait;
    std::unique_ptr<X11ClipboardReader> m_reader;
    bool m_readerOpened = false;
    quint64 m_changes = 0;
};
