/*
 * Exercises HistoryAudioArchive on real files in a temporary folder tree. A test fills a session
 * folder or a single WAV file, has the archive copy it into an entry folder named after a UUID,
 * and then inspects names, contents, permissions and log output on disk. The fixture captures Qt's
 * log messages for the length of each test, so that both silent refusals and reported failures can
 * be checked.
 */
#include "Audio/HistoryAudioArchive.h"
#include "IsolatedFolders.h"
#include "Platform/AppPaths.h"
#include "UmaskScope.h"
#include "WAVTestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace WAVTestFiles;

namespace {

// Global because a Qt message handler is a plain function pointer and cannot carry the fixture.
// SetUp() empties it so that one test's messages don't count in the next.
QStringList logLines;

void collectLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    logLines.append(message);
}

class HistoryAudioArchiveTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        logLines.clear();
        previousHandler = qInstallMessageHandler(collectLog);
        ASSERT_TRUE(QDir().mkpath(session()));
    }
    // The handler is process-wide, so it must be put back even after a failed test. Passing a null
    // previous handler restores Qt's default one.
    void TearDown() override { qInstallMessageHandler(previousHandler); }

    QString root() const { return folders.path("HistoryAudio"); }
    QString session() const { return folders.path("session-A"); }
    // The archive names entry folders in upper case without braces, so for the fixture's id this
    // ends in "6F9619FF-8B86-D011-B42D-00C04FC964FF". On a case-sensitive file system a lower-case
    // path would miss the folder.
    QString entry(const QUuid &id) const { return root() + "/" + id.toString(QUuid::WithoutBraces).toUpper(); }
    // Hidden files are listed too, so a temporary file left behind in the entry makes the
    // comparison fail.
    QStringList entryNames(const QUuid &id) const
    {
        return QDir(entry(id)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QString sessionFile(const QString &name, const QByteArray &content)
    {
        writeFile(session() + "/" + name, content);
        return session() + "/" + name;
    }

    // The folders member belongs to the base class and is therefore ready before this initializer
    // uses it.
    HistoryAudioArchive archive{folders.path("HistoryAudio")};
    const QUuid id = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    QtMessageHandler previousHandler = nullptr;
};

} // namespace

TEST_F(HistoryAudioArchiveTest, DefaultsToTheHistoryAudioFolderBesideTheDatabase)
{
    EXPECT_EQ(HistoryAudioArchive().directory(), AppPaths::historyAudioDirectory());
    EXPECT_EQ(QFileInfo(HistoryAudioArchive().directory()).path(), QFileInfo(AppPaths::databaseFile()).path());
}

TEST_F(HistoryAudioArchiveTest, KeepsALoneSegmentAsTakeWavPrivately)
{
    // With a umask of 0 the system takes no permission bits away, so the 0700 and 0600 below can
    // only come from the modes the archive sets itself.
    UmaskScope anyMask(0);
    sessionFile("segment-0000.wav", "only take");
    sessionFile("journal.json", "{}");

    ASSERT_TRUE(archive.preserveSession(session(), id));

    // The journal lies in the same session folder but must not be copied, and a lone segment loses
    // its number.
    EXPECT_EQ(entryNames(id), QStringList{"take.wav"});
    EXPECT_EQ(readFile(entry(id) + "/take.wav"), "only take");
    EXPECT_EQ(mode(root()), 0700u);
    EXPECT_EQ(mode(entry(id)), 0700u);
    EXPECT_EQ(mode(entry(id) + "/take.wav"), 0600u);
    EXPECT_TRUE(QFileInfo::exists(session() + "/segment-0000.wav")) << "the source stays";
}

TEST_F(HistoryAudioArchiveTest, KeepsSegmentsInRecordingOrder)
{
    // Written out of order, so that neither creation order nor directory order gives the right
    // result by chance.
    sessionFile("segment-10000.wav", "last");
    sessionFile("segment-0002.wav", "third");
    sessionFile("segment-0000.wav", "first");
    sessionFile("segment-0001.wav", "second");
    sessionFile("segment-0003.wav", "fourth");

    ASSERT_TRUE(archive.preserveSession(session(), id));

    const QStringList urls = archive.audioURLs(id);
    ASSERT_EQ(urls.size(), 5);
    QStringList contents;
    for (int i = 0; i < urls.size(); ++i) {
        // Copies are numbered by position and not by their source number: for i = 4 this expects
        // "segment-0004.wav", which holds what was "segment-10000.wav".
        EXPECT_EQ(urls[i], entry(id) + QStringLiteral("/segment-%1.wav").arg(i, 4, 10, QLatin1Char('0')));
        contents.append(QString::fromUtf8(readFile(urls[i])));
    }
    EXPECT_EQ(contents, (QStringList{"first", "second", "third", "fourth", "last"}));
    EXPECT_TRUE(archive.hasAudio(id));
}

TEST_F(HistoryAudioArchiveTest, PreservingAgainReplacesTheWholeEntry)
{
    for (const char *name : {"segment-0000.wav", "segment-0001.wav", "segment-0002.wav"})
        sessionFile(name, "first take");
    ASSERT_TRUE(archive.preserveSession(session(), id));
    // A file the archive did not write. It must vanish as well, which shows that the entry is
    // replaced as a whole and not just overwritten name by name.
    writeFile(entry(id) + "/stray.txt", "x");

    writeFile(folders.path("second.wav"), "second take");
    ASSERT_TRUE(archive.preserveFile(folders.path("second.wav"), id));

    EXPECT_EQ(entryNames(id), QStringList{"take.wav"});
    EXPECT_EQ(readFile(entry(id) + "/take.wav"), "second take");
}

