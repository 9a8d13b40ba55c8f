/*
 * Runs PactlAudioOutput against a shell script in place of the real tool. The script logs its
 * arguments and prints JSON files from the test folder, so a test sets the answers by writing
 * files and reads back the exact command lines. Besides normal reads and writes, the tests cover
 * malformed answers, a failing or missing tool, and one that hangs.
 */
#include "IsolatedFolders.h"
#include "Platform/PactlAudioOutput.h"
#include "WAVTestFiles.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace WAVTestFiles;

namespace {

// A stand-in for the tool: writes a line with its arguments (each followed
// by "|") and LC_ALL to a log, and prints the canned answers of the test folder.
class FakePactlTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        tool = folders.path("pactl");
        // Reads pass the subcommand second, after --format=json, and so get a canned answer.
        // Writes have "--" in that place and print nothing. The exit code comes from the status
        // file, or is 0 without one.
        writeFile(tool, "#!/bin/sh\n"
                        "printf '%s|' \"$@\" >> \"$FAKE_DIR/calls\"\n"
                        "echo \"LC_ALL=$LC_ALL\" >> \"$FAKE_DIR/calls\"\n"
                        "case \"$2\" in\n"
                        "  info) cat \"$FAKE_DIR/info.json\" ;;\n"
                        "  list) cat \"$FAKE_DIR/sinks.json\" ;;\n"
                        "esac\n"
                        "exit $(cat \"$FAKE_DIR/status\" 2>/dev/null || echo 0)\n");
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // LC_ALL is not set here, so the LC_ALL=C in the logged calls comes from PactlAudioOutput.
        environment.insert("FAKE_DIR", folders.root());
        writeFile(folders.path("info.json"), R"({"server_name":"pulseaudio","default_sink_name":"-odd sink"})");
        // Keys of the volume object in another order than the channel map.
        writeFile(folders.path("sinks.json"), R"([
            {"name":"other","mute":true,"channel_map":"mono","volume":{"mono":{"value":1}}},
            {"name":"-odd sink","mute":false,"channel_map":"front-right,front-left,lfe",
             "volume":{"lfe":{"value":3000},"front-left":{"value":2000},"front-right":{"value":1000}}}])");
    }

    QStringList calls() const
    {
        return QString::fromUtf8(readFile(folders.path("calls"))).split('\n', Qt::SkipEmptyParts);
    }

    QString tool;
    QProcessEnvironment environment;
};

} // namespace

TEST_F(FakePactlTest, ReadsTheDefaultSinkFromJson)
{
    PactlAudioOutput output(tool, environment);
    EXPECT_EQ(output.defaultOutput(), "-odd sink");
    EXPECT_EQ(output.isMuted("-odd sink"), false);
    EXPECT_EQ(output.isMuted("other"), true);
    // The values follow the channel map: front-right 1000, front-left 2000, lfe 3000. Taking the
    // object's keys as written would give 3000, 2000, 1000.
    EXPECT_EQ(output.channelVolumes("-odd sink"), (QList<quint32>{1000, 2000, 3000}));
    EXPECT_FALSE(output.channelVolumes("missing"));
    const QString listing = "--format=json|list|sinks|LC_ALL=C";
    // Each of the four sink questions runs the tool again, so an answer is not kept from one call
    // to the next.
    EXPECT_EQ(calls(), (QStringList{"--format=json|info|LC_ALL=C", listing, listing, listing, listing}));
}

TEST_F(FakePactlTest, WritesWithFixedArgumentLists)
{
    PactlAudioOutput output(tool, environment);
    EXPECT_TRUE(output.setMuted("-odd sink", true));
    EXPECT_TRUE(output.setChannelVolumes("-odd sink", {40000, 0}));
    // The "--" ends the options, so a sink name that begins with a dash is still taken as a name.
    EXPECT_EQ(calls(), (QStringList{"--format=json|--|set-sink-mute|-odd sink|1|LC_ALL=C",
                                    "--format=json|--|set-sink-volume|-odd sink|40000|0|LC_ALL=C"}));
    writeFile(folders.path("status"), "1");
    EXPECT_FALSE(output.setMuted("-odd sink", false));
    EXPECT_FALSE(output.setMuted("", false));
}

TEST_F(FakePactlTest, AnswersThatAreNotTheExpectedJsonGiveNothing)
{
    PactlAudioOutput output(tool, environment);
    // The cases go from plain text, through an empty name and a mute flag given as text, to an
    // array in place of an object with a negative volume, and last a numeric name with a channel
    // "b" that has no volume.
    const struct {
        const char *info;
        const char *sinks;
    } cases[] = {
        {"Default Sink: speakers", "Sink #0\n\tName: speakers"},
        {R"({"default_sink_name":""})", R"([{"name":"speakers","mute":"no","volume":{}}])"},
        {R"(["speakers"])", R"([{"name":"speakers","channel_map":"mono","volume":{"mono":{"value":-5}}}])"},
        {R"({"default_sink_name":7})", R"([{"name":"speakers","channel_map":"a,b","volume":{"a":{"value":1}}}])"},
    };
    for (const auto &c : cases) {
        writeFile(folders.path("info.json"), c.info);
        writeFile(folders.path("sinks.json"), c.sinks);
        EXPECT_FALSE(output.defaultOutput()) << c.info;
        EXPECT_FALSE(output.isMuted("speakers")) << c.sinks;
        EXPECT_FALSE(output.channelVolumes("speakers")) << c.sinks;
    }
    writeFile(folders.path("status"), "1");
    // The JSON is valid this time, so only the exit code of 1 can make the answer empty.
    writeFile(folders.path("info.json"), R"({"default_sink_name":"speakers"})");
    EXPECT_FALSE(output.defaultOutput());
    EXPECT_FALSE(PactlAudioOutput(folders.path("no-such-tool"), environment).defaultOutput());
}

TEST_F(FakePactlTest, AHangingToolIsKilledAndReapedAtItsTimeOut)
{
    const QString hanging = folders.path("hanging-pactl");
    // exec keeps the shell's process id, so the id written to the file is that of the sleep that
    // has to be killed.
    writeFile(hanging, "#!/bin/sh\necho $$ > \"$FAKE_DIR/pid\"\nexec sleep 30\n");
    QFile::setPermissions(hanging, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    PactlAudioOutput output(hanging, environment);

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(output.defaultOutput());
    const qint64 elapsed = clock.elapsed();
    // The lower bound shows that the tool was given time to answer, the upper one that nobody
    // waited for the 30 s sleep.
    EXPECT_GE(elapsed, 900);
    EXPECT_LT(elapsed, 3000);

    const pid_t pid = QString::fromUtf8(readFile(folders.path("pid"))).trimmed().toInt();
    // An unreadable id turns into 0, and kill() with 0 would address the test's own process group.
    ASSERT_GT(pid, 0);
    // Gone, not even a zombie left to reap.
    EXPECT_EQ(::kill(pid, 0), -1);
    // A zombie would still accept signal 0, so ESRCH shows that the process was also reaped.
    EXPECT_EQ(errno, ESRCH);
}
