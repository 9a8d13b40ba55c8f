#include "Platform/Insertion/X11ClipboardReader.h"

#include "Platform/X11/X11Connection.h"

#include <QList>
#include <QString>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>

namespace {

constexpr int kSliceMs = 5;

// Targets that say something about the selection rather than hold its data,
// and the text's encodings other than the one read.
const char *const kNoData[] = {
    "TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY", "INCR",
    "ATOM_PAIR", "PIXMAP", "BITMAP", "DRAWABLE", "COLORMAP", "TEXT", "COMPOUND_TEXT", "STRING", "UTF8_STRING",
    "text/plain", "text/plain;charset=utf-8", "text/x-moz-url",
};

bool holdsNoData(const QByteArray &name)
{
    // Qt's own formats describe its in-process data.
    if (name.startsWith("application/x-qt-"))
        return true;
    return std::any_of(std::begin(kNoData), std::end(kNoData), [&](const char *entry) { return name == entry; });
}

// Xlib hands 32-bit items over as longs and 16-bit ones as shorts.
QByteArray bytesOf(const unsigned char *data, unsigned long count, int format)
{
    QByteArray bytes;
    if (format == 32) {
        const auto *items = reinterpret_cast<const unsigned long *>(data);
        for (unsigned long i = 0; i < count; ++i) {
            const quint32 item = quint32(items[i]);
            bytes.append(reinterpret_cast<const char *>(&item), sizeof item);
        }
    } else if (format == 16) {
        const auto *items = reinterpret_cast<const unsigned short *>(data);
        for (unsigned long i = 0; i < count; ++i) {
            const quint16 item = quint16(items[i]);
            bytes.append(reinterpret_cast<const char *>(&item), sizeof item);
        }
    } else {
        bytes = QByteArray(reinterpret_cast<const char *>(data), qsizetype(count));
    }
    return bytes;
}

} // namespace

X11ClipboardReader::X11ClipboardReader(std::unique_ptr<X11Connection> connection, std::function<void(int)> wait)
    : m_connection(std::move(connection)), m_wait(std::move(wait))
{
}

X11ClipboardReader::~X11ClipboardReader() = default;

std::unique_ptr<X11ClipboardReader> X11ClipboardReader::open(const QByteArray &displayName,
                                                             std::function<void(int)> wait)
{
    auto connection = X11Connection::open(displayName);
    if (!connection)
        return nullptr;
    return std::make_unique<X11ClipboardReader>(std::move(connection), std::move(wait));
}

void X11ClipboardReader::waitSlice(const QDeadlineTimer &deadline)
{
    const int ms = int(std::clamp<qint64>(deadline.remainingTime(), 0, kSliceMs));
    if (ms <= 0)
        return;
    if (m_wait) {
        m_wait(ms);
        return;
    }
    pollfd socket{m_connection->fileDescriptor(), POLLIN, 0};
    ::poll(&socket, 1, ms);
}

bool X11ClipboardReader::nextEvent(unsigned long requestor, int type, void *event, const QDeadlineTimer &deadline)
{
    Display *display = m_connection->display();
    for (;;) {
        if (m_connection->isBroken())
            return false;
        if (XCheckTypedWindowEvent(display, requestor, type, static_cast<XEvent *>(event)))
            return true;
        if (deadline.hasExpired())
            return false;
        waitSlice(deadline);
    }
}

