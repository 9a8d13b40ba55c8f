// The tray menu and the Updates page in all seven interface tables on a real
// X display: every named item shows its key's text in that table, and the
// captures plus a side-by-side table of all texts are kept for a native
// reader under <build>/screenshots/InterfaceTextReview/.
#include "InterfaceTextReview.h"
#include "TestConfig.h"
#include "XvfbSession.h"

#include "Localization/LocalizedStrings.h"
#include "Updates/AppUpdateController.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Looks up a key in the table of one raw language code. The code must be one
// AppInterfaceLanguage::fromRawValue accepts, because the optional it returns is dereferenced
// without a check; the test passes only entries of its own list.
QString tr(const QString &key, const QString &code)
{
    return LocalizedStrings::tr(key, *AppInterfaceLanguage::fromRawValue(code));
}

// Returns the first item with this name, so a duplicate further on is ignored. With no match the
// result is an empty object, from which a text reads as an empty string and a flag as false.
QJsonObject itemNamed(const QJsonArray &items, const QString &name)
{
    for (const QJsonValue &item : items) {
        if (item.toObject().value(QStringLiteral("name")).toString() == name)
            return item.toObject();
    }
    return {};
}

} // namespace

// A separate program builds the widgets and prints their texts as JSON; this test runs it, then
// compares the reported texts with its own lookups in the same table. ASSERT guards the steps
// later ones rest on, while EXPECT lets one run list the mismatches of several languages.
TEST(InterfaceTextReview, TrayMenuAndUpdatesPageShowEveryTableAndAreCapturedForReview)
{
    XvfbSession display;
    QUILVO_REQUIRE_XVFB(display);
    QDir folder(QStringLiteral(QUILVO_TEST_BUILD_DIR "/screenshots/InterfaceTextReview"));
    // Captures of an earlier run are deleted first, so an image found at the end was written by
    // this run.
    if (folder.exists()) {
        ASSERT_TRUE(folder.removeRecursively());
    }
    ASSERT_TRUE(QDir().mkpath(folder.path()));

    QProcess screens;
    screens.setProcessEnvironment(display.environment());
    screens.start(QStringLiteral(QUILVO_TEST_BUILD_DIR "/test-bin/quilvo-interface-screens"),
                  {QStringLiteral("--out"), folder.path()});
    // The wait allows two minutes and is false on a timeout as well as when the program could not
    // be started.
    ASSERT_TRUE(screens.waitForFinished(120000));
    ASSERT_EQ(screens.exitCode(), 0) << screens.readAllStandardError().toStdString();
    // Output that is not JSON parses to an empty object, which the count below turns into a
    // failure: 0 keys against 7 codes.
    const QJsonObject report = QJsonDocument::fromJson(screens.readAllStandardOutput().trimmed()).object();

    const QStringList codes{"en", "fr", "es", "de", "pt", "hi", "hinglish"};
    ASSERT_EQ(QStringList(report.keys()).size(), codes.size());

    // Menu items by object name, and the key each shows (signed out).
    const std::pair<const char *, const char *> menuKeys[] = {
        {"account", "signInWithWeb"}, {"toggleDictation", "menuToggleDictation"}, {"showApp", "menuShowApp"},
        {"settings", "menuSettings"},  {"permissions", "menuPermissions"},         {"quit", "menuQuit"},
    };
    // Page items whose object name is the key they show.
    const char *pageKeys[] = {"updatesSubtitle",
                              "installedVersion",
                              "developerTitle",
                              "updateStatus",
                              "automaticUpdateChecks",
                              "automaticUpdateChecksDesc",
                              "automaticUpdateDownloads",
                              "automaticUpdateDownloadsDesc",
                              "restartToUpdate",
                              "downloadUpdate",
                              "checkForUpdates",
                              "releaseNotes",
                              "updatePrivacyTitle",
                              "updatePrivacyBody"};

    for (const QString &code : codes) {
        SCOPED_TRACE(code.toStdString());
        const QJsonObject entry = report.value(code).toObject();

        const QJsonObject menu = entry.value(QStringLiteral("menu")).toObject();
        for (const auto &[name, key] : menuKeys)
            EXPECT_EQ(menu.value(QLatin1String(name)).toString(), tr(QLatin1String(key), code)) << name;
        // The spoken language follows the label in this item, so only the label and its colon are
        // compared.
        EXPECT_TRUE(menu.value(QStringLiteral("spokenLanguage"))
                        .toString()
                        .startsWith(tr(QStringLiteral("speechLanguage"), code) + QStringLiteral(": ")));

        const QJsonObject pages = entry.value(QStringLiteral("updates")).toObject();
        for (const QString &state : {QStringLiteral("not-configured"), QStringLiteral("available")}) {
            SCOPED_TRACE(state.toStdString());
            const QJsonArray items = pages.value(state).toArray();
            for (const char *key : pageKeys) {
                // Hidden labels and buttons are reported too, so an empty result means the page
                // has no such item at all, not that it is hidden.
                const QJsonObject item = itemNamed(items, QLatin1String(key));
                ASSERT_FALSE(item.isEmpty()) << key;
                // Some items show the key the state calls for in "textKey".
                const QString shownKey = item.value(QStringLiteral("textKey")).toString();
                // For example, updatesSubtitle reports the textKey updatesSubtitlePackageManager
                // while updates are not configured, so the text of that key is expected. An item
                // with no textKey is held to the key that is its name.
                EXPECT_EQ(item.value(QStringLiteral("text")).toString(),
                          tr(shownKey.isEmpty() ? QLatin1String(key) : shownKey, code))
                    << key;
            }
            EXPECT_EQ(itemNamed(items, QStringLiteral("releaseNotesLink")).value(QStringLiteral("text")).toString(),
                      tr(QStringLiteral("releaseNotes"), code));
            const QJsonObject badge = itemNamed(items, QStringLiteral("statusBadge"));
            EXPECT_EQ(badge.value(QStringLiteral("text")).toString(),
                      tr(badge.value(QStringLiteral("textKey")).toString(), code));
            const QJsonObject sentence = itemNamed(items, QStringLiteral("statusSentence"));
            if (state == QStringLiteral("not-configured")) {
                // Updates come from the package manager: no switch or check that would do nothing.
                EXPECT_EQ(badge.value(QStringLiteral("textKey")).toString(), QStringLiteral("statusPackageManager"));
                EXPECT_EQ(sentence.value(QStringLiteral("text")).toString(),
                          tr(QStringLiteral("updatesFromPackageManager"), code));
                EXPECT_EQ(itemNamed(items, QStringLiteral("updatesSubtitle")).value(QStringLiteral("textKey")).toString(),
                          QStringLiteral("updatesSubtitlePackageManager"));
                // An absent item would read as not visible as well. These three names are in
                // pageKeys, so the loop above has already proved that the items exist.
                for (const char *hidden : {"automaticUpdateChecks", "automaticUpdateDownloads", "checkForUpdates"})
                    EXPECT_FALSE(itemNamed(items, QLatin1String(hidden)).value(QStringLiteral("visible")).toBool()) << hidden;
            } else {
                EXPECT_EQ(badge.value(QStringLiteral("textKey")).toString(), QStringLiteral("statusUpdateAvailable"));
                // The controller's own sentence is fixed English.
                EXPECT_EQ(sentence.value(QStringLiteral("text")).toString(), AppUpdateController::waitingMessage);
                // 2.0 is the version WaitingEngine offers and 142 the build it reports; both must
                // change together with the values there.
                EXPECT_EQ(itemNamed(items, QStringLiteral("updateAvailableVersion")).value(QStringLiteral("text")).toString(),
                          LocalizedStrings::fill(tr(QStringLiteral("updateAvailableVersion"), code), {"2.0"}));
                EXPECT_EQ(itemNamed(items, QStringLiteral("buildNumber")).value(QStringLiteral("text")).toString(),
                          LocalizedStrings::fill(tr(QStringLiteral("buildNumber"), code), {"142"}));
                EXPECT_TRUE(itemNamed(items, QStringLiteral("downloadUpdate")).value(QStringLiteral("visible")).toBool());
            }
        }

        for (const QString &file :
             {QStringLiteral("tray-menu-%1.png"), QStringLiteral("updates-not-configured-%1.png"),
              QStringLiteral("updates-available-%1.png")}) {
            // QImage is null for a file that is absent or cannot be decoded, and the width check
            // turns down a capture too small to be a real menu or page.
            const QImage image(folder.filePath(file.arg(code)));
            EXPECT_FALSE(image.isNull()) << file.arg(code).toStdString();
            EXPECT_GT(image.width(), 100);
        }
    }

    QString error;
    const QString table = folder.filePath(QStringLiteral("interface-texts.tsv"));
    ASSERT_TRUE(writeInterfaceTextReview(table, &error)) << error.toStdString();
    QFile written(table);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The columns are the key and then the codes in the order of the list above. Trimming takes
    // off the line end and leaves the tabs between the columns.
    EXPECT_EQ(written.readLine().trimmed(), QByteArray("key\ten\tfr\tes\tde\tpt\thi\thinglish"));
}
