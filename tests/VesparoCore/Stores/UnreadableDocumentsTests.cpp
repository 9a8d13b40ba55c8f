#include "IsolatedFolders.h"
#include "StoreTestSupport.h"

#include "Stores/AppStyleStore.h"
#include "Stores/NoteStore.h"
#include "Stores/TranscriptHistoryStore.h"
#include "TextProcessing/PersonalDictionaryStore.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

QStringList logLines;

void collectLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    logLines.append(message);
}

// A store as its page sees it: what it lists, its error line, and one new
// row written through it, true when the store says it was written.
struct StoreView {
    std::shared_ptr<QObject> store;
    std::function<bool(const QString &)> write;
    std::function<QStringList()> listed;
    std::function<QString()> errorLine;
};

StoreView notes()
{
    auto store = std::make_shared<NoteStore>();
    return {store,
            [store](const QString &text) {
                const QUuid id = store->create(text, QStringLiteral("body"), QDateTime::currentDateTimeUtc());
                return !store->pendingNotes().contains(id) && !store->hasFailed();
            },
            [store] {
                QStringList titles;
                for (const NoteEntry &note : store->notes())
                    titles << note.title;
                return titles;
            },
            [store] { return store->lastError(); }};
}

StoreView dictionary()
{
    auto store = std::make_shared<PersonalDictionaryStore>();
    return {store, [store](const QString &text) { return store->upsert(text, text + "!", DictionaryOrigin::manual); },
            [store] {
                QStringList spoken;
                for (const DictionaryEntry &entry : store->entries())
                    spoken << entry.spoken;
                return spoken;
            },
            [store] { return store->lastError(); }};
}

StoreView appStyles()
{
    auto store = std::make_shared<AppStyleStore>();
    return {store,
            [store](const QString &text) {
                return store->set("com.example." + text, text, LocalWritingStyle::email);
            },
            [store] {
                QStringList names;
                for (const AppStyleEntry &entry : store->entries())
                    names << entry.appName;
                return names;
            },
            [store] { return store->lastError(); }};
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

class UnreadableDocumentsTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        logLines.clear();
        previousHandler = qInstallMessageHandler(collectLog);
    }
    void TearDown() override { qInstallMessageHandler(previousHandler); }

    static qsizetype linesNaming(const char *id)
    {
        return std::count_if(logLines.cbegin(), logLines.cend(),
                             [id](const QString &line) { return line.contains(QLatin1String(id)); });
    }

    QtMessageHandler previousHandler = nullptr;
};

} // namespace

// The stores of the running application share one database. A row of any
// collection that cannot be read (not JSON at all, or JSON of the wrong
// shape) hides only itself: the page lists the rest and says how many it
// left out, each row is named on the log once and without its content, and
// a row written beside it is reported as written.
TEST_F(UnreadableDocumentsTest, AnUnreadableRowHidesOnlyItselfInEveryStore)
{
    const struct {
        const char *name;
        const char *collection;
        std::function<StoreView()> open;
        QString one;
        QString two;
    } cases[] = {
        {"notes", NoteStore::collectionName, notes, "One saved note cannot be read and is not shown.",
         "2 saved notes cannot be read and are not shown."},
        {"dictionary", PersonalDictionaryStore::collectionName, dictionary,
         "One saved dictionary word cannot be read and is not shown.",
         "2 saved dictionary words cannot be read and are not shown."},
        {"app styles", AppStyleStore::collectionName, appStyles,
         "One saved app style cannot be read and is not shown.",
         "2 saved app styles cannot be read and are not shown."},
    };
    const char *const garbled = "00000000-0000-4000-8000-0000000000A1";
    const char *const empty = "00000000-0000-4000-8000-0000000000A2";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            const StoreView view = c.open();
            ASSERT_TRUE(view.write("alpha"));
            ASSERT_TRUE(view.write("beta"));
            EXPECT_TRUE(view.errorLine().isNull());
        }
        putUnreadableRow(LocalDatabase::defaultURL(), c.collection, garbled,
                         "CAST('not json: private words' AS BLOB)");
        logLines.clear();
        {
            // As at the next start.
            const StoreView view = c.open();
            EXPECT_EQ(sorted(view.listed()), (QStringList{"alpha", "beta"}));
            EXPECT_EQ(view.errorLine(), c.one);

            EXPECT_TRUE(view.write("gamma")) << "the row is written";
            EXPECT_EQ(sorted(view.listed()), (QStringList{"alpha", "beta", "gamma"}));
            EXPECT_EQ(view.errorLine(), c.one) << "a write neither clears nor replaces the notice";
            EXPECT_EQ(linesNaming(garbled), 1) << logLines.join('\n').toStdString();
            for (const QString &line : std::as_const(logLines)) {
                EXPECT_TRUE(line.startsWith("Quilvo: ")) << line.toStdString();
                EXPECT_FALSE(line.contains("private words")) << line.toStdString();
            }
        }

        putUnreadableRow(LocalDatabase::defaultURL(), c.collection, empty, "X''");
        const StoreView view = c.open();
        EXPECT_EQ(sorted(view.listed()), (QStringList{"alpha", "beta", "gamma"}));
        EXPECT_EQ(view.errorLine(), c.two);
    }
}

