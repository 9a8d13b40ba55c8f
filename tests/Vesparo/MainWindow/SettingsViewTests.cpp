/*
 * Builds the window's widgets on test objects from WindowRig, changes them through the state, the
 * bus, the sidebar or window events, and checks which page, title and colours result. A test can
 * hand in page factories to see when a page is built and with which context. Page and selection
 * changes can be checked at once, while the destruction of pages, focus and a new accent are
 * checked after settle(). The last test reads pixels of a grabbed window to compare text
 * positions.
 */
#include "WindowTestSupport.h"

#include "Home/HomePage.h"
#include "MainWindow/MainWindowState.h"
#include "MainWindow/SettingsView.h"
#include "MainWindow/SidebarView.h"
#include "Shell/MainWindow.h"
#include "TestConfig.h"
#include "Theme/ColorThemeBridge.h"
#include "Theme/SystemSymbols.h"
#include "Theme/ThemeStyle.h"
#include "Overlays/TranscribingSpinner.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

// A page that names itself, and counts the pages built.
struct PageLog {
    QMap<QString, int> built;
    // The factory keeps a pointer to this log, so the log must outlive any view that may still
    // build pages. An empty title lets the view fall back to the section's own name.
    MainWindowPages::PageFactory page(const QString &name, const QString &title = {})
    {
        return [this, name, title](MainWindowPageContext &) -> QWidget * {
            ++built[name];
            auto *widget = new QLabel(name);
            widget->setObjectName(name);
            widget->setWindowTitle(title);
            return widget;
        };
    }
};

// The first column of `area` at or right of `fromX` where a pixel stands out
// from the background at the area's right end; -1 when none does.
int firstInkColumn(const QImage &image, const QRect &area, int fromX)
{
    // The sample two pixels from the right end must be plain background; text reaching that far
    // would turn the comparison around.
    const QColor background = image.pixelColor(area.right() - 2, area.center().y());
    for (int x = std::max(fromX, area.left()); x < area.right() - 2; ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const QColor pixel = image.pixelColor(x, y);
            // The largest difference of one colour channel decides. Against a background of 240,
            // 240, 240 a pixel of 200, 240, 240 differs by 40 and is passed over, while 180, 240,
            // 240 differs by 60 and counts, so faint edges and tints are not taken for ink.
            if (std::max({std::abs(pixel.red() - background.red()), std::abs(pixel.green() - background.green()),
                          std::abs(pixel.blue() - background.blue())}) > 48)
                return x;
        }
    }
    return -1;
}

} // namespace

// log is declared before view and so destroyed after it, which the factories' pointer to log
// needs. Both go before the WindowRig base, whose objects the view uses.
class SettingsViewTest : public ::testing::Test, public WindowRig {
protected:
    PageLog log;
    std::unique_ptr<SettingsView> view;

    void SetUp() override { settings().setInterfaceLanguage(AppInterfaceLanguage::english); }

    SettingsView &make(MainWindowPages pages = {})
    {
        view = std::make_unique<SettingsView>(objects(), std::move(pages));
        return *view;
    }
    QString shown() const { return view->currentPage()->objectName(); }
};

TEST_F(SettingsViewTest, TheWindowOpensOnHomeTitledHomeAndSoDoesAnEmptySelection)
{
    make();
    EXPECT_EQ(view->currentPage(), view->homePage());
    EXPECT_EQ(view->pageTitle(), QStringLiteral("Home"));
    // History is shown first so that the empty selection has to bring Home back.
    view->state().select(AppSection::history);
    view->state().select(std::nullopt);
    EXPECT_EQ(view->currentPage(), view->homePage());
    EXPECT_EQ(view->pageTitle(), QStringLiteral("Home"));
}

TEST_F(SettingsViewTest, PagesOfTheSectionsComeFromTheFactoriesOrAPlaceholder)
{
    MainWindowPages pages;
    pages.history = log.page(QStringLiteral("historyPage"), QStringLiteral("History · 3 takes"));
    pages.dictionary = log.page(QStringLiteral("dictionaryPage"));
    // A factory that returns null is treated like one that was not set: account and insights both
    // show the placeholder.
    pages.account = [](MainWindowPageContext &) -> QWidget * { return nullptr; };
    make(std::move(pages));

    view->state().select(AppSection::history);
    EXPECT_EQ(shown(), QStringLiteral("historyPage"));
    EXPECT_EQ(view->pageTitle(), QStringLiteral("History · 3 takes")) << "a page's own title wins";
    view->state().select(AppSection::dictionary);
    EXPECT_EQ(shown(), QStringLiteral("dictionaryPage"));
    EXPECT_EQ(view->pageTitle(), QStringLiteral("Dictionary"));
    for (const AppSection section : {AppSection::account, AppSection::insights}) {
        view->state().select(section);
        EXPECT_EQ(shown(), QStringLiteral("placeholderPage")) << section.rawValue().toStdString();
        EXPECT_EQ(view->pageTitle(), section.displayName());
    }
}

