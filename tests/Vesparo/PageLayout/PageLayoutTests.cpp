// Every page and sheet of the main window, in both appearances, in all seven
// interface languages, at the window's minimum and default sizes: every
// visible text shows whole and no two visible siblings overlap. The pages
// are captured for review under <build>/screenshots/PageLayout/: the whole
// page at the default size in every language, the window at both sizes in
// English.
// The window's doubles first: their helpers are parsed before the account
// harness adds its own settle(int).
#include "../MainWindow/WindowTestSupport.h"
#include "../AccountPages/AccountPagesTestSupport.h"

#include "LayoutCheck.h"
#include "TestConfig.h"

#include "AccountPages/AccountPage.h"
#include "AccountPages/AccountPageModel.h"
#include "Dictionary/DictionaryPage.h"
#include "History/HistoryPage.h"
#include "MainWindow/MainWindowState.h"
#include "MainWindow/SettingsView.h"
#include "Shell/MainWindow.h"
#include "Stores/AppStyleStore.h"
#include "Stores/TranscriptHistoryStore.h"
#include "Theme/ColorThemeBridge.h"
#include "Theme/DesktopColorScheme.h"
#include "Updates/AppUpdateController.h"
#include "Updates/ControllerUpdateStatus.h"
#include "Updates/LinuxUpdateBackend.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollArea>

#include <functional>

namespace {

// Lets posted layout requests and deferred deletions run.
void layOut()
{
    // One round is not enough: handling a layout request or a deletion can post further ones,
    // which the next round picks up.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents();
        // Asked for by type, because outside a running event loop neither processEvents() nor the
        // plain call above carries out a deleteLater().
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Long enough to need eliding or wrapping in a narrow list.
const QString longNoteTitle = QStringLiteral("Quarterly planning with the whole product and research team");

// Builds the real main window over stores in the rig's own folders, filled with short and long
// texts. The parameter is the raw value of the interface language. subjects() lists how to reach
// each page and sheet, and the test walks that list once for each appearance and size.
class PageLayoutTest : public AccountPagesTest, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        // The account harness comes first: the manager handed to the window belongs to it.
        AccountPagesTest::SetUp();
        rig = std::make_unique<WindowRig>();
        // The folder has to exist before the two stores below are given files in it.
        ASSERT_TRUE(QDir().mkpath(rig->folders.path("stores")));
        history = std::make_unique<TranscriptHistoryStore>(rig->folders.path("stores/transcript-history.json"));
        styles = std::make_unique<AppStyleStore>(rig->folders.path("stores/app-styles.json"));
        updates = std::make_unique<AppUpdateController>(std::make_unique<LinuxUpdateBackend>(), rig->store);
        updates->start();
        // Holds a reference to the controller, so it is made after it and has to go before it.
        updateStatus = std::make_unique<ControllerUpdateStatus>(*updates);
        // Last, as it writes into the history made above and into the rig's own stores.
        seedContent();
    }
    void TearDown() override
    {
        // The window goes first: it was built on pointers and references to the stores below,
        // which have to outlive it. The events that follow carry out the deletions it leaves
        // behind.
        window.reset();
        layOut();
        // The colour scheme and the appearance belong to the whole process, not to this fixture.
        // Without this, the next test would start in the dark mode that this one ends with.
        DesktopColorScheme::installShared(std::make_unique<DesktopColorScheme>(ColorScheme::light));
        ColorThemeBridge::applyAppearance(AppAppearanceMode::system);
    }

