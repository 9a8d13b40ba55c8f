#include "LineReader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A pseudo-terminal whose far side has written text and gone away: the
// reader gets the text, then a read error (EIO) instead of end of input.
class BrokenInput {
public:
    explicit BrokenInput(const std::string &text)
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        const int slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
        if (slave < 0)
            return;
        termios mode {};
        ::tcgetattr(slave, &mode);
        ::cfmakeraw(&mode); // line feeds pass unchanged
        ::tcsetattr(slave, TCSANOW, &mode);
        m_ready = ::write(slave, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::tcdrain(slave);
        ::close(slave);
    }
    ~BrokenInput()
    {
        if (m_master >= 0)
            ::close(m_master);
    }

    bool ready() const { return m_ready; }
    int fd() const { return m_master; }

private:
    int m_master = -1;
    bool m_ready = false;
};

} // namespace

TEST(LineReader, ALineCutByAReadErrorIsNotServed)
{
    BrokenInput input("first\n{\"id\":\"cut\",\"audio\":\"/tmp/a.wav\"}");
    ASSERT_TRUE(input.ready());
    LineReader reader(input.fd());
    std::string line;
    ASSERT_EQ(reader.next(line), LineReader::Result::line);
    EXPECT_EQ(line, "first");
    EXPECT_EQ(reader.next(line), LineReader::Result::end);
    EXPECT_EQ(reader.next(line), LineReader::Result::end);
}