TEST_F(SettingsViewTest, MemberPagesKeepTheirStateWhileDetailPagesAreBuiltForEachShowing)
{
    MainWindowPages pages;
    pages.history = log.page(QStringLiteral("historyPage"));
    pages.preferences = log.page(QStringLiteral("preferencesPage"));
    make(std::move(pages));

    view->state().select(AppSection::history);
    // QPointer turns null when the widget is destroyed, which a plain pointer could not show.
    QPointer<QWidget> firstHistory = view->currentPage();
    view->state().select(AppSection::preferences);
    QPointer<QWidget> preferences = view->currentPage();
    settle();
    EXPECT_TRUE(firstHistory.isNull()) << "a History page lives only while its section is shown";
    view->state().select(AppSection::history);
    view->state().select(AppSection::preferences);
    EXPECT_EQ(view->currentPage(), preferences.data());
    // History was opened twice and built twice. Preferences was opened twice as well, but its one
    // widget was kept and shown again.
    EXPECT_EQ(log.built.value(QStringLiteral("historyPage")), 2);
    EXPECT_EQ(log.built.value(QStringLiteral("preferencesPage")), 1);
}

TEST_F(SettingsViewTest, NavigationRequestsOnTheBusReachEveryOpenWindow)
{
    make();
    SettingsView second(objects(), {});
    NavigationBus::shared().post(NavigationBus::Destination::updates);
    EXPECT_EQ(view->state().selection(), AppSection::updates);
    EXPECT_EQ(second.state().selection(), AppSection::updates);
    NavigationBus::shared().post(NavigationBus::Destination::preferences);
    NavigationBus::shared().post(NavigationBus::Destination::preferencesAppearance);
    EXPECT_EQ(view->state().preferencesTab(), PreferencesTab::appearance);
    EXPECT_EQ(view->pageTitle(), QStringLiteral("Preferences"));
}

TEST_F(SettingsViewTest, ANoteFromAHistoryEntryIsStoredAndNotesShown)
{
    MainWindowPages pages;
    std::function<void(const QString &)> createNote;
    pages.history = [&](MainWindowPageContext &context) -> QWidget * {
        // The callback is copied out so that the test can call it after the factory has returned,
        // as a page would on a click.
        createNote = context.createNote;
        return new QLabel;
    };
    make(std::move(pages));
    view->state().select(AppSection::history);
    ASSERT_TRUE(createNote);
    createNote(QStringLiteral("Remember the milk\nand the bread"));
    EXPECT_EQ(view->state().selection(), AppSection::notes);
    ASSERT_EQ(notes.notes().size(), 1);
    EXPECT_EQ(notes.notes().first().body, QStringLiteral("Remember the milk\nand the bread"));
}

TEST_F(SettingsViewTest, TheSupportSheetOpensInTheModeAskedAndClearsItWhenClosed)
{
    QList<SupportSheetKind> opened;
    MainWindowPages pages;
    pages.supportSheet = [&](MainWindowPageContext &, SupportSheetKind kind, QWidget *parent) {
        opened << kind;
        return new QDialog(parent);
    };
    make(std::move(pages));
    view->show();

    view->state().reportIssue();
    ASSERT_NE(view->supportSheet(), nullptr);
    // Closing has to clear the state as well as the view's sheet, with no event loop in between,
    // so that the next request finds nothing open.
    view->supportSheet()->reject();
    EXPECT_FALSE(view->state().supportSheet().has_value());
    EXPECT_EQ(view->supportSheet(), nullptr);

    view->state().shareFeedback();
    ASSERT_NE(view->supportSheet(), nullptr);
    view->supportSheet()->accept();
    view->state().reportIssue();
    EXPECT_EQ(opened, (QList<SupportSheetKind>{SupportSheetKind::issue, SupportSheetKind::feedback,
                                                SupportSheetKind::issue}));
    view->supportSheet()->reject();
}