// An export takes away every row that can be read and counts the rest; one
// unreadable row never fails it. A note whose stored row cannot be read but
// whose unsaved draft can is exported as the draft and not counted.
TEST_F(UnreadableDocumentsTest, ExportsWriteEveryReadableRowAndCountTheRest)
{
    struct Exporter {
        std::shared_ptr<QObject> store;
        std::function<void(const QString &)> write;
        std::function<qsizetype(const QString &)> exportTo;
        const char *key;
    };
    const struct {
        const char *name;
        const char *collection;
        std::function<Exporter()> open;
    } cases[] = {
        {"history", TranscriptHistoryStore::collectionName,
         [] {
             auto store = std::make_shared<TranscriptHistoryStore>();
             return Exporter{store,
                             [store](const QString &text) {
                                 ASSERT_TRUE(store->add(text, QDateTime::currentDateTimeUtc(), QUuid::createUuid()));
                             },
                             [store](const QString &path) { return store->exportTo(path); }, "text"};
         }},
        {"notes", NoteStore::collectionName,
         [] {
             auto store = std::make_shared<NoteStore>();
             return Exporter{store,
                             [store](const QString &text) {
                                 store->create(text, QStringLiteral("body"), QDateTime::currentDateTimeUtc());
                             },
                             [store](const QString &path) { return store->exportTo(path); }, "title"};
         }},
        {"dictionary", PersonalDictionaryStore::collectionName,
         [] {
             auto store = std::make_shared<PersonalDictionaryStore>();
             return Exporter{store,
                             [store](const QString &text) {
                                 ASSERT_TRUE(store->upsert(text, text + "!", DictionaryOrigin::manual));
                             },
                             [store](const QString &path) { return store->exportTo(path); }, "spoken"};
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Exporter exporter = c.open();
        exporter.write("alpha");
        exporter.write("beta");
        putUnreadableRow(LocalDatabase::defaultURL(), c.collection, "00000000-0000-4000-8000-0000000000A1",
                         "CAST('not json' AS BLOB)");

        const QString out = folders.path(QStringLiteral("%1.json").arg(QString::fromLatin1(c.name)));
        qsizetype leftOut = -1;
        const QString failure = failureOf([&] { leftOut = exporter.exportTo(out); });
        EXPECT_TRUE(failure.isNull()) << failure.toStdString();
        EXPECT_EQ(leftOut, 1);
        QStringList exported;
        for (const QJsonValue &row : QJsonDocument::fromJson(readFile(out)).array())
            exported << row.toObject().value(QLatin1String(exporter.key)).toString();
        EXPECT_EQ(sorted(exported), (QStringList{"alpha", "beta"}));
        EXPECT_EQ(modeOf(out), 0600u);
    }

    // A draft in place of a stored note that has become unreadable.
    NoteStore notes;
    const QUuid id = notes.create(QStringLiteral("doomed"), QString(), QDateTime::currentDateTimeUtc());
    notes.stage(id, QStringLiteral("from the draft"), QString(), QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(RawDatabase(LocalDatabase::defaultURL())
                    .exec(QByteArray("UPDATE documents SET payload=CAST('not json' AS BLOB) WHERE id='"
                                     + uuidText(id).toLatin1() + "'")
                              .constData()));
    const QString out = folders.path(QStringLiteral("notes-with-draft.json"));
    EXPECT_EQ(notes.exportTo(out), 1) << "only the row without a draft is left out";
    QStringList titles;
    for (const QJsonValue &row : QJsonDocument::fromJson(readFile(out)).array())
        titles << row.toObject().value(QLatin1String("title")).toString();
    EXPECT_EQ(sorted(titles), (QStringList{"alpha", "beta", "from the draft"}));
}