    // Gives the pages something to lay out. Long entries stand beside short ones, since clipping
    // and overlaps show up where a text needs more room than its neighbours leave.
    void seedContent()
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QStringList takes{
            QStringLiteral("Send the draft to Maria before lunch and ask whether the figures for March are final."),
            QStringLiteral("Remind me to book the train tickets for the conference next week."),
            QStringLiteral("The meeting moved to Thursday at three."),
        };
        // Spaced an hour apart going back: the first take is one hour old, the third is three.
        for (qsizetype n = 0; n < takes.size(); ++n)
            history->add(takes[n], now.addSecs(-3600 * (n + 1)), QUuid::createUuid());
        rig->notes.create(longNoteTitle, QStringLiteral("Goals for the quarter, owners and the three open questions "
                                                        "we could not settle last time."),
                          now.addSecs(-60));
        rig->notes.create(QStringLiteral("Groceries"), QStringLiteral("Milk, eggs, bread"), now);
        rig->dictionary.upsert(QStringLiteral("Quilvo"), QStringLiteral("Quilvo"), DictionaryOrigin::manual);
        rig->dictionary.upsert(QStringLiteral("kubernetes cluster on the staging environment"),
                               QStringLiteral("Kubernetes cluster on the staging environment of the payments team"),
                               DictionaryOrigin::manual);
        rig->dictionary.upsert(QStringLiteral("my address"),
                               QStringLiteral("Flat 4, 12 Long Street, Springfield, with a note for deliveries to "
                                              "ring twice and leave parcels with the neighbour at number 14"),
                               DictionaryOrigin::manual, true);
    }

    // Lends the window what it works on; the pointers come from get(), so ownership stays with the
    // fixture. They are read at the time of the call, so the manager has to be signed in before
    // the window is opened.
    MainWindowObjects objects()
    {
        return MainWindowObjects{
            .settings = rig->settings(),
            .preferences = rig->store,
            .dictionaryStore = rig->dictionary,
            .historyStore = history.get(),
            .noteStore = &rig->notes,
            .appStyleStore = styles.get(),
            .permissionCenter = *rig->permissions,
            .coordinator = rig->c(),
            .authManager = manager.get(),
            .modelInstaller = rig->installer,
            .updates = *updateStatus,
            .updateController = updates.get(),
        };
    }

    MainWindow &openWindow()
    {
        window = std::make_unique<MainWindow>(objects(), MainWindowPages::standard());
        window->show();
        QApplication::setActiveWindow(window.get());
        // Lets the first layout finish, so that no subject is measured half laid out.
        layOut();
        return *window;
    }

    // Valid while the window is open; it belongs to the window.
    SettingsView &view() { return *window->content(); }

    // One view to check: how to reach it, and what to check and capture.
    struct Subject {
        // Used in the trace and in the names of the captures, so it has to be unique in the list.
        QString name;
        // Opens the subject and returns the widget to check: the window for a page, the dialog for
        // a sheet, null if it could not be opened.
        std::function<QWidget *()> show;
    };

    // Builds the list without opening anything; each entry acts when its `show` is called. The
    // entries hold `this`, and the ones for sheets expect closeSheet() to be called before the
    // next is shown.
    QList<Subject> subjects()
    {
        QList<Subject> list;
        const auto section = [this](AppSection which) {
            // `which` is copied into the inner function, as that one runs long after this call has
            // returned.
            return [this, which]() -> QWidget * {
                view().state().select(which);
                layOut();
                return window.get();
            };
        };
        list << Subject{QStringLiteral("home"), section(AppSection::home)};
        list << Subject{QStringLiteral("notes"), section(AppSection::notes)};
        list << Subject{QStringLiteral("history"), section(AppSection::history)};
        list << Subject{QStringLiteral("insights"), section(AppSection::insights)};
        list << Subject{QStringLiteral("dictionary"), section(AppSection::dictionary)};
        // Taken from the tabs' own list, so a new tab is covered without a change here.
        for (const auto &entry : PreferencesTab::entries()) {
            const PreferencesTab tab(entry.value);
            list << Subject{QStringLiteral("preferences-") + tab.rawValue(), [this, tab]() -> QWidget * {
                                view().state().select(AppSection::preferences);
                                view().state().setPreferencesTab(tab);
                                layOut();
                                return window.get();
                            }};
        }
        list << Subject{QStringLiteral("account"), section(AppSection::account)};
        list << Subject{QStringLiteral("updates"), section(AppSection::updates)};
        list << Subject{QStringLiteral("privacy"), section(AppSection::privacy)};
        list << Subject{QStringLiteral("legal"), section(AppSection::legal)};

        // Sheets, each over the page that opens it.
        list << Subject{QStringLiteral("sheet-support-issue"), [this]() -> QWidget * {
                            view().state().reportIssue();
                            layOut();
                            // Asked for after the events have run, since the sheet may not exist
                            // before.
                            return view().supportSheet();
                        }};
        list << Subject{QStringLiteral("sheet-support-feedback"), [this]() -> QWidget * {
                            view().state().shareFeedback();
                            layOut();
                            return view().supportSheet();
                        }};
        list << Subject{QStringLiteral("sheet-delete-account"),
                        sheetOver<AccountPage>(
                            AppSection::account, [](AccountPage &page) { page.model().askToDeleteAccount(); },
                            &AccountPage::deleteSheet)};
        list << Subject{QStringLiteral("sheet-dictionary-word"),
                        sheetOver<DictionaryPage>(
                            AppSection::dictionary, [](DictionaryPage &page) { page.model().beginNewSnippet(); },
                            &DictionaryPage::composerSheet)};
        list << Subject{QStringLiteral("sheet-history-correction"),
                        sheetOver<HistoryPage>(
                            AppSection::history,
                            [this](HistoryPage &page) {
                                // Without an entry there is nothing to correct, and no sheet would
                                // come up. The takes added in seedContent() make sure there is
                                // one.
                                if (!history->entries().isEmpty())
                                    page.model().beginCorrection(history->entries().first());
                            },
                            &HistoryPage::correctionSheet)};
        return list;
    }

    // Shows the page of `section`, opens a sheet over it and, once the page
    // has acted on that (posted), hands the sheet back.
    template <typename Page, typename Open, typename Sheet>
    std::function<QWidget *()> sheetOver(AppSection section, Open open, Sheet (Page::*sheet)() const)
    {
        return [this, section, open, sheet]() -> QWidget * {
            view().state().select(section);
            layOut();
            // Null when the current page is of another type, for instance because the section did
            // not open. The test then names the subject instead of calling into the wrong class.
            auto *page = qobject_cast<Page *>(view().currentPage());
            if (!page)
                return nullptr;
            open(*page);
            layOut();
            // Read last: before the posted work has run, the page may have no sheet to hand back.
            return (page->*sheet)();
        };
    }

    // Closes a sheet the subject opened, so the next one starts clean.
    void closeSheet(QWidget *shown)
    {
        // For a page, `shown` is the main window, which the cast turns into null, so it stays
        // open.
        if (auto *sheet = qobject_cast<QDialog *>(shown)) {
            // Rejected, not accepted, so that closing the sheet does not confirm what it asks,
            // such as deleting the account.
            sheet->reject();
            layOut();
        }
    }

    // The page's whole column when it scrolls (on the window's colour, as
    // it is seen), else the widget as shown.
    static QImage capture(QWidget &shown, SettingsView *content)
    {
        if (content && shown.isWindow() && qobject_cast<MainWindow *>(&shown)) {
            // Needs a scrolling page with a column in it; anything else falls through to a plain
            // grab of the widget.
            if (auto *page = qobject_cast<QScrollArea *>(content->currentPage()); page && page->widget()) {
                QWidget *column = page->widget();
                // As large as the column, not as the part in view, so what lies below the fold is
                // in the picture too.
                QImage image(column->size(), QImage::Format_ARGB32_Premultiplied);
                // The column is rendered without its own background, so the image would otherwise
                // stay undefined behind the texts.
                image.fill(column->palette().color(QPalette::Window));
                column->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
                return image;
            }
        }
        return shown.grab().toImage();
    }

    // Destroyed from the bottom up: the window before all it was given, the update status before
    // its controller, and the rig, whose stores the others use, last.
    std::unique_ptr<WindowRig> rig;
    std::unique_ptr<TranscriptHistoryStore> history;
    std::unique_ptr<AppStyleStore> styles;
    std::unique_ptr<AppUpdateController> updates;
    std::unique_ptr<ControllerUpdateStatus> updateStatus;
    std::unique_ptr<MainWindow> window;
};

