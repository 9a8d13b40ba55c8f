// The clipboard backup against a clipboard owner of our own on Xvfb: an X
// client on a thread of its own that offers formats the way toolkits do (an
// image in several formats, the text in several encodings, targets that only
// describe the selection), sends large data in parts, or stops answering.
#include "Platform/Insertion/X11ClipboardReader.h"

#include "XvfbSession.h"

#include <QElapsedTimer>
#include <QMutex>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <poll.h>
#include <thread>

namespace {

struct Offer {
    QByteArray target;
    QByteArray data;
};

// Owns the CLIPBOARD selection from its start until it ends.
class FakeOwner {
public:
    // Answers every request for a target up to (not including) `silentFrom`;
    // from that one on it answers nothing. Data larger than `partBytes` goes
    // in parts (INCR).
    FakeOwner(const QByteArray &display, QList<Offer> offers, QByteArray silentFrom = {}, int partBytes = 64 * 1024)
        : m_offers(std::move(offers)), m_silentFrom(std::move(silentFrom)), m_partBytes(partBytes)
    {
        m_display = XOpenDisplay(display.constData());
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(m_display, atom("CLIPBOARD"), m_window, CurrentTime);
        XSync(m_display, False);
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeOwner()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_display)
            XCloseDisplay(m_display);
    }

    bool owns() const { return m_display != nullptr; }
    QList<QByteArray> requested() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_requested;
    }

