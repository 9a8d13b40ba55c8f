/*
 * Checks how RecordingArchive lists, ages and discards recordings, on real files in a folder of
 * the test's own. The fixture builds archives with a fixed clock and a time reader that can
 * replace creation times, so that order and age do not depend on when the test runs. Most tests
 * lay out files, folders and links, call pending(), cleanupStalePending() or discard(), and then
 * look at the listing or the disk. The discard tests also tell a path outside the archive
 * (notInArchive) from a removal that fails (fileSystem).
 */
#include "Audio/AudioFileError.h"
#include "Audio/RecordingArchive.h"
#include "IsolatedFolders.h"
#include "Platform/AppPaths.h"
#include "UmaskScope.h"
#include "WAVTestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace WAVTestFiles;

namespace {

const QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// The archive folder does not exist until makeFile(), makeFolder() or the archive itself creates
// it; the tests of a missing folder depend on that.
class RecordingArchiveTest : public IsolatedTest {
protected:
    QString archiveFolder() const { return folders.path("PendingRecordings"); }
    QString item(const QString &name) const { return archiveFolder() + "/" + name; }

    // An archive whose clock is `now` and whose creation times come from
    // `birth` (an invalid time: the file system keeps none) where a name is
    // listed there, else from the file system.
    RecordingArchive archive()
    {
        // Each call builds a new archive, and the time reader looks into `birth` only when it
        // runs, so entries may be added at any point before the listing.
        return RecordingArchive(
            archiveFolder(), [] { return now; },
            [this](const QString &path) {
                auto times = RecordingArchive::readEntryTimes(path);
                const QString name = QFileInfo(path).fileName();
                // contains() decides, not the validity of the stored time: an invalid QDateTime
                // listed in `birth` must replace the real one. An entry without times stays
                // without them.
                if (times && birth.contains(name))
                    times->birthTime = birth.value(name);
                return times;
            });
    }
    void makeFile(const QString &name, const QByteArray &content = "RIFF")
    {
        // Creates the folder the file lies in, so "session-A/segment-0000.wav" makes the session
        // folder as well.
        QDir().mkpath(QFileInfo(item(name)).path());
        writeFile(item(name), content);
    }
    void makeFolder(const QString &name) { ASSERT_TRUE(QDir().mkpath(item(name))); }
    void setModificationTime(const QString &name, const QDateTime &time)
    {
        QFile file(item(name));
        // setFileTime() needs an open file, and ReadWrite opens it without cutting its content.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }
    QStringList listedNames()
    {
        QStringList names;
        for (const PendingRecording &recording : archive().pending())
            names.append(QFileInfo(recording.url).fileName());
        return names;
    }
    static void link(const QString &target, const QString &at)
    {
        // symlink() does not ask whether the target exists, so dangling links can be made too.
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
    }

    QHash<QString, QDateTime> birth;
};

} // namespace

TEST_F(RecordingArchiveTest, DefaultsToThePendingFolderOfTheDataFolder)
{
    EXPECT_EQ(RecordingArchive().directory(), AppPaths::pendingRecordingsDirectory());
    EXPECT_TRUE(RecordingArchive().directory().startsWith(folders.dataHome()));
}

TEST_F(RecordingArchiveTest, CreatesPrivateSessionFolders)
{
    // With a umask of 0077 even a folder made with 0777 would end up as 0700. A umask of 0 shows
    // the mode the archive itself sets.
    UmaskScope anyMask(0);
    const QUuid id = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    const QString session = archive().createSessionDirectory(id);
    // The id is given in lower case and the folder name is expected in upper case.
    EXPECT_EQ(session, item("session-6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    EXPECT_TRUE(QFileInfo(session).isDir());
    EXPECT_EQ(mode(archiveFolder()), 0700u);
    EXPECT_EQ(mode(session), 0700u);

    // Opens up the folder that already exists, so the next session has to tighten it and not
    // merely create it privately.
    ASSERT_EQ(::chmod(QFile::encodeName(archiveFolder()).constData(), 0755), 0);
    archive().createSessionDirectory(QUuid::createUuid());
    EXPECT_EQ(mode(archiveFolder()), 0700u) << "an existing folder is made private";
}

TEST_F(RecordingArchiveTest, AMissingFolderListsNothingAndIsNotCreated)
{
    EXPECT_TRUE(archive().pending().isEmpty());
    archive().cleanupStalePending(14);
    EXPECT_FALSE(QFileInfo::exists(archiveFolder()));

    link(folders.path("no-such-folder"), archiveFolder());
    EXPECT_TRUE(archive().pending().isEmpty()) << "a dangling link is no folder";
    writeFile(folders.path("a-file"), "x");
    // Here a parent of the archive folder is a plain file, which counts as a missing folder. An
    // archive path that is itself a plain file makes pending() throw, as a later test shows.
    EXPECT_TRUE(RecordingArchive(folders.path("a-file/PendingRecordings")).pending().isEmpty());
}

TEST_F(RecordingArchiveTest, ListsRecordingsAndSessionsNewestFirst)
{
    // Four of these eight entries are recordings. A "session-" prefix is enough for a file or a
    // folder, ".wav" must be in lower case, and a link is left out even though its target is
    // listed.
    makeFile("B.wav");
    makeFolder("session-X");
    makeFile("session-anything");
    makeFile("notes.txt");
    makeFile(".hidden");
    makeFile("take.WAV");
    makeFile("elsewhere.wav");
    link(item("elsewhere.wav"), item("link.wav"));
    birth["B.wav"] = now.addDays(-1);
    birth["session-X"] = now.addSecs(-60);
    birth["session-anything"] = now.addSecs(-3600);
    birth["elsewhere.wav"] = now.addDays(-2);

    const QList<PendingRecording> listed = archive().pending();

    ASSERT_EQ(listed.size(), 4);
    EXPECT_EQ(listed[0], (PendingRecording{item("session-X"), now.addSecs(-60)}));
    EXPECT_EQ(listed[1].url, item("session-anything"));
    EXPECT_EQ(listed[2], (PendingRecording{item("B.wav"), now.addDays(-1)}));
    EXPECT_EQ(listed[3].url, item("elsewhere.wav"));
    EXPECT_EQ(listed[0].id(), listed[0].url);
}

TEST_F(RecordingArchiveTest, UsesTheModificationTimeWhereNoCreationTimeIsKept)
{
    makeFile("old.wav");
    makeFile("fresh.wav");
    makeFolder("session-recent");
    // The invalid times send the two files to their modification times, 15 days and 5 seconds ago.
    // With the session's creation time of 3 days the order is fresh, session, old, and a limit of
    // 14 days removes only the last.
    birth["old.wav"] = QDateTime();
    birth["fresh.wav"] = QDateTime();
    birth["session-recent"] = now.addDays(-3);
    setModificationTime("old.wav", now.addDays(-15));
    setModificationTime("fresh.wav", now.addSecs(-5));

    EXPECT_EQ(listedNames(), (QStringList{"fresh.wav", "session-recent", "old.wav"}));
    archive().cleanupStalePending(14);
    EXPECT_EQ(listedNames(), (QStringList{"fresh.wav", "session-recent"}))
        << "a fresh take is never taken for a stale one";
}

TEST_F(RecordingArchiveTest, AVanishedEntryIsSkippedOtherFailuresAreReported)
{
    makeFile("a.wav");
    makeFile("gone.wav");
    // Removes the file just as its times are asked for, which reproduces an entry that disappears
    // between reading the folder and reading the entry.
    const auto vanishing = [](const QString &path) {
        if (path.endsWith("gone.wav"))
            QFile::remove(path);
        return RecordingArchive::readEntryTimes(path);
    };
    const QList<PendingRecording> listed = RecordingArchive(archiveFolder(), {}, vanishing).pending();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].url, item("a.wav"));

    // The clock is 100 days ahead and the limit below is 0 days, so a.wav would count as stale;
    // only the failed listing keeps it. pending() passes the error on, while cleanupStalePending()
    // returns normally.
    const RecordingArchive failing(archiveFolder(), [] { return now.addDays(100); },
                                   [](const QString &path) -> std::optional<RecordingArchive::EntryTimes> {
                                       throw AudioFileError::fromErrno("Could not read", path, EACCES);
                                   });
    EXPECT_THROW(failing.pending(), AudioFileError);
    failing.cleanupStalePending(0);
    EXPECT_TRUE(QFileInfo::exists(item("a.wav"))) << "nothing is deleted when listing fails";

    makeFile("not-a-folder");
    EXPECT_THROW(RecordingArchive(item("not-a-folder")).pending(), AudioFileError);
}

TEST_F(RecordingArchiveTest, RemovesItemsOlderThanTheCutOff)
{
    for (const char *name : {"15-days.wav", "13-days.wav", "session-15", "session-1ms"})
        makeFile(name);
    birth["15-days.wav"] = now.addDays(-15);
    birth["session-15"] = now.addDays(-15);
    birth["13-days.wav"] = now.addDays(-13);
    // One millisecond is the smallest step of QDateTime. With 14 days this item is far inside the
    // limit; with 0 days the cut-off is `now` itself and the item is just older.
    birth["session-1ms"] = now.addMSecs(-1);

    archive().cleanupStalePending(14);
    EXPECT_EQ(listedNames(), (QStringList{"session-1ms", "13-days.wav"}));

    archive().cleanupStalePending(0);
    EXPECT_TRUE(listedNames().isEmpty()) << "0 days removes everything made before the call";
}

TEST_F(RecordingArchiveTest, DiscardsOnlyItemsOfTheArchive)
{
    makeFile("single.wav");
    makeFile("session-A/segment-0000.wav");
    makeFile("session-A/journal.json", "{}");
    makeFile("session-B/segment-0000.wav");
    makeFile("session-B/deeper/x.wav");
    makeFile("notes.txt");
    ASSERT_TRUE(QDir().mkpath(folders.path("other")));
    writeFile(folders.path("other/take.wav"), "RIFF");
    writeFile(folders.path("outside.wav"), "RIFF");
    // Its name fits a session in the archive, but what lies below it is in the other folder.
    link(folders.path("other"), item("session-out"));

    // The paths fail for different reasons. "session-out/take.wav" leaves the archive through a
    // link and "session-B/../../outside.wav" through its dots, "session-B/.." is the archive
    // folder itself, "deeper/x.wav" lies a level too deep, and the notes and the journal are
    // inside but are no recordings.
    const QString refused[] = {
        folders.path("other/take.wav"),
        item("session-out/take.wav"),
        folders.path("nowhere/take.wav"),
        item("session-B/deeper/x.wav"),
        item("session-B/../../outside.wav"),
        item("session-B/.."),
        item("notes.txt"),
        item("session-A/journal.json"),
        archiveFolder(),
    };
    for (const QString &path : refused) {
        try {
            archive().discard(path);
            // Records the failure and goes on with the next path. The explicit try block is there
            // because EXPECT_THROW could not look at the kind and the message.
            ADD_FAILURE() << "discarded " << path.toStdString();
        } catch (const AudioFileError &error) {
            EXPECT_EQ(error.kind(), AudioFileError::Kind::notInArchive) << path.toStdString();
            EXPECT_EQ(error.message(), "This recording does not belong to the recovery folder.");
        }
    }
    // A refusal must also leave the files alone, so the disk is checked apart from the error.
    for (const QString &kept : {folders.path("other/take.wav"), item("session-B/deeper/x.wav"),
                                folders.path("outside.wav"), item("notes.txt"), item("session-A/journal.json")})
        EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();

    // A single segment may be discarded, and its session stays listed.
    archive().discard(item("session-B/segment-0000.wav"));
    EXPECT_FALSE(QFileInfo::exists(item("session-B/segment-0000.wav")));
    archive().discard(item("single.wav"));
    // A trailing slash still names the session. The journal, refused on its own above, goes along
    // with the whole folder.
    archive().discard(item("session-A/"));
    EXPECT_EQ(listedNames(), QStringList{"session-B"});

    EXPECT_THROW(archive().discard(item("single.wav")), AudioFileError) << "already gone";
}

TEST_F(RecordingArchiveTest, WithoutTheArchiveFolderAnOutsidePathIsStillRefusedAsSuch)
{
    ASSERT_TRUE(QDir().mkpath(folders.path("other")));
    writeFile(folders.path("other/take.wav"), "RIFF");
    ASSERT_FALSE(QFileInfo::exists(archiveFolder()));

    try {
        // With no archive folder on disk to compare against, the path must still be refused as
        // foreign and not end in a file system error.
        archive().discard(folders.path("other/take.wav"));
        ADD_FAILURE() << "discarded a file outside the archive";
    } catch (const AudioFileError &error) {
        EXPECT_EQ(error.kind(), AudioFileError::Kind::notInArchive);
        EXPECT_EQ(error.message(), "This recording does not belong to the recovery folder.");
    }
    EXPECT_TRUE(QFileInfo::exists(folders.path("other/take.wav")));

    try {
        // This path would belong to the archive, so it passes the membership check and fails only
        // when the removal finds nothing there.
        archive().discard(item("gone.wav"));
        ADD_FAILURE() << "a missing item was reported as discarded";
    } catch (const AudioFileError &error) {
        EXPECT_EQ(error.kind(), AudioFileError::Kind::fileSystem) << "the removal itself fails";
    }
}

TEST_F(RecordingArchiveTest, DiscardResolvesLinksToTheArchiveButNeverFollowsLinksWhenDeleting)
{
    makeFile("session-A/segment-0000.wav");
    link(archiveFolder(), folders.path("alias"));
    // "alias" stands in the parent part of the path, which is resolved and leads to the archive,
    // so the session is accepted and removed.
    archive().discard(folders.path("alias/session-A"));
    EXPECT_FALSE(QFileInfo::exists(item("session-A")));

    // Links inside an item, and an item that is a link, lose only the link.
    ASSERT_TRUE(QDir().mkpath(folders.path("precious")));
    writeFile(folders.path("precious/keep.wav"), "keep");
    makeFolder("session-B");
    // Three ways to reach the outer folder: a link inside a session, a session that is a link to a
    // folder, and a recording that is a link to a file. If the last part of a path were resolved
    // like its parent, discard() would act on the target instead of the link.
    link(folders.path("precious"), item("session-B/linked"));
    link(folders.path("precious"), item("session-link"));
    link(folders.path("precious/keep.wav"), item("file-link.wav"));

    archive().discard(item("session-B"));
    archive().discard(item("session-link"));
    archive().discard(item("file-link.wav"));

    // Both halves matter: the target keeps its content, and the archive holds no leftover link.
    EXPECT_EQ(readFile(folders.path("precious/keep.wav")), "keep");
    EXPECT_TRUE(QDir(archiveFolder()).isEmpty());
}
