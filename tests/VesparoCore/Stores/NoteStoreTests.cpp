#include "IsolatedFolders.h"
#include "StoreTestSupport.h"

#include "Stores/NoteStore.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <memory>

namespace {

class NoteStoreTest : public IsolatedTest {
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(folders.path("n"))); }

    QString legacy() const { return folders.path("n/notes.json"); }
    QString database() const { return legacy() + ".sqlite3"; }

    std::unique_ptr<NoteStore> open() { return std::make_unique<NoteStore>(legacy()); }

    // The next caller time: one minute later each call.
    QDateTime at()
    {
        clock = clock.addSecs(60);
        return clock;
    }

    static QStringList titles(const QList<NoteEntry> &notes)
    {
        QStringList list;
        for (const NoteEntry &note : notes)
            list << (note.isPinned ? "*" : "") + note.title;
        return list;
    }

    QStringList stored() { return RawDatabase(database()).rows("SELECT search_text FROM documents ORDER BY search_text"); }

    QDateTime clock = instant("2025-03-05T09:00:00Z");
};

TEST(NoteTitles, FromTranscripts)
{
    const QString fiftyNine(59, QLatin1Char('a'));
    const QString thumb = QStringLiteral("👍🏽"); // one character of four UTF-16 units
    const QString accented = QStringLiteral("e\u0301");
    const struct {
        const char *name;
        QString transcript;
        QString title;
    } cases[] = {
        {"blank lines, then leading spaces", "\n\r\n\n   Groceries for Sunday  \nmilk", "Groceries for Sunday"},
        {"only breaks and spaces", "\n \r\n\t\n", "Untitled Note"},
        {"empty", "", "Untitled Note"},
        {"every newline character ends a line", QStringLiteral("first\u2028second"), "first"},
        {"next line", QStringLiteral("\u0085first\u0085second"), "first"},
        {"paragraph separator", QStringLiteral("\u2029first\u2029second"), "first"},
        {"vertical tab and form feed", "\v\ffirst\fsecond", "first"},
        {"60 characters with an emoji", fiftyNine + thumb, fiftyNine + thumb},
        {"61 characters with an emoji", fiftyNine + thumb + "b", fiftyNine + thumb + QStringLiteral("…")},
        {"61 with the emoji last", QString(60, QLatin1Char('a')) + thumb, QString(60, QLatin1Char('a')) + QStringLiteral("…")},
        {"an accent is part of its letter", fiftyNine + accented + "b", fiftyNine + accented + QStringLiteral("…")},
        {"spaces before the ellipsis stay", QString(58, QLatin1Char('a')) + "  tail", QString(58, QLatin1Char('a')) + QStringLiteral("  …")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NoteStore::titleFromTranscript(c.transcript), c.title) << c.name;
    EXPECT_EQ(NoteStore::normalizedTitle(" \u2003 "), "Untitled Note");
}

TEST_F(NoteStoreTest, CreateUpdateAndStage)
{
    auto store = open();
    const QUuid id = store->create("  Plan \n", "  body with spaces  ", at());
    const QUuid memo = store->createFromTranscript("\n\nVoice memo line\nmore", at());
    EXPECT_EQ(titles(store->notes()), (QStringList{"Voice memo line", "Plan"}));
    EXPECT_EQ(store->note(id)->body, "  body with spaces  ");
    EXPECT_EQ(store->note(memo)->body, "\n\nVoice memo line\nmore");
    EXPECT_EQ(store->totalCount(), 2);

    // Unchanged text (in another Unicode form) writes nothing.
    ASSERT_TRUE(store->update(memo, "Caf\u00e9", "x", at()));
    const QDateTime saved = store->note(memo)->updatedAt;
    const QStringList before = RawDatabase(database()).rows("SELECT payload FROM documents ORDER BY id");
    EXPECT_TRUE(store->update(memo, "Cafe\u0301", "x", at()));
    EXPECT_TRUE(store->update(memo, " Cafe\u0301 ", "x", at()));
    EXPECT_EQ(RawDatabase(database()).rows("SELECT payload FROM documents ORDER BY id"), before);
    EXPECT_EQ(store->note(memo)->updatedAt, saved);

    // A staged edit is not written or listed until the update.
    store->stage(id, "Plan B", "new body", at());
    EXPECT_EQ(store->note(id)->title, "Plan B");
    EXPECT_EQ(titles(store->notes()), (QStringList{"Café", "Plan"}));
    EXPECT_TRUE(store->hasUnsavedChanges());
    const QDateTime saveTime = at();
    EXPECT_TRUE(store->update(id, "Plan B", "new body", saveTime));
    EXPECT_FALSE(store->hasUnsavedChanges());
    EXPECT_EQ(store->notes().first().title, "Plan B");
    EXPECT_EQ(store->notes().first().updatedAt, saveTime) << "written with the time of the update";

    EXPECT_FALSE(store->update(QUuid::createUuid(), "x", "y", at()));
    store->stage(QUuid::createUuid(), "x", "y", at());
    EXPECT_FALSE(store->hasUnsavedChanges());
    EXPECT_TRUE(store->lastError().isNull());
}

TEST_F(NoteStoreTest, DraftsSurviveFailedWritesUntilARetryWorks)
{
    auto store = open();
    const QUuid kept = store->create("Kept", "stored", at());
    refuse(database(), "INSERT", "notes");
    int unsaved = 0;
    QObject::connect(store.get(), &NoteStore::hasUnsavedChangesChanged, [&unsaved] { ++unsaved; });

    const QUuid draft = store->create("Draft", "not yet stored", at());
    EXPECT_FALSE(draft.isNull());
    EXPECT_EQ(store->lastError(), kNotSaved);
    EXPECT_EQ(titles(store->notes()), (QStringList{"Draft", "Kept"}));
    EXPECT_EQ(store->note(draft)->body, "not yet stored");
    EXPECT_EQ(store->totalCount(), 1);
    EXPECT_TRUE(store->hasUnsavedChanges());
    EXPECT_EQ(unsaved, 1);

    // A failed edit of a stored note keeps the new text listed and pending.
    EXPECT_FALSE(store->update(kept, "Kept", "edited", at()));
    EXPECT_EQ(store->note(kept)->body, "edited");
    EXPECT_EQ(store->pendingNotes().size(), 2);
    EXPECT_FALSE(store->retryPending());
    EXPECT_EQ(store->pendingNotes().size(), 2);
    EXPECT_EQ(store->lastError(), kNotSaved);

    // A draft stays listed under a search it does not match.
    store->search("nothing matches");
    EXPECT_EQ(titles(store->notes()), (QStringList{"Kept", "Draft"}));
    EXPECT_EQ(store->totalCount(), 0);
    EXPECT_EQ(store->lastError(), kNotSaved) << "kept while drafts are pending";
    store->search("");

    dropRefusals(database());
    EXPECT_TRUE(store->retryPending());
    EXPECT_FALSE(store->hasUnsavedChanges());
    EXPECT_TRUE(store->lastError().isNull());
    EXPECT_EQ(stored(), (QStringList{"draft\nnot yet stored", "kept\nedited"}));
    EXPECT_TRUE(store->retryPending()) << "nothing pending";
}

TEST_F(NoteStoreTest, PinningStartsFromTheDraft)
{
    auto store = open();
    const QUuid id = store->create("Shopping", "milk", at());
    const QUuid other = store->create("Later note", "x", at());
    store->stage(id, "Shopping list", "milk, eggs", at());
    ASSERT_TRUE(store->togglePinned(id, at()));
    EXPECT_EQ(titles(store->notes()), (QStringList{"*Shopping list", "Later note"}));
    EXPECT_EQ(store->note(id)->body, "milk, eggs");
    EXPECT_FALSE(store->hasUnsavedChanges());

    // A failed pin keeps the draft's text too.
    refuse(database(), "INSERT", "notes");
    store->stage(other, "Later note", "changed", at());
    EXPECT_FALSE(store->togglePinned(other, at()));
    EXPECT_EQ(store->note(other)->body, "changed");
    EXPECT_TRUE(store->note(other)->isPinned);
    EXPECT_EQ(titles(store->notes()), (QStringList{"*Later note", "*Shopping list"}));
    EXPECT_FALSE(store->togglePinned(QUuid::createUuid(), at()));
}

TEST_F(NoteStoreTest, OrderSearchAndPages)
{
    auto store = open();
    {
        // Older notes written in one go behind the store.
        LocalDatabase &db = store->persistence().usableDatabase();
        db.transaction([&] {
            for (int n = 1; n <= 205; ++n) {
                const QDateTime when = instant("2025-01-01T00:00:00Z").addSecs(n);
                const NoteEntry note{fixedId(n), QStringLiteral("Note %1").arg(n), "body", when, when, false};
                db.put(note, "notes", note.id, when, when, note.title + "\nbody");
            }
        });
        store->search("");
    }
    const QUuid cafe = store->create("Café", "the menu", at());
    store->create("my cafe", "", at());
    const QUuid pinned = store->create("Pinned", "", clock.addSecs(-3600 * 24));
    ASSERT_TRUE(store->togglePinned(pinned, clock.addSecs(-3600)));
    EXPECT_EQ(store->notes().size(), 200);
    EXPECT_EQ(store->totalCount(), 208);
    EXPECT_TRUE(store->hasMore());
    EXPECT_EQ(titles(store->notes()).mid(0, 3), (QStringList{"*Pinned", "my cafe", "Café"}));
    store->loadMore();
    EXPECT_EQ(store->notes().size(), 208);

    // The search is used as given: a leading space must match too.
    store->search(" cafe");
    EXPECT_EQ(titles(store->notes()), QStringList{"my cafe"});
    store->search("CAFE");
    EXPECT_EQ(titles(store->notes()), (QStringList{"my cafe", "Café"}));
    store->search("MENU");
    EXPECT_EQ(store->notes().first().id, cafe);
}

TEST_F(NoteStoreTest, RemovalDeletesTheLegacyFileAndTheDraft)
{
    writeFile(legacy(), QStringLiteral(R"([{"id":"%1","title":"Old","body":"b","createdAt":1,"updatedAt":2,"isPinned":true}])")
                            .arg(uuidText(fixedId(1)))
                            .toUtf8());
    auto store = open();
    ASSERT_EQ(titles(store->notes()), QStringList{"*Old"});
    refuse(database(), "INSERT", "notes");
    const QUuid draft = store->create("Draft", "", at());
    dropRefusals(database());

    EXPECT_TRUE(store->remove(draft));
    EXPECT_FALSE(store->hasUnsavedChanges());
    EXPECT_FALSE(QFileInfo::exists(legacy()));
    EXPECT_FALSE(QFileInfo::exists(legacy() + ".migration-backup"));
    EXPECT_TRUE(store->remove(fixedId(1)));
    EXPECT_TRUE(store->notes().isEmpty());

    refuse(database(), "DELETE", "notes");
    const QUuid id = store->create("Stays", "", at());
    EXPECT_FALSE(store->remove(id));
    EXPECT_EQ(store->lastError(), "The item could not be deleted. Please try again.");
    EXPECT_EQ(titles(store->notes()), QStringList{"Stays"});
}

TEST_F(NoteStoreTest, AStoreThatCannotOpenKeepsNotesAsDrafts)
{
    const QByteArray legacyBytes = "[]";
    writeFile(legacy(), legacyBytes);
    writeFile(legacy() + ".migration-backup", legacyBytes);
    // A folder where the database file should be.
    ASSERT_TRUE(QDir().mkpath(database()));
    auto store = open();
    const QString failure = store->lastError();
    ASSERT_FALSE(failure.isEmpty());
    EXPECT_TRUE(store->notes().isEmpty());

    const QUuid id = store->create("Kept in memory", "text", at());
    EXPECT_EQ(titles(store->notes()), QStringList{"Kept in memory"});
    EXPECT_EQ(store->note(id)->body, "text");
    EXPECT_EQ(store->lastError(), failure);
    EXPECT_FALSE(store->retryPending());
    EXPECT_FALSE(store->remove(id));
    EXPECT_EQ(store->lastError(), failure);
    EXPECT_TRUE(store->hasUnsavedChanges());
    EXPECT_EQ(readFile(legacy()), legacyBytes);
    EXPECT_TRUE(QFileInfo::exists(legacy() + ".migration-backup"));
    EXPECT_EQ(failureOf([&] { store->exportTo(folders.path("out.json")); }), failure);
}

TEST_F(NoteStoreTest, ExportPutsDraftsLastWithSortedKeys)
{
    auto store = open();
    const QUuid first = store->create("First", "one", at());
    store->create("Second", "two", at());
    refuse(database(), "INSERT", "notes");
    EXPECT_FALSE(store->update(first, "First", "edited", at()));

    const QString out = folders.path("Quilvo-notes.json");
    writeFile(out, "{}");
    setMode(out, 0644);
    store->exportTo(out);
    EXPECT_EQ(modeOf(out), 0600u);
    const QByteArray bytes = readFile(out);
    const QJsonArray array = QJsonDocument::fromJson(bytes).array();
    ASSERT_EQ(array.size(), 2);
    EXPECT_EQ(array.at(0).toObject().value("title"), "Second");
    EXPECT_EQ(array.at(1).toObject().value("body"), "edited") << "the draft replaces its stored version, at the end";
    EXPECT_EQ(array.at(1).toObject().keys(),
              (QStringList{"body", "createdAt", "id", "isPinned", "title", "updatedAt"}));
    QStringList order;
    for (const char *key : {"\"body\"", "\"createdAt\"", "\"id\"", "\"isPinned\"", "\"title\"", "\"updatedAt\""})
        order << QString::number(bytes.indexOf(key));
    QStringList sorted = order;
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    EXPECT_EQ(order, sorted) << "keys appear in sorted order";
    EXPECT_EQ(NoteEntry::fromJson(array.at(0)), *store->note(store->notes().last().id));
}

TEST(NoteEntry, JsonNeedsEveryMember)
{
    const QJsonObject complete{{"id", "00000000-0000-4000-8000-000000000001"}, {"title", "t"}, {"body", "b"},
                               {"createdAt", 1.5}, {"updatedAt", 2}, {"isPinned", false}, {"extra", 1}};
    const NoteEntry note = NoteEntry::fromJson(complete);
    EXPECT_EQ(note.createdAt, instant("2001-01-01T00:00:01.500Z"));
    EXPECT_EQ(NoteEntry::fromJson(note.toJson()), note);
    for (const char *key : {"id", "title", "body", "createdAt", "updatedAt", "isPinned"}) {
        QJsonObject missing = complete;
        missing.remove(key);
        EXPECT_FALSE(failureOf([&] { NoteEntry::fromJson(missing); }).isEmpty()) << key;
        QJsonObject mistyped = complete;
        mistyped.insert(key, QJsonValue(QJsonArray()));
        EXPECT_FALSE(failureOf([&] { NoteEntry::fromJson(mistyped); }).isEmpty()) << key;
    }
}

} // namespace
