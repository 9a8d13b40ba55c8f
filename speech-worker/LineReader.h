#pragma once

#include <cstddef>
#include <string>

// Reads line-feed-terminated lines from a file descriptor without ever
// holding much more than one line of the longest allowed length.
class LineReader {
public:
    static constexpr std::size_t maxLineBytes = 65'536;

    enum class Result { line, end, tooLong };

    explicit LineReader(int fd) : m_fd(fd) {}

    // The next line without its line feed. A last line may end at end of input.
    // end: input ended or failed (a partial line is dropped on failure);
    // tooLong: the line exceeds maxLineBytes.
    Result next(std::string &line);

private:
    bool fill();

    int m_fd;
    std::string m_pending;
    std::size_t m_scanned = 0; // bytes of m_pending known to hold no line feed
    bool m_ended = false;
    bool m_failed = false; // the input failed rather than ended
};
