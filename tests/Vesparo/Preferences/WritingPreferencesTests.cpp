#include "PreferencesTestSupport.h"

#include "../../VesparoCore/Stores/StoreTestSupport.h"
#include "IsolatedFolders.h"
#include "Localization/LocalizedStrings.h"
#include "Preferences/WritingPreferencesModel.h"
#include "Settings/TranslatorLanguages.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <memory>

namespace {

class WritingPreferencesTest : public SettingsTest {
protected:
    WritingPreferencesTest()
    {
        QDir().mkpath(folders.path("s"));
        styles = std::make_unique<AppStyleStore>(folders.path("s/app-styles.json"));
        styles->setClock([this] {
            clock = clock.addSecs(1);
            return clock;
        });
        model = std::make_unique<WritingPreferencesModel>(settings, *styles);
    }

    void remember(int count)
    {
        for (int i = 1; i <= count; ++i)
            ASSERT_TRUE(styles->set(QStringLiteral("app.%1").arg(i), QStringLiteral("App %1").arg(i),
                                    LocalWritingStyle::plain));
    }

    QStringList titles() const
    {
        QStringList out;
        for (const auto &row : model->appRows())
            out.append(row.title);
        return out;
    }

    IsolatedFolders folders;
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    std::unique_ptr<AppStyleStore> styles;
    std::unique_ptr<WritingPreferencesModel> model;
};

} // namespace

TEST_F(WritingPreferencesTest, TwelveAppsAreListedNewestFirstWithANoteBeyond)
{
    EXPECT_TRUE(model->hasNoApps());
    remember(12);
    EXPECT_EQ(model->appRows().size(), 12);
    EXPECT_FALSE(model->showsOverflowNote());
    remember(13);
    const QStringList shown = titles();
    ASSERT_EQ(shown.size(), 12);
    EXPECT_EQ(shown.first(), "App 13");
    EXPECT_EQ(shown.last(), "App 2");
    EXPECT_TRUE(model->showsOverflowNote());
}

TEST_F(WritingPreferencesTest, RowsEditTheStoreAndShowItsFailures)
{
    ASSERT_TRUE(styles->set(QStringLiteral("org.example.mail"), QString(), LocalWritingStyle::email));
    ASSERT_TRUE(styles->set(QStringLiteral("slack"), QStringLiteral("Slack"), LocalWritingStyle::work));
    const auto rows = model->appRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(1).title, "org.example.mail") << "a nameless app is titled by its identifier";
    EXPECT_EQ(rows.at(1).bundleIdentifier, "org.example.mail");

    model->chooseAppStyle(rows.at(1), LocalWritingStyle::allCases().indexOf(LocalWritingStyle::notes));
    EXPECT_EQ(titles(), (QStringList{"org.example.mail", "Slack"})) << "the edited app moves to the top";
    EXPECT_EQ(model->appRows().first().styleIndex, LocalWritingStyle::allCases().indexOf(LocalWritingStyle::notes));

    model->resetAppStyle(model->appRows().first());
    EXPECT_EQ(titles(), QStringList{"Slack"});
    model->resetAllAppStyles();
    EXPECT_TRUE(model->hasNoApps());
    EXPECT_TRUE(model->styleStoreError().isEmpty());

    // A store that cannot be written shows its text.
    QFile blocker(folders.path("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AppStyleStore broken(folders.path("blocked/app-styles.json"));
    WritingPreferencesModel brokenModel(settings, broken);
    brokenModel.chooseAppStyle({QUuid::createUuid(), "x", "x", "x", 0}, 1);
    EXPECT_FALSE(brokenModel.styleStoreError().isEmpty());
}

// A remembered style that cannot be read hides only itself; the pane says
// so, and "Reset all app styles" forgets it with the rest.
TEST_F(WritingPreferencesTest, AnUnreadableStyleHidesOnlyItselfUntilResetAll)
{
    remember(2);
    model.reset();
    styles.reset();
    putUnreadableRow(folders.path("s/app-styles.json.sqlite3"), "app_styles", "00000000-0000-4000-8000-0000000000A1",
                     "CAST('{\"bundleIdentifier\":7}' AS BLOB)");
    styles = std::make_unique<AppStyleStore>(folders.path("s/app-styles.json"));
    model = std::make_unique<WritingPreferencesModel>(settings, *styles);
    EXPECT_EQ(titles(), (QStringList{"App 2", "App 1"}));
    EXPECT_EQ(model->styleStoreError(), "One saved app style cannot be read and is not shown.");

    model->resetAllAppStyles();
    EXPECT_TRUE(model->hasNoApps());
    EXPECT_TRUE(model->styleStoreError().isNull());
    EXPECT_EQ(RawDatabase(folders.path("s/app-styles.json.sqlite3"))
                  .rows("SELECT count(*) FROM documents WHERE collection='app_styles'"),
              QStringList{"0"});
}

TEST_F(WritingPreferencesTest, StyleControlsShowWithTheirSwitches)
{
    struct Case {
        bool everywhere;
        bool automatic;
        bool choice;
        bool caption;
    };
    for (const Case &c : {Case{false, false, false, false}, Case{false, true, false, false},
                          Case{true, false, true, false}, Case{true, true, true, true}}) {
        settings.setApplyWritingStyleEverywhere(c.everywhere);
        settings.setContextAwareWritingStyle(c.automatic);
        EXPECT_EQ(model->showsStyleChoice(), c.choice) << c.everywhere << c.automatic;
        EXPECT_EQ(model->showsAutomaticStyleCaption(), c.caption) << c.everywhere << c.automatic;
    }
}

TEST_F(WritingPreferencesTest, MenusWriteTheirSettingsAndCaptionsFollow)
{
    model->chooseCleanup(0);
    EXPECT_EQ(model->cleanupCaption(), "Keep fillers and repeated words \u2014 closest to raw speech");
    model->chooseRetention(HistoryRetention::allCases().indexOf(HistoryRetention::week));
    EXPECT_EQ(settings.historyRetention(), HistoryRetention::week);
    EXPECT_EQ(WritingPreferencesModel::retentionRows().last(), "Never");

    const QList<SpeechLanguage> &writable = TranslatorLanguages::writable();
    model->chooseTranslator(int(writable.size()) - 1);
    EXPECT_EQ(settings.translatorOutputLanguage(), writable.last());
    EXPECT_EQ(WritingPreferencesModel::translatorRows().size(), writable.size());
    EXPECT_TRUE(model->translatorCaption().startsWith(settings.translateShortcutConfig().shownTitle() + ". English"));

    settings.setInterfaceLanguage(AppInterfaceLanguage::spanish);
    EXPECT_EQ(model->cardTitle(), LocalizedStrings::tr(QStringLiteral("textOutput"), AppInterfaceLanguage::spanish));
}