X11ClipboardReader::Conversion X11ClipboardReader::convert(unsigned long requestor, unsigned long target,
                                                           const QDeadlineTimer &deadline, qsizetype limit)
{
    Display *display = m_connection->display();
    const Atom clipboard = m_connection->atom("CLIPBOARD");
    const Atom property = m_connection->atom("_QUILVO_CLIPBOARD_BACKUP");
    // Changes of earlier conversions' properties say nothing about this one.
    XEvent stale;
    while (XCheckTypedWindowEvent(display, requestor, PropertyNotify, &stale)) {
    }
    XDeleteProperty(display, requestor, property);
    XConvertSelection(display, clipboard, target, property, requestor, CurrentTime);
    XFlush(display);

    XEvent event;
    do {
        if (!nextEvent(requestor, SelectionNotify, &event, deadline))
            return {Outcome::timedOut, {}, 8};
    } while (event.xselection.target != target); // a late answer to an earlier request
    if (event.xselection.property == None)
        return {Outcome::refused, {}, 8};

    const auto take = [&](Conversion &conversion, Atom *type) {
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        const long longs = long(std::min<qsizetype>(limit / 4 + 1, 0x1fffffff));
        X11Connection::ErrorTrap trap(*m_connection);
        const int status = XGetWindowProperty(display, requestor, property, 0, longs, True, AnyPropertyType, type,
                                              &format, &count, &after, &data);
        const bool read = status == Success && !trap.failed();
        if (read && data) {
            conversion.bytes += bytesOf(data, count, format);
            conversion.format = format;
        }
        if (data)
            XFree(data);
        // Left over: more than the bound allows.
        return read && after == 0;
    };

    Conversion conversion{Outcome::data, {}, 8};
    Atom type = None;
    if (!take(conversion, &type))
        return {Outcome::tooLarge, {}, 8};
    if (type != m_connection->atom("INCR"))
        return conversion.bytes.size() > limit ? Conversion{Outcome::tooLarge, {}, 8} : conversion;

    // An incremental transfer: the owner writes each part once the last one
    // was deleted (reading deletes it), and ends with an empty one. Its first
    // value is a lower bound of the whole size.
    if (conversion.bytes.size() >= 4 && qsizetype(*reinterpret_cast<const quint32 *>(conversion.bytes.constData())) > limit)
        return {Outcome::tooLarge, {}, 8};
    Conversion whole{Outcome::data, {}, 8};
    for (;;) {
        XEvent change;
        if (!nextEvent(requestor, PropertyNotify, &change, deadline))
            return {Outcome::timedOut, {}, 8};
        if (change.xproperty.atom != property || change.xproperty.state != PropertyNewValue)
            continue;
        Conversion part{Outcome::data, {}, 8};
        if (!take(part, &type))
            return {Outcome::tooLarge, {}, 8};
        // No property: the change was the owner's first value, read already.
        if (type == None)
            continue;
        if (part.bytes.isEmpty())
            return whole;
        whole.bytes += part.bytes;
        whole.format = part.format;
        if (whole.bytes.size() > limit)
            return {Outcome::tooLarge, {}, 8};
    }
}

ClipboardBackup X11ClipboardReader::read(Bounds bounds)
{
    ClipboardBackup backup;
    if (!m_connection || m_connection->isBroken())
        return backup;
    Display *display = m_connection->display();
    const QDeadlineTimer deadline(bounds.timeMs);
    if (XGetSelectionOwner(display, m_connection->atom("CLIPBOARD")) == None)
        return backup;

    // A window of its own for each reading: answers that come after its end
    // go nowhere.
    const Window requestor = XCreateSimpleWindow(display, m_connection->root(), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display, requestor, PropertyChangeMask);

    const Conversion targets =
        convert(requestor, m_connection->atom("TARGETS"), deadline, 64 * 1024);
    QList<Atom> offered;
    if (targets.outcome == Outcome::data && targets.format == 32) {
        for (qsizetype i = 0; i + 4 <= targets.bytes.size(); i += 4)
            offered.append(Atom(*reinterpret_cast<const quint32 *>(targets.bytes.constData() + i)));
    }
    QList<QByteArray> names;
    for (const Atom atom : offered) {
        X11Connection::ErrorTrap trap(*m_connection);
        char *name = XGetAtomName(display, atom);
        names.append(name && !trap.failed() ? QByteArray(name) : QByteArray());
        if (name)
            XFree(name);
    }

    // The text once, in the best encoding offered; then the other formats in
    // the owner's order, one image among them.
    QList<QPair<QString, Atom>> wanted;
    for (const char *encoding : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "text/plain"}) {
        const qsizetype index = names.indexOf(QByteArray(encoding));
        if (index >= 0) {
            wanted.append({QStringLiteral("text/plain"), offered.at(index)});
            break;
        }
    }
    const qsizetype png = names.indexOf(QByteArray("image/png"));
    bool image = false;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray &name = names.at(i);
        if (name.isEmpty() || holdsNoData(name))
            continue;
        if (name.startsWith("image/")) {
            if (image || (png >= 0 && i != png))
                continue;
            image = true;
        }
        const QString format = QString::fromLatin1(name);
        if (std::none_of(wanted.cbegin(), wanted.cend(), [&](const auto &entry) { return entry.first == format; }))
            wanted.append({format, offered.at(i)});
    }

    qsizetype left = bounds.bytes;
    for (const auto &[format, target] : wanted) {
        const Conversion conversion = convert(requestor, target, deadline, left);
        if (conversion.outcome == Outcome::timedOut)
            break;
        if (conversion.outcome != Outcome::data)
            continue;
        QByteArray bytes = conversion.bytes;
        // STRING is Latin-1; Qt's text is UTF-8.
        if (target == XA_STRING)
            bytes = QString::fromLatin1(bytes).toUtf8();
        left -= bytes.size();
        backup.formats.append({format, bytes});
    }
    XDestroyWindow(display, requestor);
    XFlush(display);
    return backup;
}
