/*
 * Cuts a byte stream into lines, searching the pending bytes for a line feed before reading more.
 * Bytes past a returned line stay pending for the next call. An overlong line is not consumed, so
 * every later call reports it again.
 */
#include "LineReader.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

LineReader::Result LineReader::next(std::string &line)
{
    for (;;) {
        const void *found = m_scanned < m_pending.size()
            ? std::memchr(m_pending.data() + m_scanned, '\n', m_pending.size() - m_scanned)
            : nullptr;
        if (found) {
            const auto length = static_cast<std::size_t>(static_cast<const char *>(found) - m_pending.data());
            if (length > maxLineBytes)
                return Result::tooLong;
            line.assign(m_pending, 0, length);
            m_pending.erase(0, length + 1);
            m_scanned = 0;
            return Result::line;
        }
        // The next search starts at the newly read bytes instead of rescanning a long partial
        // line.
        m_scanned = m_pending.size();
        // Exactly 65536 pending bytes are still allowed, as the line feed may come next.
        if (m_pending.size() > maxLineBytes)
            return Result::tooLong;
        if (m_ended || !fill()) {
            m_ended = true;
            // Only the end of input completes a last line; after a read error
            // what arrived may be cut anywhere.
            if (m_pending.empty() || m_failed)
                return Result::end;
            // The swap leaves the caller's old text in m_pending, so it must be cleared.
            line.swap(m_pending);
            m_pending.clear();
            m_scanned = 0;
            return Result::line;
        }
    }
}

bool LineReader::fill()
{
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
        if (count > 0) {
            m_pending.append(buffer, static_cast<std::size_t>(count));
            return true;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // A count of 0 is a regular end of input.
        m_failed = count < 0;
        return false;
    }
}
