/*
 * Checks how window class names and entry ids resolve to desktop entries, using small .desktop
 * files written into isolated user and system folders. The fixture redirects XDG_DATA_DIRS before
 * the test body creates its DesktopEntries, and puts the saved value back afterwards.
 */
#include "IsolatedFolders.h"
#include "Platform/Insertion/DesktopEntries.h"

#include <QDir>
#include <QFile>

namespace {

class DesktopEntriesTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        m_savedDataDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_DIRS", folders.path(QStringLiteral("system")).toLocal8Bit());
        // The same id also exists in the system folder under another name; expecting "Mailer"
        // below proves that the user's copy wins.
        write(folders.dataHome() + "/applications/org.example.Mailer.desktop",
              "[Desktop Entry]\nName=Mailer\nStartupWMClass=mailer-main\nExec=mailer\n");
        // The subfolder becomes part of the id, so kde/notes.desktop is looked up as kde-notes.
        write(folders.dataHome() + "/applications/kde/notes.desktop", "[Desktop Entry]\nName=Notes\n");
        write(folders.path("system") + "/applications/org.example.Mailer.desktop",
              "[Desktop Entry]\nName=System Mailer\n");
        // Keys in the action group must not leak into the entry: its name has to stay Firefox, not
        // New Window.
        write(folders.path("system") + "/applications/firefox.desktop",
              "[Desktop Entry]\nName=Firefox\n[Desktop Action new]\nName=New Window\nStartupWMClass=nope\n");
    }
    void TearDown() override { qputenv("XDG_DATA_DIRS", m_savedDataDirs); }

    static void write(const QString &path, const QByteArray &contents)
    {
        // QFile creates a missing file but not its missing parent folders.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

    QByteArray m_savedDataDirs;
};

TEST_F(DesktopEntriesTest, WindowsAreNamedByTheirDesktopEntry)
{
    DesktopEntries entries;
    struct Case {
        QString instance;
        QString windowClass;
        std::optional<QString> id;
        QString name;
    };
    // The first row matches through StartupWMClass. The notes row finds nothing although kde-notes
    // has Name=Notes, so a display name alone is no match.
    const Case cases[] = {
        {"mailer-main", "Mailer-main", "org.example.Mailer", "Mailer"},
        {"navigator", "firefox", "firefox", "Firefox"},
        {"mailer", "Mailer", "org.example.Mailer", "Mailer"},
        {"notes", "Notes", std::nullopt, ""},
        {"unknown", "Unknown", std::nullopt, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.windowClass.toStdString());
        const auto entry = entries.byWindowClass(c.instance, c.windowClass);
        // Stopping on a mismatch here guarantees that c.id holds a value when it is dereferenced
        // below.
        ASSERT_EQ(entry.has_value(), c.id.has_value());
        if (entry) {
            EXPECT_EQ(entry->id, *c.id);
            EXPECT_EQ(entry->name, c.name);
        }
    }
    EXPECT_EQ(entries.byId(QStringLiteral("kde-notes"))->name, "Notes");
    // Ids match regardless of case, but the result keeps the file's own spelling.
    EXPECT_EQ(entries.byId(QStringLiteral("ORG.example.mailer"))->id, "org.example.Mailer");
    EXPECT_FALSE(entries.byId(QStringLiteral("nope")).has_value());
}

} // namespace