TEST_F(SettingsViewTest, TheSidebarListAndTheSelectionFollowEachOther)
{
    make();
    QListWidget *list = view->sidebar()->list();
    const auto rowOf = [list](const QString &title) {
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->text() == title)
                return row;
        }
        return -1;
    };
    // rowOf gives -1 for an unknown title, and setCurrentRow(-1) would only clear the current row.
    ASSERT_GE(rowOf(QStringLiteral("Insights")), 0);
    list->setCurrentRow(rowOf(QStringLiteral("Insights")));
    EXPECT_EQ(view->state().selection(), AppSection::insights);

    view->state().select(AppSection::legal);
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("About & Legal"));

    // The brand row and the two group headers are never a section.
    int selectable = 0;
    for (int row = 0; row < list->count(); ++row)
        selectable += (list->item(row)->flags() & Qt::ItemIsSelectable) ? 1 : 0;
    // Thirteen rows are one brand row, two headers and ten sections; only the sections can be
    // selected.
    EXPECT_EQ(list->count(), 13);
    EXPECT_EQ(selectable, 10);
    EXPECT_FALSE(list->item(0)->flags() & Qt::ItemIsSelectable);
}

TEST_F(SettingsViewTest, ShowingTheWindowReadsThePermissionsAgain)
{
    grant(false, false, false);
    MainWindow window(objects(), {});
    // The probes change after the window is built with all permissions refused, so the grants can
    // only be seen if showing the window reads them again.
    probes->microphone = true;
    probes->accessibility = true;
    probes->inputMonitoring = true;
    window.show();
    EXPECT_TRUE(permissions->isAllGranted());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quilvo"));
    EXPECT_GE(window.width(), MainWindow::minimumContentSize.width());
}

TEST_F(SettingsViewTest, AReopenedWindowStartsOnHomeAndForgetsWhatWasTypedMinimisingKeepsBoth)
{
    MainWindowPages pages;
    pages.account = [](MainWindowPageContext &) -> QWidget * {
        auto *field = new QLineEdit;
        field->setObjectName(QStringLiteral("passwordDraft"));
        return field;
    };
    MainWindow window(objects(), std::move(pages));
    window.show();
    // The Sound tab is chosen along with the account page so that the later check for the Language
    // tab shows a real reset. The result is null if the page is not the line edit.
    const auto openAccount = [&window] {
        window.content()->state().setPreferencesTab(PreferencesTab::sound);
        window.content()->state().select(AppSection::account);
        return qobject_cast<QLineEdit *>(window.content()->currentPage());
    };
    QLineEdit *field = openAccount();
    ASSERT_NE(field, nullptr);
    field->setText(QStringLiteral("hunter2"));

    window.showMinimized();
    settle();
    window.showNormal();
    settle();
    EXPECT_EQ(window.content()->state().shownSection(), AppSection::account) << "minimising is not closing";
    EXPECT_EQ(field->text(), QStringLiteral("hunter2"));

    window.close();
    settle();
    window.show();
    settle();
    EXPECT_EQ(window.content()->currentPage(), window.content()->homePage());
    EXPECT_EQ(window.content()->state().preferencesTab(), PreferencesTab::language);
    // Searching the whole window also finds a draft in a page that was kept but is no longer
    // shown.
    for (QLineEdit *any : window.findChildren<QLineEdit *>())
        EXPECT_NE(any->text(), QStringLiteral("hunter2"));
    field = openAccount();
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(SettingsViewTest, CtrlNMakesANoteRightAfterNotesIsChosenInTheSidebar)
{
    MainWindowPages pages;
    pages.notes = MainWindowPages::standard().notes;
    MainWindow window(objects(), std::move(pages));
    window.show();
    QApplication::setActiveWindow(&window);
    auto *list = window.content()->sidebar()->findChild<QListWidget *>();
    ASSERT_NE(list, nullptr);
    list->setFocus();
    window.content()->state().select(AppSection::notes);
    settle();
    // The case under test is the focus still on the list after the section changed; with the focus
    // elsewhere the key would prove nothing about it.
    ASSERT_EQ(QApplication::focusWidget(), list);

    QKeyEvent press(QEvent::KeyPress, Qt::Key_N, Qt::ControlModifier, QStringLiteral("n"));
    // sendEvent gives the key straight to the list. A key press the list ignores goes on to its
    // parent widgets, up to the window.
    QApplication::sendEvent(list, &press);
    settle();
    EXPECT_EQ(notes.totalCount(), 1);
}

TEST_F(SettingsViewTest, TheChosenAccentReachesEveryControlAtOnce)
{
    // The appearance is pinned so that the desktop's scheme cannot affect the colours; the end of
    // the test hands it back to the system.
    ColorThemeBridge::applyAppearance(AppAppearanceMode::light);
    MainWindowPages pages;
    pages.homeLivePanel = MainWindowPages::standard().homeLivePanel;
    MainWindow window(objects(), std::move(pages));
    window.show();
    settle();
    const QColor crimson(QStringLiteral("#FF375F"));
    settings().setAccentTheme(AppThemeColor::rubyCrimson);
    settle();

    // Standard controls draw with the palette's highlight.
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), crimson);
    EXPECT_EQ(window.content()->homePage()->palette().color(QPalette::Highlight), crimson);
    // Drawn accents: the live panel's spinner and accent symbols on buttons.
    auto *spinner = window.findChild<TranscribingSpinner *>(QStringLiteral("liveTranscribingSpinner"));
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->color(), crimson);
    const QImage symbol = SystemSymbols::accentIcon(QStringLiteral("record.circle"))
                              .pixmap(16, 16)
                              .toImage()
                              .convertToFormat(QImage::Format_ARGB32);
    QColor densest(Qt::transparent);
    // Edge pixels are partly transparent and may be rounded in colour, so the most opaque pixel
    // stands for the symbol's colour. rgb() leaves alpha out of the comparison.
    for (int y = 0; y < symbol.height(); ++y) {
        for (int x = 0; x < symbol.width(); ++x) {
            if (symbol.pixelColor(x, y).alpha() > densest.alpha())
                densest = symbol.pixelColor(x, y);
        }
    }
    EXPECT_EQ(densest.rgb(), crimson.rgb());

    settings().setAccentTheme(AppThemeColor::systemBlue);
    settle();
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), QColor(10, 132, 255));
    ColorThemeBridge::applyAppearance(AppAppearanceMode::system);
}

