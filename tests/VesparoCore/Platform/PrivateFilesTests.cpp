#include "IsolatedFolders.h"
#include "Platform/PrivateFiles.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace {

unsigned modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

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
