/*
 * Saves exports into an isolated folder and checks the file's bytes, its permission bits, the
 * folder's listing and the dialogs shown. Each test fills an ExportRun with the answer its fake
 * dialogs give, passes those dialogs and a writer to LocalExport, then reads back what the run
 * recorded. The writers either succeed, throw partway or report how many items they left out,
 * which covers the saved, failed and partly saved outcomes.
 */
#include "Shell/LocalExport.h"

#include "IsolatedFolders.h"

#include <QDir>
#include <QFile>

#include <stdexcept>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Scripted user and recorder in one: destination and cancel are set before the save, while asked,
// alerts and notices are filled during it, each pair holding message then detail.
struct ExportRun {
    QString destination;
    bool cancel = false;
    QStringList asked;
    QList<std::pair<QString, QString>> alerts;
    QList<std::pair<QString, QString>> notices;

    // The callbacks capture this, so the run must stay alive and in place for as long as the
    // returned dialogs are used.
    LocalExport::Dialogs dialogs()
    {
        LocalExport::Dialogs d;
        d.chooseDestination = [this](const QString &name) -> std::optional<QString> {
            asked << name;
            if (cancel)
                return std::nullopt;
            return destination;
        };
        d.showFailure = [this](const QString &message, const QString &detail) { alerts << std::pair{message, detail}; };
        d.showNotice = [this](const QString &message, const QString &detail) { notices << std::pair{message, detail}; };
        return d;
    }
};

// Returns 0 when stat fails, so a missing file can't pass for one with the expected mode.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // The mask drops the file type bits: a regular file's 0100644 becomes 0644.
    return info.st_mode & 07777;
}

// A file that can't be opened also gives an empty array, so callers compare with non-empty bytes.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes, mode_t mode)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    // The mode is set explicitly because the one a new file gets depends on the process's umask.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

LocalExport::Writer writing(const QByteArray &bytes)
{
    // Captures the bytes by value, since the writer outlives the argument it was made from. A
    // short write throws just like a failed open, which is how a writer reports failure.
    return [bytes](const QString &path) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            throw std::runtime_error("write failed");
    };
}

class LocalExportTest : public IsolatedTest {};

} // namespace

TEST_F(LocalExportTest, ReplacesAWiderFileWithAnOwnerOnlyOne)
{
    ExportRun run;
    run.destination = folders.path(QStringLiteral("Quilvo-history.json"));
    // Starts at 0644 so that the 0600 expected below can't simply be the old file's mode carried
    // over.
    writeFile(run.destination, "old", 0644);

    EXPECT_TRUE(LocalExport::save(QStringLiteral("Quilvo-history.json"), writing("[1,2,3]"), run.dialogs()));
    EXPECT_EQ(run.asked, QStringList{"Quilvo-history.json"});
    EXPECT_EQ(contents(run.destination), QByteArray("[1,2,3]"));
    EXPECT_EQ(modeOf(run.destination), mode_t(0600));
    EXPECT_TRUE(run.alerts.isEmpty());
    // QDir::Hidden matters here: without it a leftover whose name starts with a dot would go
    // unnoticed.
    EXPECT_EQ(QDir(folders.root()).entryList(QDir::Files | QDir::Hidden), QStringList{"Quilvo-history.json"})
        << "no temporary is left beside it";
}

TEST_F(LocalExportTest, ACancelledDialogWritesAndShowsNothing)
{
    ExportRun run;
    run.cancel = true;
    bool wrote = false;
    EXPECT_FALSE(LocalExport::save(QStringLiteral("Quilvo-notes.json"), [&](const QString &) { wrote = true; },
                                   run.dialogs()));
    EXPECT_FALSE(wrote);
    EXPECT_TRUE(run.alerts.isEmpty());
    EXPECT_TRUE(QDir(folders.root()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(LocalExportTest, AFailedExportShowsOneAlertAndLeavesTheDestinationUntouched)
{
    ExportRun run;
    run.destination = folders.path(QStringLiteral("Quilvo-dictionary.json"));
    writeFile(run.destination, "kept", 0644);
    int calls = 0;
    const LocalExport::Writer failing = [&](const QString &path) {
        ++calls;
        // Leaves partial output behind before throwing, so the destination keeps "kept" only if
        // the writer was given some other path.
        writing("half")(path);
        throw std::runtime_error("disk full");
    };

    EXPECT_FALSE(LocalExport::save(QStringLiteral("Quilvo-dictionary.json"), failing, run.dialogs()));
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(run.alerts.size(), 1);
    EXPECT_EQ(run.alerts.first().first, QStringLiteral("Export could not be saved"));
    EXPECT_EQ(run.alerts.first().second,
              QStringLiteral("Your original content remains available. Choose another location or check available storage."));
    EXPECT_EQ(contents(run.destination), QByteArray("kept"));
    EXPECT_EQ(modeOf(run.destination), mode_t(0644));
    EXPECT_EQ(QDir(folders.root()).entryList(QDir::Files | QDir::Hidden), QStringList{"Quilvo-dictionary.json"});
}

TEST_F(LocalExportTest, ADestinationThatCannotBeWrittenShowsTheAlert)
{
    ExportRun run;
    // The parent folder is never created, so the save has to fail before the writer is called.
    run.destination = folders.path(QStringLiteral("missing-folder/Quilvo-transcript.txt"));
    bool wrote = false;
    EXPECT_FALSE(LocalExport::save(QStringLiteral("Quilvo-transcript.txt"), [&](const QString &) { wrote = true; },
                                   run.dialogs()));
    EXPECT_FALSE(wrote);
    EXPECT_EQ(run.alerts.size(), 1);
}

// Saved items that could not be read are left out of the file, not a reason
// to fail it: the file is saved and one notice says how many are missing.
TEST_F(LocalExportTest, AnExportWithoutSomeItemsIsSavedAndSaysHowManyAreMissing)
{
    // Covers the three wordings: 0 left out gives no notice, 1 the singular sentence, and 3 the
    // plural one with its number.
    const struct {
        qsizetype leftOut;
        QString detail;
    } cases[] = {
        {0, {}},
        {1, "One saved item could not be read and was left out of the file. Everything else was saved."},
        {3, "3 saved items could not be read and were left out of the file. Everything else was saved."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.leftOut);
        ExportRun run;
        // Each case gets its own file, such as Quilvo-notes-3.json, so no case sees an earlier
        // one's output.
        run.destination = folders.path(QStringLiteral("Quilvo-notes-%1.json").arg(c.leftOut));
        // Unlike the plain writers above, one for saveItems returns the number of items it left
        // out.
        const auto write = [&c](const QString &path) {
            writing("[\"readable\"]")(path);
            return c.leftOut;
        };
        EXPECT_TRUE(LocalExport::saveItems(QStringLiteral("Quilvo-notes.json"), write, run.dialogs()));
        EXPECT_EQ(contents(run.destination), QByteArray("[\"readable\"]"));
        EXPECT_EQ(modeOf(run.destination), mode_t(0600));
        EXPECT_TRUE(run.alerts.isEmpty());
        if (c.detail.isEmpty()) {
            EXPECT_TRUE(run.notices.isEmpty());
        } else {
            ASSERT_EQ(run.notices.size(), 1);
            EXPECT_EQ(run.notices.first().first, QStringLiteral("Export saved without unreadable items"));
            EXPECT_EQ(run.notices.first().second, c.detail);
        }
    }
}