// One test per interface language, so they can run side by side.
TEST_P(PageLayoutTest, EveryPageAndSheetShowsEveryTextWholeInBothSizesAndAppearances)
{
    QElapsedTimer timer;
    timer.start();
    // Read without a check: a parameter that is no known raw value must not be added to the list
    // below.
    const AppInterfaceLanguage language = *AppInterfaceLanguage::fromRawValue(QString::fromLatin1(GetParam()));
    signedInManager();
    rig->settings().setDictationActivationMode(DictationActivationMode::toggle);
    // Set before the window is opened, so its texts are in this language from the start.
    rig->settings().setInterfaceLanguage(language);
    const QString folder = QStringLiteral(QUILVO_TEST_BUILD_DIR "/screenshots/PageLayout");
    ASSERT_TRUE(QDir().mkpath(folder));
    const bool english = language == AppInterfaceLanguage::english;

    const QSize sizes[] = {MainWindow::minimumContentSize, MainWindow::defaultSize};
    const std::pair<AppAppearanceMode, const char *> appearances[] = {{AppAppearanceMode::light, "light"},
                                                                       {AppAppearanceMode::dark, "dark"}};
    // As at a first start: the window opens while setup is incomplete and
    // becomes ready under the user's eyes.
    rig->grant(true, false, true);
    openWindow();
    rig->installModel();
    rig->grant(true, true, true);
    layOut();
    // Counts what was really checked, so that an empty list or a skipped round cannot pass
    // unnoticed.
    int checked = 0;
    for (const auto &[mode, modeName] : appearances) {
        // The desktop's scheme and the app's own mode are set alike, so no part can follow one
        // while the rest follows the other.
        DesktopColorScheme::installShared(std::make_unique<DesktopColorScheme>(
            mode == AppAppearanceMode::dark ? ColorScheme::dark : ColorScheme::light));
        ColorThemeBridge::applyAppearance(mode);
        for (const QSize &size : sizes) {
            window->resize(size);
            layOut();
            const bool isDefault = size == MainWindow::defaultSize;
            const QString sizeName = isDefault ? QStringLiteral("default") : QStringLiteral("minimum");
            // The list is made anew for each size, while the window and its pages stay the same,
            // so they also have to survive repeated resizing and switching.
            for (const Subject &subject : subjects()) {
                // For example "home-fr-minimum"; the appearance is added for the file, which gives
                // "home-fr-minimum-light.png".
                const QString state = subject.name + QLatin1Char('-') + language.rawValue() + QLatin1Char('-') + sizeName;
                SCOPED_TRACE(state.toStdString() + " " + modeName);
                QWidget *shown = subject.show();
                // Ends the test for this language, since there is no widget to go on with. A
                // layout fault, in contrast, is noted and the walk goes on, so one run reports
                // them all.
                ASSERT_NE(shown, nullptr) << "could not open " << subject.name.toStdString();
                ASSERT_TRUE(shown->isVisible()) << subject.name.toStdString();
                ++checked;
                const QStringList faults = layoutFaults(*shown);
                EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
                // The whole page at the default size; the window as it is in English and where a fault is.
                if (isDefault || english || !faults.isEmpty()) {
                    const QString file = folder + QLatin1Char('/') + state + QLatin1Char('-') + QLatin1String(modeName) +
                                         QStringLiteral(".png");
                    const QImage shot = isDefault ? capture(*shown, &view()) : shown->grab().toImage();
                    EXPECT_TRUE(shot.save(file)) << file.toStdString();
                    // English pages get a second picture, of the window as it is seen at the
                    // default size, because the first one shows just the scrolled column. Sheets
                    // are left out, as they are grabbed whole already.
                    if (english && isDefault && shown == window.get()) {
                        window->grab().save(folder + QLatin1Char('/') + subject.name + QStringLiteral("-en-window-") +
                                            QLatin1String(modeName) + QStringLiteral(".png"));
                    }
                }
                // Done in each round, as an open sheet would otherwise still lie over the next
                // page.
                closeSheet(shown);
            }
        }
    }
    // Two appearances times two sizes times the subjects: with 20 of them, 80 checks.
    EXPECT_EQ(checked, 2 * 2 * int(subjects().size()));
    std::printf("Quilvo: %d layouts in %s checked in %.1f s\n", checked, GetParam(), timer.elapsed() / 1000.0);
}

// Each code serves twice, as the language's raw value and as the end of the test's name.
// GoogleTest allows only letters, digits and underscores in names, so a code with a hyphen would
// need to be changed for the name.
INSTANTIATE_TEST_SUITE_P(InterfaceLanguages, PageLayoutTest,
                         ::testing::Values("en", "fr", "es", "de", "pt", "hi", "hinglish"),
                         [](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

} // namespace
