#include "ChildProcess.h"
#include "IsolatedFolders.h"
#include "PlatformTestSupport.h"
#include "Platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct UmaskZero {
    mode_t previous = ::umask(0);
    ~UmaskZero() { ::umask(previous); }
};

} // namespace

class PrivateFilesTest : public IsolatedTest {};

TEST_F(PrivateFilesTest, AtomicWritesAreOwnerOnlyAndReplaceTheWholeFile)
{
    UmaskZero open;
    const QString path = folders.path("state.json");
    ASSERT_EQ(PrivateFiles::writeAtomically(path, "first version, longer"), 0);
    ASSERT_EQ(PrivateFiles::writeAtomically(path, "second"), 0);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("second"));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(QDir(folders.root()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary left";

    // Left to a later flush, the file is replaced all the same.
    ASSERT_EQ(PrivateFiles::writeAtomically(path, "third", PrivateFiles::Flush::byCaller), 0);
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("third"));
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(PrivateFiles::flushToDisk(path), 0);
    EXPECT_EQ(PrivateFiles::flushToDisk(folders.path("gone.json")), ENOENT);
}

TEST_F(PrivateFilesTest, AFailedWriteReportsTheErrorAndLeavesNothing)
{
    EXPECT_EQ(PrivateFiles::writeAtomically(folders.path("missing/state.json"), "x"), ENOENT);
    EXPECT_FALSE(QFile::exists(folders.path("missing")));
}

TEST_F(PrivateFilesTest, NewFoldersArePrivateAndAFileInTheWayIsReported)
{
    UmaskZero open;
    ASSERT_EQ(PrivateFiles::makeDirectory(folders.path("a/b")), 0);
    EXPECT_EQ(modeOf(folders.path("a")), 0700u);
    EXPECT_EQ(modeOf(folders.path("a/b")), 0700u);
    ASSERT_EQ(PrivateFiles::writeAtomically(folders.path("a/file"), "x"), 0);
    EXPECT_EQ(PrivateFiles::makeDirectory(folders.path("a/file/c")), ENOTDIR);
}

TEST_F(PrivateFilesTest, ANameAtTheFileSystemLimitCanBeWritten)
{
    const QString name(NAME_MAX, QLatin1Char('n'));
    ASSERT_EQ(PrivateFiles::writeAtomically(folders.path(name), "x"), 0);
    QByteArray bytes;
    EXPECT_EQ(PrivateFiles::readAll(folders.path(name), bytes), 0);
    EXPECT_EQ(bytes, "x");
}

// A writer that died between creating its temporary and renaming it leaves
// the temporary behind; the next write to that folder removes it, but never
// one that a live writer still holds open.
TEST_F(PrivateFilesTest, TemporariesOfDeadWritersGoWithTheNextWrite)
{
    const ChildOutcome crashed = runChildStep({"temporary", folders.root(), "half"});
    ASSERT_TRUE(crashed.exited && crashed.exitCode == 0);
    int liveFd = -1;
    QString live;
    ASSERT_EQ(PrivateFiles::createTemporary(folders.root(), liveFd, live), 0);
    // Names that only look alike are someone else's.
    for (const char *name : {".quilvo-tmp-", ".quilvo-tmp-abcdefg", "quilvo-tmp-abcdef"}) {
        QFile other(folders.path(name));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    }
    const QStringList before = QDir(folders.root()).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(before.size(), 5) << before.join(' ').toStdString();

    ASSERT_EQ(PrivateFiles::writeAtomically(folders.path("state.json"), "new"), 0);

    QStringList after = QDir(folders.root()).entryList(QDir::Files | QDir::Hidden);
    QStringList expected{".quilvo-tmp-", ".quilvo-tmp-abcdefg", QFileInfo(live).fileName(), "quilvo-tmp-abcdef",
                         "state.json"};
    after.sort();
    expected.sort();
    EXPECT_EQ(after.join(' ').toStdString(), expected.join(' ').toStdString());
    ::close(liveFd);
}