TEST_F(HistoryAudioArchiveTest, RefusesWhatIsNoRecordingWithoutCreatingAnything)
{
    writeFile(folders.path("take.m4a"), "m4a");
    EXPECT_FALSE(archive.preserveFile(folders.path("take.m4a"), id));
    EXPECT_FALSE(archive.preserveFile(folders.path("missing.wav"), id));
    sessionFile("journal.json", "{}");
    EXPECT_FALSE(archive.preserveSession(session(), id)) << "no WAV file";
    EXPECT_FALSE(archive.preserveSession(folders.path("no-such-session"), id));
    // Even the root folder must be absent, so the source has to be checked before any folder is
    // made.
    EXPECT_FALSE(QFileInfo::exists(root()));
    // Refusals are silent, unlike a copy that fails halfway, which is logged.
    EXPECT_TRUE(logLines.isEmpty());
}

TEST_F(HistoryAudioArchiveTest, ListsWavFilesInAnyCase)
{
    writeFile(folders.path("TAKE.WAV"), "upper");
    ASSERT_TRUE(archive.preserveFile(folders.path("TAKE.WAV"), id));
    writeFile(entry(id) + "/Extra.WAV", "x");
    writeFile(entry(id) + "/notes.txt", "x");
    // The archive's own copy is called "take.wav" although the source was "TAKE.WAV", while names
    // already in the entry keep their case. The text file is left out.
    EXPECT_EQ(archive.audioURLs(id), (QStringList{entry(id) + "/Extra.WAV", entry(id) + "/take.wav"}));

    const QUuid other = QUuid::createUuid();
    EXPECT_TRUE(archive.audioURLs(other).isEmpty());
    EXPECT_FALSE(archive.hasAudio(other));
}

TEST_F(HistoryAudioArchiveTest, AFailedCopyIsReportedOnceAndKeepsEarlierCopies)
{
    sessionFile("segment-0000.wav", "first");
    ASSERT_TRUE(QDir().mkpath(session() + "/segment-0001.wav")) << "a folder cannot be copied as a file";
    sessionFile("segment-0002.wav", "third");

    EXPECT_FALSE(archive.preserveSession(session(), id));

    ASSERT_EQ(logLines.size(), 1);
    EXPECT_TRUE(logLines[0].startsWith("Quilvo: History audio preserve failed: ")) << logLines[0].toStdString();
    // The copy made before the failure stays, and the third segment is absent because copying ends
    // at the first error.
    EXPECT_EQ(entryNames(id), QStringList{"segment-0000.wav"});
    EXPECT_TRUE(archive.hasAudio(id));
}

TEST_F(HistoryAudioArchiveTest, PruneRemovesEntriesNotKept)
{
    const QUuid kept = QUuid::createUuid();
    const QUuid dropped = QUuid::createUuid();
    const QUuid strayFile = QUuid::createUuid();
    writeFile(folders.path("t.wav"), "t");
    ASSERT_TRUE(archive.preserveFile(folders.path("t.wav"), kept));
    ASSERT_TRUE(archive.preserveFile(folders.path("t.wav"), dropped));
    // A plain file with a lower-case UUID name: prune() must recognise it as an entry name
    // whatever its case, and remove it though it is no folder.
    writeFile(root() + "/" + strayFile.toString(QUuid::WithoutBraces), "lower-case name");
    ASSERT_TRUE(QDir().mkpath(root() + "/not-a-uuid"));

    archive.prune({kept});
    EXPECT_TRUE(archive.hasAudio(kept));
    EXPECT_FALSE(QFileInfo::exists(entry(dropped)));
    EXPECT_FALSE(QFileInfo::exists(root() + "/" + strayFile.toString(QUuid::WithoutBraces)));
    EXPECT_TRUE(QFileInfo::exists(root() + "/not-a-uuid"));

    // An empty keep list means that nothing is kept, not that there is nothing to do. Names that
    // are no UUID survive even this.
    archive.prune({});
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"not-a-uuid"});
}

TEST_F(HistoryAudioArchiveTest, RemovalsIgnoreMissingItemsAndNeverFollowLinks)
{
    // Nothing has been archived yet, so these calls meet a missing root. They must neither fail
    // nor create it.
    archive.prune({});
    archive.remove(id);
    archive.removeAll();
    EXPECT_FALSE(QFileInfo::exists(root()));

    ASSERT_TRUE(QDir().mkpath(folders.path("precious")));
    writeFile(folders.path("precious/keep.wav"), "keep");
    ASSERT_TRUE(QDir().mkpath(root()));
    const QByteArray target = QFile::encodeName(folders.path("precious"));
    // One link takes the place of an entry and the other lies loose in the root, so that remove()
    // and removeAll() each meet one. Following either would delete "keep.wav".
    ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(entry(id)).constData()), 0);
    ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(root() + "/linked").constData()), 0);

    archive.remove(id);
    // Asks about the link itself, since QFileInfo::exists() follows links and would report on the
    // target.
    EXPECT_FALSE(QFileInfo(entry(id)).isSymLink());
    archive.removeAll();
    EXPECT_FALSE(QFileInfo::exists(root()));
    EXPECT_EQ(readFile(folders.path("precious/keep.wav")), "keep");

    UmaskScope anyMask(0);
    ASSERT_TRUE(archive.preserveFile(folders.path("precious/keep.wav"), id));
    EXPECT_EQ(mode(root()), 0700u) << "the root is made again, private";
}