// The window as it looks, kept for review under <build>/screenshots/MainWindow/;
// in each scheme the sidebar's group headers must begin where the titles of
// the rows below them do, past the symbols.
TEST_F(SettingsViewTest, ScreenshotsOfHomeInLightAndDarkWithTheHeadersOverTheRowTitles)
{
    const QString folder = QStringLiteral(QUILVO_TEST_BUILD_DIR "/screenshots/MainWindow");
    ASSERT_TRUE(QDir().mkpath(folder));
    grant(true, false, true);
    updates.version = QStringLiteral("2.1.0");
    updates.fraction = 0.4;
    updates.set(UpdateStatusSource::Phase::downloading);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        MainWindow window(objects(), {});
        window.setPalette(themePalette(scheme, settings().effectiveAccentColor()));
        window.show();
        settle();
        const QString name = scheme == ColorScheme::light ? QStringLiteral("home-light") : QStringLiteral("home-dark");
        const QPixmap shot = window.grab();
        EXPECT_TRUE(shot.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));

        const QImage image = shot.toImage();
        QListWidget *list = window.content()->sidebar()->list();
        // Gives a row's rectangle in pixels of the grabbed image: from the list's viewport to the
        // window, then times the device pixel ratio. At a ratio of 2, a row at 10, 40 sized 200 by
        // 30 becomes 20, 80 and 400 by 60.
        const auto areaOf = [&](QListWidgetItem *item) {
            const QRect rect = list->visualItemRect(item);
            const QRectF area(list->viewport()->mapTo(&window, rect.topLeft()), rect.size());
            const qreal ratio = image.devicePixelRatio();
            return QRectF(area.topLeft() * ratio, area.size() * ratio).toRect();
        };
        // Where the rows' symbols begin: the leftmost ink of any row.
        int symbolLeft = INT_MAX;
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->flags() & Qt::ItemIsSelectable)
                symbolLeft = std::min(symbolLeft, firstInkColumn(image, areaOf(list->item(row)), 0));
        }
        ASSERT_NE(symbolLeft, INT_MAX);
        // Titles are looked for past the symbol. With symbols starting at pixel 20, icons 16 wide
        // and a ratio of 2, the search begins at 20 + 32 = 52.
        const int titlesFrom = symbolLeft + int(list->iconSize().width() * image.devicePixelRatio());

        int headers = 0;
        // Row 0 is the brand row, which cannot be selected either and would be taken for a header.
        for (int row = 1; row < list->count(); ++row) {
            QListWidgetItem *header = list->item(row);
            if (header->flags() & Qt::ItemIsSelectable)
                continue;
            ++headers;
            const int headerLeft = firstInkColumn(image, areaOf(header), 0);
            int titleLeft = INT_MAX;
            // The rows of a group run up to the next row that cannot be selected or to the end of
            // the list. The leftmost title counts, because letters differ in the space before
            // them.
            for (int below = row + 1; below < list->count() && (list->item(below)->flags() & Qt::ItemIsSelectable);
                 ++below)
                titleLeft = std::min(titleLeft, firstInkColumn(image, areaOf(list->item(below)), titlesFrom));
            ASSERT_GE(headerLeft, 0) << header->text().toStdString();
            // A letter's own side bearing may differ by a pixel or two.
            EXPECT_NEAR(headerLeft, titleLeft, 2) << name.toStdString() << ", " << header->text().toStdString();
        }
        // Without this count the loop could pass without having compared a header.
        EXPECT_EQ(headers, 2);
    }
}