TEST_F(PrivateFilesTest, AMissingFileIsToldApartFromOneThatCannotBeRead)
{
    ASSERT_EQ(PrivateFiles::writeAtomically(folders.path("locked"), "secret"), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folders.path("locked")).constData(), 0), 0);
    ASSERT_EQ(PrivateFiles::makeDirectory(folders.path("closed/inner")), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folders.path("closed")).constData(), 0), 0);

    QByteArray bytes;
    EXPECT_EQ(PrivateFiles::readAll(folders.path("missing"), bytes), ENOENT);
    EXPECT_EQ(PrivateFiles::entryStatus(folders.path("missing")), ENOENT);
    EXPECT_EQ(PrivateFiles::readAll(folders.root(), bytes), EISDIR);
    // Unprivileged, then without a file handle, where a file that is there
    // cannot be read but a missing one is still told apart.
    const ChildOutcome child = runChildStep({"private-files-unreadable", folders.root()});
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.exitCode, 0);
    ::chmod(QFile::encodeName(folders.path("closed")).constData(), 0700);
}

// Every reader of the app's files goes through these: what is not a regular
// file of a sane size is refused before a byte is read.
TEST_F(PrivateFilesTest, ReadersTakeOnlyRegularFilesOfASaneSize)
{
    // A FIFO with no writer and a link to an endless device: read as files,
    // one waits for ever and the other never ends. The child that reads (and
    // copies) them is killed when its time is up.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folders.path("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", folders.path("zeros")));
    for (const char *name : {"fifo", "zeros"}) {
        const ChildOutcome child = runChildStep({"read-refused", folders.path(name)}, 10000);
        EXPECT_FALSE(child.timedOut) << name;
        EXPECT_TRUE(child.exited && child.exitCode == 0) << name << " " << child.exitCode;
        EXPECT_FALSE(QFile::exists(folders.path(name) + ".copy")) << name;
    }
    EXPECT_EQ(PrivateFiles::errorText(PrivateFiles::notRegularFile), "Not a regular file");

    ASSERT_EQ(PrivateFiles::writeAtomically(folders.path("state.json"), "{}"), 0);
    ASSERT_TRUE(QFile::link(folders.path("state.json"), folders.path("linked.json")));
    {
        QFile huge(folders.path("huge"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(PrivateFiles::defaultReadLimit + 1));
    }
    using Links = PrivateFiles::Links;
    const struct {
        const char *name;
        Links links;
        qint64 limit;
        int error;
    } cases[] = {
        {"state.json", Links::refuse, PrivateFiles::defaultReadLimit, 0},
        {"linked.json", Links::follow, PrivateFiles::defaultReadLimit, 0},
        {"linked.json", Links::refuse, PrivateFiles::defaultReadLimit, ELOOP},
        {"state.json", Links::follow, 1, EFBIG},
        {"huge", Links::follow, PrivateFiles::defaultReadLimit, EFBIG},
    };
    for (const auto &c : cases) {
        QByteArray bytes = "left over";
        EXPECT_EQ(PrivateFiles::readAll(folders.path(c.name), bytes, c.limit, c.links), c.error) << c.name;
        EXPECT_EQ(bytes, c.error == 0 ? QByteArray("{}") : QByteArray()) << c.name;
    }
    // Copies never start from a link either.
    EXPECT_EQ(PrivateFiles::copyPrivately(folders.path("linked.json"), folders.path("copy.json")), ELOOP);
    EXPECT_FALSE(QFile::exists(folders.path("copy.json")));
}

TEST(PrivateFilesNames, OnlyPlainNamesStayInsideTheirFolder)
{
    const struct {
        QString name;
        bool plain;
    } cases[] = {
        {QStringLiteral("segment-0001.wav"), true},
        {QStringLiteral("ggml-base.en.bin"), true},
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral(".hidden"), false},
        {QStringLiteral("../escape.bin"), false},
        {QStringLiteral("sub/file.bin"), false},
        {QStringLiteral("sub\\file.bin"), false},
        {QStringLiteral("nul") + QChar(0) + QStringLiteral("x"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PrivateFiles::isPlainFileName(c.name), c.plain) << c.name.toStdString();
}
