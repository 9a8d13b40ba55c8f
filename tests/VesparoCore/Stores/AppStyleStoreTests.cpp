/*
 * The tests drive a store that remembers one writing style per application, then check it twice:
 * through its own entries and errors, and through a separate raw connection to the same SQLite
 * file. The fixture gives each test a folder and a clock that moves on with every reading, which
 * makes the order of entries predictable. Raw connections also plant triggers and odd rows to make
 * writes or reads fail. The remaining tests cover the default style for an application and the
 * adapter through which the coordinator reaches the store.
 */
#include "IsolatedFolders.h"
#include "StoreTestSupport.h"

#include "Coordinator/StoreAppStyleMemory.h"
#include "Stores/AppStyleStore.h"

#include <QDir>

#include <memory>

namespace {

class AppStyleStoreTest : public IsolatedTest {
protected:
    // The older JSON file and the database share this folder, so it is made before a test body
    // runs.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(folders.path("s"))); }

    QString legacy() const { return folders.path("s/app-styles.json"); }
    // The database name is the older file's name with a suffix added: app-styles.json.sqlite3.
    QString database() const { return legacy() + ".sqlite3"; }

    // Each reading of the clock is one second after the last, starting at 09:00:01, so no two
    // readings are equal. The lambda holds the fixture, so the store must not outlive it. The
    // clock carries on when a test opens a second store.
    std::unique_ptr<AppStyleStore> open()
    {
        auto store = std::make_unique<AppStyleStore>(legacy());
        store->setClock([this] {
            clock = clock.addSecs(1);
            return clock;
        });
        return store;
    }

    // Lines keep the order of entries(), so comparing them checks the order as well as the
    // content.
    static QStringList describe(const AppStyleStore &store)
    {
        QStringList lines;
        for (const AppStyleEntry &entry : store.entries())
            lines << entry.bundleIdentifier + " " + entry.appName + " " + entry.style.rawValue();
        return lines;
    }

