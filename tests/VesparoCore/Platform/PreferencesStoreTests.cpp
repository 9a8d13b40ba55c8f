#include "ChildProcess.h"
#include "IsolatedFolders.h"
#include "PlatformTestSupport.h"
#include "Platform/AppPaths.h"
#include "Platform/InMemoryPreferencesStore.h"
#include "Platform/JsonFilePreferencesStore.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value under `key` as the file on disk holds it now.
std::optional<PreferenceValue> onDisk(const QString &key)
{
    const auto values = JsonFilePreferencesStore::decode(contents(AppPaths::preferencesFile()));
    if (!values || !values->contains(key))
        return std::nullopt;
    return *values->constFind(key);
}

} // namespace

class JsonFilePreferencesStoreTest : public IsolatedTest {};

TEST_F(JsonFilePreferencesStoreTest, KeepsEveryKindApartAcrossReopening)
{
    const QByteArray binary("\x00\xff{\"x\"}\n", 9);
    {
        JsonFilePreferencesStore store;
        store.setBool("flag", false);
        store.setInteger("index", std::numeric_limits<qint64>::max());
        store.setDouble("volume", 2.5);
        store.setDouble("notANumber", std::nan(""));
        store.setDouble("huge", -HUGE_VAL);
        store.setString("text", QStringLiteral("true — ünïcode"));
        store.setString("looksLikeBool", QStringLiteral("true"));
        store.setData("shortcut", binary);
        EXPECT_TRUE(store.lastWriteSucceeded());
    }
    JsonFilePreferencesStore reopened;
    EXPECT_EQ(reopened.filePath(), AppPaths::preferencesFile());
    EXPECT_EQ(reopened.value("flag"), PreferenceValue(false));
    EXPECT_EQ(reopened.value("index"), PreferenceValue(std::numeric_limits<qint64>::max()));
    EXPECT_EQ(reopened.value("volume"), PreferenceValue(2.5));
    EXPECT_TRUE(std::isnan(*reopened.value("notANumber")->toDouble()));
    EXPECT_EQ(reopened.value("huge"), PreferenceValue(-HUGE_VAL));
    EXPECT_EQ(reopened.value("text"), PreferenceValue(QStringLiteral("true — ünïcode")));
    EXPECT_EQ(reopened.value("looksLikeBool")->kind(), PreferenceValue::Kind::string);
    EXPECT_EQ(reopened.value("shortcut"), PreferenceValue(binary));
    EXPECT_FALSE(reopened.string("shortcut")) << "data is not a string";
    EXPECT_FALSE(reopened.data("text")) << "a string is not data";
    EXPECT_FALSE(reopened.value("missing"));
}

TEST_F(JsonFilePreferencesStoreTest, WritesPrivatelyAndLeavesNoTemporaryFiles)
{
    JsonFilePreferencesStore store;
    for (int i = 0; i < 5; ++i)
        store.setInteger("count", i);
    EXPECT_EQ(modeOf(AppPaths::preferencesFile()), 0600u);
    EXPECT_EQ(modeOf(AppPaths::configDirectory()), 0700u);
    EXPECT_EQ(QDir(AppPaths::configDirectory()).entryList(QDir::Files), QStringList{"preferences.json"});
}

