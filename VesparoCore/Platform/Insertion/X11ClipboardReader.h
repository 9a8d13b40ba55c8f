#pragma once

#include "Platform/InsertionPlatform.h"

#include <QByteArray>
#include <QDeadlineTimer>

#include <functional>
#include <memory>
#include <optional>

class X11Connection;

// Reads what another program offers on the X11 CLIPBOARD selection, through
// a connection of its own and within bounds of time and size, as the formats
// Qt's clipboard names them: the text once, as "text/plain" (UTF-8), the rest
// by their target's name. Left out: the targets that only describe the
// selection (TARGETS, TIMESTAMP, MULTIPLE, SAVE_TARGETS, ...), the text's
// other encodings, and every image format but one (image/png where offered):
// an owner converts an image into each format it names, on request, and a
// large one takes seconds and tens of megabytes per format. An owner that
// does not answer in time ends the reading, keeping what came before; a
// format larger than what is left of the size bound is left out. One thread
// only.
class X11ClipboardReader {
public:
    struct Bounds {
        int timeMs = 1000;
        qsizetype bytes = 32 * 1024 * 1024;
    };

    // `wait` serves the caller's event loop for the given milliseconds while
    // the owner answers; without one the reader sleeps on its connection.
    explicit X11ClipboardReader(std::unique_ptr<X11Connection> connection, std::function<void(int)> wait = {});
    ~X11ClipboardReader();
    X11ClipboardReader(const X11ClipboardReader &) = delete;
    X11ClipboardReader &operator=(const X11ClipboardReader &) = delete;

    // None when the display cannot be opened. An empty name is $DISPLAY.
    static std::unique_ptr<X11ClipboardReader> open(const QByteArray &displayName = {},
                                                    std::function<void(int)> wait = {});

    ClipboardBackup read(Bounds bounds);
    ClipboardBackup read() { return read(Bounds{}); }

private:
    enum class Outcome { data, refused, tooLarge, timedOut };
    struct Conversion {
        Outcome outcome = Outcome::refused;
        QByteArray bytes;
        int format = 8;
    };

    Conversion convert(unsigned long requestor, unsigned long target, const QDeadlineTimer &deadline,
                       qsizetype limit);
    // Waits for the next event of this type on the requestor; false at the
    // deadline.
    bool nextEvent(unsigned long requestor, int type, void *event, const QDeadlineTimer &deadline);
    void waitSlice(const QDeadlineTimer &deadline);

    std::unique_ptr<X11Connection> m_connection;
    std::function<void(int)> m_wait;
};
