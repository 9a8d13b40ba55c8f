#pragma once

// The coordinator on doubles comes from the coordinator's own tests.
#include "../../VesparoCore/Coordinator/CoordinatorHarness.h"

#include "Notes/NotesPageModel.h"
#include "Notes/NotesScheduler.h"
#include "Stores/NoteStore.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>

// Readable texts in failure messages.
inline std::string str(const QString &text)
{
    return text.toStdString();
}

// Counts the emissions of one signal (QtTest is not linked into the tests).
class SignalCount {
public:
    template <typename Sender, typename Signal>
    SignalCount(Sender *sender, Signal signal)
    {
        QObject::connect(sender, signal, &m_context, [this] { ++m_count; });
    }
    int count() const { return m_count; }
    void clear() { m_count = 0; }

private:
    QObject m_context;
    int m_count = 0;
};

// Runs the Notes page's deferred steps by hand: posted steps when asked,
// delayed ones when the clock is moved past them. The clock starts at a
// fixed time and moves only with advance().
class ManualNotesScheduler final : public NotesScheduler {
public:
    void post(std::function<void()> step) override { m_posted.push_back(std::move(step)); }

    std::unique_ptr<Pending> after(int milliseconds, std::function<void()> step) override
    {
        const quint64 id = ++m_nextId;
        m_timers[id] = {m_elapsed + milliseconds, std::move(step)};
        return std::make_unique<Handle>(*this, id);
    }

    QDateTime now() const override { return m_start.addMSecs(m_elapsed); }

    // Runs the steps posted so far (and those they post).
    void runPosted()
    {
        while (!m_posted.empty()) {
            auto step = std::move(m_posted.front());
            m_posted.erase(m_posted.begin());
            step();
        }
    }
    bool hasPosted() const { return !m_posted.empty(); }

    // Moves the clock on, running each delayed step that falls due.
    void advance(qint64 milliseconds)
    {
        const qint64 until = m_elapsed + milliseconds;
        for (;;) {
            auto due = m_timers.end();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
                if (it->second.at <= until && (due == m_timers.end() || it->second.at < due->second.at))
                    due = it;
            }
            if (due == m_timers.end())
                break;
            m_elapsed = due->second.at;
            auto step = std::move(due->second.step);
            m_timers.erase(due);
            step();
        }
        m_elapsed = until;
    }
    std::size_t waitingSteps() const { return m_timers.size(); }

private:
    struct Timer {
        qint64 at = 0;
        std::function<void()> step;
    };
    class Handle final : public Pending {
    public:
        Handle(ManualNotesScheduler &owner, quint64 id) : m_owner(owner), m_id(id) {}
        ~Handle() override { m_owner.m_timers.erase(m_id); }

    private:
        ManualNotesScheduler &m_owner;
        quint64 m_id;
    };

    QDateTime m_start = QDateTime(QDate(2025, 3, 5), QTime(9, 41), Qt::UTC);
    qint64 m_elapsed = 0;
    quint64 m_nextId = 0;
    std::vector<std::function<void()>> m_posted;
    std::map<quint64, Timer> m_timers;
};

// Makes every write of notes fail until allowed again, behind the store's back.
class NoteWriteRefusal {
public:
    explicit NoteWriteRefusal(const QString &databasePath) : m_path(databasePath) { set(true); }
    ~NoteWriteRefusal() { set(false); }
    void allow() { set(false); }

private:
    void set(bool refused)
    {
        if (refused == m_refused)
            return;
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(m_path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db, 2500);
        const char *sql = refused ? "CREATE TRIGGER refuse_notes BEFORE INSERT ON documents WHEN "
                                    "new.collection='notes' BEGIN SELECT RAISE(ABORT, 'refused'); END"
                                  : "DROP TRIGGER refuse_notes";
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close_v2(db);
        m_refused = refused;
    }

    QString m_path;
    bool m_refused = false;
};

// A Notes page model over a real note store and a coordinator on doubles.
class NotesTest : public ::testing::Test, public CoordinatorRig {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(folders.path("n")));
        store = std::make_unique<NoteStore>(folders.path("n/notes.json"));
        c();
    }
    void TearDown() override
    {
        model.reset();
        store.reset();
    }

    QString database() const { return folders.path("n/notes.json.sqlite3"); }

    NotesPageModel &page()
    {
        if (!model)
            model = std::make_unique<NotesPageModel>(*store, c(), settings(), &scheduler);
        return *model;
    }

    // A note written before the page opens, one minute after the last.
    QUuid addNote(const QString &title, const QString &body)
    {
        written = written.addSecs(60);
        return store->create(title, body, written);
    }

    QString bodyOf(const QUuid &id) { return store->note(id) ? store->note(id)->body : QStringLiteral("<gone>"); }
    QString titleOf(const QUuid &id) { return store->note(id) ? store->note(id)->title : QStringLiteral("<gone>"); }
    bool hasDraft(const QUuid &id) const { return store->pendingNotes().contains(id); }

    ManualNotesScheduler scheduler;
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<NotesPageModel> model;
    QDateTime written = QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);
};