    QDateTime clock = instant("2025-03-05T09:00:00Z");
};

TEST_F(AppStyleStoreTest, MatchingIgnoresCaseAndSurroundingSpace)
{
    auto store = open();
    ASSERT_TRUE(store->set(" com.Example.Mail\n", "Mail", LocalWritingStyle::email));
    for (const char *asked : {"com.example.mail", "COM.EXAMPLE.MAIL", "  com.example.Mail\n", "\tcom.Example.Mail"})
        EXPECT_EQ(store->style(asked), LocalWritingStyle::email) << asked;
    // The whole identifier has to match: neither a shorter prefix nor a longer name finds the
    // entry, and a blank one finds nothing.
    for (const char *asked : {"", "  \n", "com.example", "com.example.mail2"})
        EXPECT_FALSE(store->style(asked)) << asked;
    EXPECT_EQ(describe(*store), QStringList{"com.Example.Mail Mail email"}) << "stored trimmed";

    // Writing with another case finds the same entry.
    ASSERT_TRUE(store->set("COM.EXAMPLE.MAIL", "", LocalWritingStyle::work));
    // The entry takes the new spelling and style, but an empty name does not overwrite "Mail".
    EXPECT_EQ(describe(*store), QStringList{"COM.EXAMPLE.MAIL Mail work"});
    // The search text is the identifier and the name in lower case, joined by a newline. The count
    // of 1 shows that the second write replaced the row.
    EXPECT_EQ(RawDatabase(database()).rows("SELECT count(*), search_text FROM documents"),
              QStringList{"1|com.example.mail\nmail"});
}

TEST_F(AppStyleStoreTest, RememberSetAndResetFollowTheirRules)
{
    auto store = open();
    int changed = 0;
    QObject::connect(store.get(), &AppStyleStore::entriesChanged, [&changed] { ++changed; });
    // An identifier that is blank after trimming is refused by both calls, and no row is written.
    EXPECT_FALSE(store->rememberIfAbsent(" ", "Nameless", LocalWritingStyle::email));
    EXPECT_FALSE(store->set("", "Nameless", LocalWritingStyle::email));
    EXPECT_EQ(RawDatabase(database()).rows("SELECT count(*) FROM documents"), QStringList{"0"});

    ASSERT_TRUE(store->rememberIfAbsent("org.example.chat", "", LocalWritingStyle::message));
    ASSERT_TRUE(store->rememberIfAbsent("org.example.notes", "Notes", LocalWritingStyle::notes));
    // Entries are listed newest first, and an application without a name shows its identifier
    // instead.
    EXPECT_EQ(describe(*store), (QStringList{"org.example.notes Notes notes", "org.example.chat org.example.chat message"}));
    const QUuid chatId = store->entries().last().id;

    // A known application keeps its style, takes a new name and moves up.
    ASSERT_TRUE(store->rememberIfAbsent("ORG.EXAMPLE.CHAT", "Chat", LocalWritingStyle::prompt));
    // A name of only spaces counts as no name, so "Notes" stays. The chat entry is touched once
    // more after this, which puts it back on top.
    ASSERT_TRUE(store->rememberIfAbsent("org.example.notes", " ", LocalWritingStyle::prompt));
    ASSERT_TRUE(store->rememberIfAbsent("org.example.chat", "", LocalWritingStyle::prompt));
    EXPECT_EQ(describe(*store), (QStringList{"org.example.chat Chat message", "org.example.notes Notes notes"}));
    EXPECT_EQ(store->entries().first().id, chatId);

    ASSERT_TRUE(store->set("org.example.chat", "", LocalWritingStyle::work));
    EXPECT_EQ(store->entries().first().id, chatId) << "a known application keeps its id";
    EXPECT_EQ(store->entries().first().appName, "Chat");

    // Resetting an application that was never stored counts as success, and the identifier is
    // matched without regard to case or outer spaces here too.
    EXPECT_TRUE(store->reset("org.example.unknown"));
    EXPECT_TRUE(store->reset(" Org.Example.Notes "));
    EXPECT_EQ(describe(*store), QStringList{"org.example.chat Chat work"});
    EXPECT_GT(changed, 0);

    EXPECT_TRUE(store->resetAll());
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_TRUE(store->resetAll()) << "nothing to forget";
    EXPECT_EQ(RawDatabase(database()).rows("SELECT count(*) FROM documents"), QStringList{"0"});
    EXPECT_TRUE(store->lastError().isNull());
}

TEST_F(AppStyleStoreTest, ResetAllIsAllOrNothing)
{
    auto store = open();
    for (const char *bundle : {"a.one", "a.two", "a.three", "a.four"})
        ASSERT_TRUE(store->set(bundle, "", LocalWritingStyle::plain));
    // The newest entry comes first, so the list is a.four, a.three, a.two, a.one, and index 2
    // below is a.two.
    const QList<AppStyleEntry> before = store->entries();
    {
        // The third deletion is refused after two went through.
        RawDatabase raw(database());
        const QByteArray trigger = "CREATE TRIGGER refuse BEFORE DELETE ON documents WHEN old.id='"
                                   + uuidText(before.at(2).id).toUtf8()
                                   + "' BEGIN SELECT RAISE(ABORT, 'refused'); END";
        ASSERT_TRUE(raw.exec(trigger.constData()));
    }
    EXPECT_FALSE(store->resetAll());
    EXPECT_EQ(store->lastError(), kNotDeleted);
    // The rollback has to cover both sides: the list in memory still equals the earlier one, and
    // all four rows are still in the database.
    EXPECT_EQ(store->entries(), before);
    EXPECT_EQ(RawDatabase(database()).rows("SELECT count(*) FROM documents"), QStringList{"4"});

    // Once the trigger is gone the same call succeeds and clears the earlier error.
    dropRefusals(database());
    EXPECT_TRUE(store->resetAll());
    EXPECT_TRUE(store->lastError().isNull());
    EXPECT_TRUE(store->entries().isEmpty());
}

// A stored style of an unknown kind hides only itself: a write beside it
// succeeds and is listed, and the pane says one style is not shown.
TEST_F(AppStyleStoreTest, AWriteBesideAnUnreadableStyleSucceedsAndSaysWhatIsHidden)
{
    auto store = open();
    ASSERT_TRUE(store->set("a.one", "One", LocalWritingStyle::plain));
    {
        RawDatabase raw(database());
        // The stored style is "Email" with a capital, while the known value is "email", so this
        // row cannot be turned into an entry.
        ASSERT_TRUE(raw.exec("INSERT INTO documents VALUES('app_styles','00000000-0000-4000-8000-000000000009',"
                             "CAST('{\"id\":\"00000000-0000-4000-8000-000000000009\",\"bundleIdentifier\":\"x\","
                             "\"appName\":\"x\",\"style\":\"Email\",\"updatedAt\":0}' AS BLOB),0,0,'x')"));
    }
    // The return value tells whether this write went through; lastError can still be set
    // afterwards, because it also reports the hidden row.
    EXPECT_TRUE(store->set("a.two", "Two", LocalWritingStyle::email));
    EXPECT_EQ(store->lastError(), "One saved app style cannot be read and is not shown.");
    EXPECT_EQ(describe(*store), (QStringList{"a.two Two email", "a.one One plain"}));
    EXPECT_EQ(RawDatabase(database()).rows("SELECT count(*) FROM documents WHERE search_text='a.two\ntwo'"),
              QStringList{"1"});

    // A refused insert does return false, and its message takes the place of the notice about the
    // hidden style.
    refuse(database(), "INSERT", "app_styles");
    EXPECT_FALSE(store->set("a.three", "Three", LocalWritingStyle::work));
    EXPECT_EQ(store->lastError(), "Your changes could not be saved. They remain in the editor; retry or export them.");
}

TEST_F(AppStyleStoreTest, EqualTimesKeepIdOrderAndTheOlderFileIsImported)
{
    // All records share the time 1000, so only the id can order them. The file lists 3, 1, 2 and
    // the store must list 1, 2, 3, which is a, b, c.
    const auto record = [](int n, const char *bundle, const char *style) {
        return QStringLiteral(R"({"id":"%1","bundleIdentifier":"%2","appName":"App","style":"%3","updatedAt":1000})")
            .arg(uuidText(fixedId(n)), bundle, style);
    };
    writeFile(legacy(), ("[" + record(3, "c", "notes") + "," + record(1, "a", "email") + "," + record(2, "b", "work") + "]")
                            .toUtf8());
    auto store = open();
    EXPECT_EQ(describe(*store), (QStringList{"a App email", "b App work", "c App notes"}));
    // The import adds a fixed 978307200 to the file's time, so 1000 becomes 978308200.0 in both
    // columns. DISTINCT folds the three equal rows into one line.
    EXPECT_EQ(RawDatabase(database()).rows("SELECT DISTINCT created, updated FROM documents"),
              QStringList{QStringLiteral("%1.0|%1.0").arg(978307200 + 1000)});

    // An unknown style makes the older file unreadable: the store stays unusable.
    store.reset();
    // The side files go with the main file, since SQLite may still hold committed rows in the -wal
    // file. With no database left, the next open reads the older file again.
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(database() + suffix);
    writeFile(legacy(), ("[" + record(1, "a", "Email") + "]").toUtf8());
    store = open();
    // The message is kept for comparison, because a later refused write must leave this error in
    // place and not put a general one over it.
    const QString unreadable = store->lastError();
    EXPECT_TRUE(unreadable.startsWith("An existing data file is unreadable."));
    EXPECT_FALSE(store->style("a"));
    EXPECT_FALSE(store->rememberIfAbsent("a", "App", LocalWritingStyle::plain));
    EXPECT_EQ(store->lastError(), unreadable);
    EXPECT_TRUE(store->reset("a")) << "nothing known, nothing to delete";
    // Unlike the reset of a single unknown application, resetAll reports failure while the store
    // is unusable.
    EXPECT_FALSE(store->resetAll());
}

TEST(AppStyleDefaults, TheKindOfApplicationGivesTheStyle)
{
    // Either the identifier or the name may be absent, and one of them is enough to find the kind.
    // An application that fits no kind, or one with neither value, gets plain.
    const struct {
        std::optional<QString> bundle;
        std::optional<QString> name;
        LocalWritingStyle style;
    } table[] = {
        {QString("org.mozilla.Thunderbird"), QString("Thunderbird"), LocalWritingStyle::email},
        {QString("org.telegram.desktop"), QString("Telegram"), LocalWritingStyle::message},
        {QString("com.slack.Slack"), QString("Slack"), LocalWritingStyle::work},
        {QString("md.obsidian.Obsidian"), std::nullopt, LocalWritingStyle::notes},
        {std::nullopt, QString("ChatGPT"), LocalWritingStyle::prompt},
        {QString("org.gnome.Calculator"), QString("Calculator"), LocalWritingStyle::plain},
        {std::nullopt, std::nullopt, LocalWritingStyle::plain},
    };
    for (const auto &row : table)
        EXPECT_EQ(AppStyleStore::defaultStyle(row.bundle, row.name), row.style)
            << row.bundle.value_or("-").toStdString() << " / " << row.name.value_or("-").toStdString();
}

TEST_F(AppStyleStoreTest, TheCoordinatorsViewReachesTheStore)
{
    auto store = open();
    StoreAppStyleMemory memory(*store);
    EXPECT_FALSE(memory.style("org.example.chat"));
    EXPECT_TRUE(memory.rememberIfAbsent("org.example.chat", "Chat", LocalWritingStyle::message));
    // The second call succeeds but changes no style: the application is already known, so message
    // stays and email is ignored.
    EXPECT_TRUE(memory.rememberIfAbsent("org.example.chat", "Chat", LocalWritingStyle::email));
    EXPECT_EQ(memory.style(" ORG.example.chat"), LocalWritingStyle::message);
    // The store's refusal of an empty identifier comes back through the adapter as false.
    EXPECT_FALSE(memory.rememberIfAbsent("", "Chat", LocalWritingStyle::email));
}

} // namespace
