#include "IsolatedFolders.h"
#include "Platform/AppPaths.h"

#include <QFileInfo>
#include <QDir>
#include <sys/stat.h>

class AppPathsTest : public IsolatedTest {};

TEST_F(AppPathsTest, FollowsTheXdgFolders)
{
    EXPECT_EQ(AppPaths::dataDirectory(), folders.dataHome() + "/Vesparo");
    EXPECT_EQ(AppPaths::configDirectory(), folders.configHome() + "/Quilvo");
    EXPECT_EQ(AppPaths::databaseFile(), folders.dataHome() + "/Vesparo/Quilvo.sqlite3");
    EXPECT_EQ(AppPaths::modelsDirectory(), folders.dataHome() + "/Vesparo/Models");
    EXPECT_EQ(AppPaths::pendingRecordingsDirectory(), folders.dataHome() + "/Vesparo/PendingRecordings");
    EXPECT_EQ(AppPaths::historyAudioDirectory(), folders.dataHome() + "/Vesparo/HistoryAudio");
    EXPECT_EQ(AppPaths::preferencesFile(), folders.configHome() + "/Quilvo/preferences.json");
}

TEST_F(AppPathsTest, RelativeOrEmptyXdgValuesFallBackToHome)
{
    for (const char *value : {"", "relative/path"}) {
        qputenv("XDG_DATA_HOME", value);
        EXPECT_EQ(AppPaths::dataDirectory(), QDir::homePath() + "/.local/share/Vesparo") << value;
    }
}

TEST_F(AppPathsTest, CreatesPrivateFoldersWithParents)
{
    const QString nested = folders.path("a/b/c");
    ASSERT_TRUE(AppPaths::ensurePrivateDirectory(nested));
    for (const QString &p : {folders.path("a"), folders.path("a/b"), nested}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(p).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p.toStdString();
    }
    EXPECT_TRUE(AppPaths::ensurePrivateDirectory(nested)) << "existing folder is fine";

    QFile file(folders.path("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(AppPaths::ensurePrivateDirectory(folders.path("plain")));
    EXPECT_FALSE(AppPaths::ensurePrivateDirectory(folders.path("plain/below")));
}