TEST_F(JsonFilePreferencesStoreTest, BytesThatDoNotParseAreKeptAsideInsteadOfOverwritten)
{
    ASSERT_TRUE(AppPaths::ensurePrivateDirectory(AppPaths::configDirectory()));
    QFile broken(AppPaths::preferencesFile());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{\"selectedLanguage\": {\"type\": \"string\", \"value\": \"fr\"");
    broken.close();

    JsonFilePreferencesStore store;
    EXPECT_FALSE(store.value("selectedLanguage"));
    EXPECT_EQ(store.readFailure(), QString());
    store.setString("selectedLanguage", "de");

    const QStringList aside =
        QDir(AppPaths::configDirectory()).entryList({"preferences.json.corrupt-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(store.setAsidePath(), AppPaths::configDirectory() + "/" + aside.first());
    EXPECT_TRUE(contents(store.setAsidePath()).contains("\"fr\""));
    // The user is told what was kept where.
    const QString notice = store.notice().value_or(QString());
    EXPECT_TRUE(notice.contains(aside.first()) && notice.contains(AppPaths::configDirectory())) << notice.toStdString();
    EXPECT_EQ(JsonFilePreferencesStore().string("selectedLanguage"), QStringLiteral("de"));
    EXPECT_FALSE(JsonFilePreferencesStore().notice()) << "a file that was read needs no word";

    // Broken again within the same second: the first copy kept is not overwritten.
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("second damage");
    broken.close();
    JsonFilePreferencesStore again;
    EXPECT_EQ(contents(again.setAsidePath()), "second damage");
    EXPECT_TRUE(contents(store.setAsidePath()).contains("\"fr\""));
}

// Whatever stands in the file's place that is not a regular file of a sane
// size (a FIFO with no writer, a folder, a huge file) is not read and never
// waited on: the start goes on with defaults, says why, and leaves the thing
// as it is. (Endless devices: PrivateFilesTest, in a child with a deadline.)
TEST_F(JsonFilePreferencesStoreTest, WhatIsNotARegularFileIsLeftAloneAndNeverWaitedOn)
{
    const QString path = AppPaths::preferencesFile();
    const QByteArray native = QFile::encodeName(path);
    const struct {
        const char *name;
        std::function<void()> make;
        const char *reason;
    } cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(native.constData(), 0600), 0); }, "Not a regular file"},
        {"folder", [&] { ASSERT_TRUE(QDir().mkpath(path)); }, "Is a directory"},
        {"huge file",
         [&] {
             QFile huge(path);
             ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
             ASSERT_TRUE(huge.resize(JsonFilePreferencesStore::maximumFileBytes + 1));
         },
         "File too large"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(AppPaths::configDirectory()).removeRecursively();
        ASSERT_TRUE(AppPaths::ensurePrivateDirectory(AppPaths::configDirectory()));
        c.make();
        struct stat before {};
        ASSERT_EQ(::lstat(native.constData(), &before), 0);

        // A reader stuck on the FIFO is let go after a while, so the test ends
        // (and fails) instead of hanging.
        std::atomic_bool made = false;
        std::thread release([&] {
            for (int waited = 0; waited < 100 && !made; ++waited)
                QThread::msleep(50);
            if (!made) {
                const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            }
        });
        QElapsedTimer timer;
        timer.start();
        {
            JsonFilePreferencesStore store;
            made = true;
            EXPECT_LT(timer.elapsed(), 2000);
            EXPECT_EQ(store.readFailure(), QString::fromLatin1(c.reason));
            EXPECT_FALSE(store.value("selectedLanguage"));
            const QString notice = store.notice().value_or(QString());
            EXPECT_TRUE(notice.contains(c.reason) && notice.contains("preferences.json")) << notice.toStdString();
            store.setString("selectedLanguage", "de");
            store.flush();
            EXPECT_FALSE(store.lastWriteSucceeded());
        }
        made = true;
        release.join();
        struct stat after {};
        ASSERT_EQ(::lstat(native.constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(QDir(AppPaths::configDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                                               | QDir::System),
                  QStringList{"preferences.json"});
    }
}

// A good file that only fails to open (file handles used up, no permission)
// holds every setting the user made: it is neither set aside nor written
// over for the rest of the run.
TEST_F(JsonFilePreferencesStoreTest, AFileThatCannotBeReadIsNeverWrittenOver)
{
    const struct {
        const char *name;
        bool handlesExhausted;
    } cases[] = {{"no file handles left", true}, {"mode 0000", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(AppPaths::configDirectory()).removeRecursively();
        {
            JsonFilePreferencesStore store;
            store.setString("selectedLanguage", "fr");
            store.setBool("historyEnabled", false);
            store.setDouble("tuvoOpacity", 0.4);
        }
        const QByteArray saved = contents(AppPaths::preferencesFile());
        if (!c.handlesExhausted) {
            ASSERT_EQ(::chmod(QFile::encodeName(AppPaths::preferencesFile()).constData(), 0), 0);
        }

        // The store opened there reports the failure, and a change made in
        // it works in memory but never reaches the file.
        const ChildOutcome run =
            runChildStep({"preferences-unreadable", c.handlesExhausted ? "handles" : "access"});
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0);

        ASSERT_EQ(::chmod(QFile::encodeName(AppPaths::preferencesFile()).constData(), 0600), 0);
        EXPECT_EQ(contents(AppPaths::preferencesFile()), saved);
        EXPECT_EQ(QDir(AppPaths::configDirectory()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"preferences.json"});
        JsonFilePreferencesStore reopened;
        EXPECT_EQ(reopened.string("selectedLanguage"), QStringLiteral("fr"));
        EXPECT_EQ(reopened.value("historyEnabled"), PreferenceValue(false));
        EXPECT_EQ(reopened.value("tuvoOpacity"), PreferenceValue(0.4));
    }
}

TEST_F(JsonFilePreferencesStoreTest, ABurstOfChangesIsWrittenAtOnceThenTogether)
{
    using namespace std::chrono_literals;
    {
        JsonFilePreferencesStore store(AppPaths::preferencesFile(), 1h);
        store.setDouble("tuvoOpacity", 0.1);
        EXPECT_EQ(onDisk("tuvoOpacity"), PreferenceValue(0.1)) << "the first change is written at once";
        for (int step = 2; step <= 50; ++step)
            store.setDouble("tuvoOpacity", step / 100.0);
        store.setBool("historyEnabled", true);
        EXPECT_EQ(store.value("tuvoOpacity"), PreferenceValue(0.5)) << "stored at once";
        EXPECT_EQ(onDisk("tuvoOpacity"), PreferenceValue(0.1)) << "written later, together";
        EXPECT_FALSE(onDisk("historyEnabled"));
        store.flush();
        EXPECT_EQ(onDisk("tuvoOpacity"), PreferenceValue(0.5));
        EXPECT_EQ(onDisk("historyEnabled"), PreferenceValue(true));
    }

    // With a short interval the delayed write comes by itself.
    JsonFilePreferencesStore store(AppPaths::preferencesFile(), 20ms);
    store.setDouble("tuvoOpacity", 0.6);
    store.setDouble("tuvoOpacity", 0.7);
    QElapsedTimer waited;
    waited.start();
    while (onDisk("tuvoOpacity") != PreferenceValue(0.7) && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    EXPECT_EQ(onDisk("tuvoOpacity"), PreferenceValue(0.7));
}

TEST_F(JsonFilePreferencesStoreTest, AQuitRightAfterAChangeFindsItOnDisk)
{
    using namespace std::chrono_literals;
    JsonFilePreferencesStore store(AppPaths::preferencesFile(), 1h);
    store.setString("selectedLanguage", "fr");
    QTimer::singleShot(0, qApp, [&] {
        store.setString("selectedLanguage", "de");
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    EXPECT_EQ(onDisk("selectedLanguage"), PreferenceValue(QStringLiteral("de")));
}

TEST_F(JsonFilePreferencesStoreTest, EntriesOfUnknownShapeAreSkipped)
{
    const auto values = JsonFilePreferencesStore::decode(R"({
        "good": {"type": "bool", "value": true},
        "wrongValue": {"type": "bool", "value": "yes"},
        "unknownType": {"type": "date", "value": "2026"},
        "badInteger": {"type": "integer", "value": "12x"},
        "bare": 3
    })");
    ASSERT_TRUE(values);
    EXPECT_EQ(values->keys(), QStringList{"good"});
    EXPECT_FALSE(JsonFilePreferencesStore::decode("[1, 2]"));
}

TEST_F(JsonFilePreferencesStoreTest, AFailedWriteIsNoticedAndKeepsTheValueInMemory)
{
    QFile blocker(folders.path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    JsonFilePreferencesStore store(folders.path("blocker/preferences.json"));
    store.setBool("flag", true);
    EXPECT_FALSE(store.lastWriteSucceeded());
    EXPECT_EQ(store.value("flag"), PreferenceValue(true));
}

TEST(PreferencesStoreBoolean, ReadsLikeTheSystemStore)
{
    InMemoryPreferencesStore store;
    const struct {
        PreferenceValue value;
        bool expected;
    } cases[] = {
        {true, true}, {false, false}, {qint64(0), false}, {qint64(-3), true}, {0.0, false}, {0.5, true},
        {"YES", true}, {"yes", true}, {"true", true}, {"  T", true}, {"007", true}, {"-1", true},
        {"no", false}, {"false", false}, {"0", false}, {"", false}, {"x1", false}, {QByteArray("1"), false},
    };
    for (const auto &c : cases) {
        store.seed("key", c.value);
        EXPECT_EQ(store.boolean("key"), c.expected) << (c.value.toString() ? c.value.toString()->toStdString() : "");
    }
    EXPECT_FALSE(store.boolean("missing"));
}

TEST(InMemoryPreferencesStore, RecordsWritesButNotSeeds)
{
    InMemoryPreferencesStore store;
    store.seed("a", true);
    store.setString("b", "x");
    store.setString("b", "x");
    EXPECT_EQ(store.writtenKeys(), (QStringList{"b", "b"}));
    EXPECT_EQ(store.writes().first(), (InMemoryPreferencesStore::Write{"b", PreferenceValue("x")}));
    EXPECT_EQ(store.value("a"), PreferenceValue(true));
}