private:
    struct Transfer {
        Window requestor = None;
        Atom property = None;
        Atom type = None;
        QByteArray data;
        qsizetype sent = 0;
        bool done = false;
    };

    Atom atom(const char *name) { return XInternAtom(m_display, name, False); }

    void serve()
    {
        pollfd socket{ConnectionNumber(m_display), POLLIN, 0};
        while (!m_stop) {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (event.type == SelectionRequest)
                    answer(event.xselectionrequest);
                else if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete)
                    sendPart(event.xproperty.window, event.xproperty.atom);
            }
            ::poll(&socket, 1, 10);
        }
    }

    void answer(const XSelectionRequestEvent &request)
    {
        char *name = XGetAtomName(m_display, request.target);
        const QByteArray target(name);
        XFree(name);
        bool silent = false;
        {
            const QMutexLocker lock(&m_mutex);
            m_requested.append(target);
            silent = !m_silentFrom.isEmpty() && (m_silentFrom == target || m_silenced);
            m_silenced = m_silenced || silent;
        }
        if (silent)
            return;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = None;
        if (target == "TARGETS") {
            QList<long> atoms;
            for (const char *described : {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS"})
                atoms.append(long(atom(described)));
            for (const Offer &offer : m_offers)
                atoms.append(long(atom(offer.target.constData())));
            XChangeProperty(m_display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(atoms.constData()), int(atoms.size()));
            reply.property = request.property;
        } else {
            for (const Offer &offer : m_offers) {
                if (offer.target != target)
                    continue;
                if (offer.data.size() > m_partBytes) {
                    XSelectInput(m_display, request.requestor, PropertyChangeMask);
                    m_transfer = Transfer{request.requestor, request.property, request.target, offer.data, 0, false};
                    const long size = long(offer.data.size());
                    XChangeProperty(m_display, request.requestor, request.property, atom("INCR"), 32,
                                    PropModeReplace, reinterpret_cast<const unsigned char *>(&size), 1);
                } else {
                    XChangeProperty(m_display, request.requestor, request.property, request.target, 8,
                                    PropModeReplace, reinterpret_cast<const unsigned char *>(offer.data.constData()),
                                    int(offer.data.size()));
                }
                reply.property = request.property;
            }
        }
        XSendEvent(m_display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent *>(&reply));
        XFlush(m_display);
    }

    // The requestor deleted the last part: the next one, or an empty one at the end.
    void sendPart(Window window, Atom property)
    {
        Transfer &transfer = m_transfer;
        if (transfer.done || window != transfer.requestor || property != transfer.property)
            return;
        const QByteArray part = transfer.data.mid(transfer.sent, m_partBytes);
        transfer.sent += part.size();
        transfer.done = part.isEmpty();
        XChangeProperty(m_display, window, property, transfer.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(part.constData()), int(part.size()));
        XFlush(m_display);
    }

    const QList<Offer> m_offers;
    const QByteArray m_silentFrom;
    const int m_partBytes;
    Display *m_display = nullptr;
    Window m_window = None;
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    mutable QMutex m_mutex;
    QList<QByteArray> m_requested;
    bool m_silenced = false;
    Transfer m_transfer;
};

QStringList formatsOf(const ClipboardBackup &backup)
{
    QStringList formats;
    for (const auto &[format, bytes] : backup.formats)
        formats.append(format);
    return formats;
}

QByteArray bytesOf(const ClipboardBackup &backup, const QString &format)
{
    for (const auto &[name, bytes] : backup.formats) {
        if (name == format)
            return bytes;
    }
    return {};
}

class X11ClipboardReaderTest : public ::testing::Test {
protected:
    void SetUp() override { QUILVO_REQUIRE_XVFB(session); }

    XvfbSession session;
};

// A toolkit's copy of rich text with an image: the text once (as Qt names
// it), each other format once, one image format of several, and none of the
// targets that only describe the selection: those are never even asked for.
TEST_F(X11ClipboardReaderTest, ReadsTheTextOnceOneImageAndNoTargetThatOnlyDescribesTheSelection)
{
    const QByteArray png("\x89PNG\r\n\x1a\n picture", 17);
    FakeOwner owner(session.displayName(),
                    {{"image/bmp", QByteArray(200 * 1024, 'b')},
                     {"UTF8_STRING", "caf\xc3\xa9 words"},
                     {"STRING", "caf\xe9 words"},
                     {"TEXT", "caf\xe9 words"},
                     {"text/html", "<b>words</b>"},
                     {"image/png", png},
                     {"image/x-bmp", QByteArray(200 * 1024, 'x')},
                     {"application/x-example", QByteArray("\0\1\2", 3)}});
    ASSERT_TRUE(owner.owns());
    const auto reader = X11ClipboardReader::open(session.displayName());
    ASSERT_TRUE(reader);

    const ClipboardBackup backup = reader->read();
    EXPECT_EQ(formatsOf(backup),
              (QStringList{"text/plain", "text/html", "image/png", "application/x-example"}));
    EXPECT_EQ(bytesOf(backup, "text/plain"), "caf\xc3\xa9 words");
    EXPECT_EQ(bytesOf(backup, "image/png"), png);
    EXPECT_EQ(bytesOf(backup, "application/x-example"), QByteArray("\0\1\2", 3));
    EXPECT_EQ(owner.requested(),
              (QList<QByteArray>{"TARGETS", "UTF8_STRING", "text/html", "image/png", "application/x-example"}));
}

// Large data comes in parts; what would pass the size bound is left out,
// the rest is kept. Without UTF-8 the Latin-1 text is taken.
TEST_F(X11ClipboardReaderTest, LargeDataComesInPartsAndWhatPassesTheSizeBoundIsLeftOut)
{
    QByteArray picture(600 * 1024, '\0');
    for (qsizetype i = 0; i < picture.size(); ++i)
        picture[i] = char(i * 7);
    for (const qsizetype bound : {qsizetype(1024 * 1024), qsizetype(300 * 1024)}) {
        SCOPED_TRACE(bound);
        FakeOwner owner(session.displayName(), {{"image/png", picture}, {"STRING", "caf\xe9"}});
        ASSERT_TRUE(owner.owns());
        const auto reader = X11ClipboardReader::open(session.displayName());
        ASSERT_TRUE(reader);
        const ClipboardBackup backup = reader->read({1000, bound});
        const bool fits = bound > picture.size();
        EXPECT_EQ(formatsOf(backup), fits ? QStringList({"text/plain", "image/png"}) : QStringList{"text/plain"});
        EXPECT_EQ(bytesOf(backup, "text/plain"), "caf\xc3\xa9");
        if (fits) {
            EXPECT_EQ(bytesOf(backup, "image/png"), picture);
        }
    }
}

// An owner that stops answering costs the time bound, not five seconds per
// format: what came before is kept.
TEST_F(X11ClipboardReaderTest, AnOwnerThatStopsAnsweringCostsOnlyTheTimeBound)
{
    for (const QByteArray &silentFrom : {QByteArray("TARGETS"), QByteArray("text/html")}) {
        SCOPED_TRACE(silentFrom.constData());
        FakeOwner owner(session.displayName(),
                        {{"UTF8_STRING", "words"}, {"text/html", "<b>words</b>"}, {"text/rtf", "{words}"}},
                        silentFrom);
        ASSERT_TRUE(owner.owns());
        const auto reader = X11ClipboardReader::open(session.displayName());
        ASSERT_TRUE(reader);
        QElapsedTimer timer;
        timer.start();
        const ClipboardBackup backup = reader->read({300, 1024 * 1024});
        EXPECT_LT(timer.elapsed(), 600);
        EXPECT_EQ(formatsOf(backup), silentFrom == "TARGETS" ? QStringList{} : QStringList{"text/plain"});
    }
}

} // namespace
