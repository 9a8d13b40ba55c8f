// Shows every theme widget in one window on the current display, in the
// appearance given, captures the window from the screen and writes it as a
// PNG:
//   --mode light|dark --out <file.png>
// Then prints one JSON line with points of the window (in pixels of the
// capture) that the test samples, and quits.

#include "Common/SharedObjectScope.h"
#include "Platform/InMemoryPreferencesStore.h"
#include "Settings/AppSettings.h"
#include "Theme/ColorThemeBridge.h"
#include "Theme/DesktopColorScheme.h"
#include "Theme/PreferencesTab.h"
#include "Theme/PresentationThemeViews.h"
#include "Theme/ProudlyCanadianStamp.h"
#include "Theme/QuilvoBrand.h"
#include "Theme/QuilvoPageChrome.h"
#include "Theme/ThemeSwitcherButton.h"
#include "Theme/ThemeStyle.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTabBar>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>

namespace {

// Maps a point from the widget's own coordinates up through its parents into those of the window,
// so the widget must be inside that window. The numbers are Qt's logical pixels, which match the
// pixels of the capture at a device pixel ratio of 1.
QJsonArray pointOf(QWidget *window, QWidget *widget, QPoint local)
{
    const QPoint point = widget->mapTo(window, local);
    return QJsonArray{point.x(), point.y()};
}

// Handles events for at least the given time. processEvents() returns as soon as nothing is
// pending, so the short sleep keeps the loop from taking a whole processor core while it waits.
void spin(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// The tray images of the three kinds of status on a desktop of one scheme.
QWidget *trayStrip(ColorScheme desktop, QWidget *parent)
{
    auto *strip = new QLabel(parent);
    // Three slots of 30 pixels and 6 to spare make 96. The 22 pixel icons start at x = 4, 34 and
    // 64, so the last one ends at 86.
    QPixmap pixmap(3 * 30 + 6, 30);
    // The backdrop follows the strip's own desktop scheme and not the gallery's mode, so one
    // window can show light and dark trays side by side. Only the Window role is read, so no
    // accent is given.
    pixmap.fill(themePalette(desktop, QColor()).color(QPalette::Window));
    QPainter painter(&pixmap);
    int x = 4;
    for (const DictationStatus &status :
         {DictationStatus::ready(), DictationStatus::recording(), DictationStatus::transcribing()}) {
        QuilvoBrand::trayIconImage(status, desktop).paint(&painter, QRect(x, 4, 22, 22));
        x += 30;
    }
    // Painting ends here, before the label takes the pixmap.
    painter.end();
    strip->setPixmap(pixmap);
    return strip;
}

} // namespace

// The appearance is fixed first, then the widgets are built, shown and given time to paint, and
// only then is the screen captured and the probe points worked out. Points are read after the
// layouts have run, since positions are not final before that. The exit code is 1 when the capture
// cannot be made or saved, and then no JSON is printed.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Declared after the application and before the window, so it is destroyed after the window
    // and its widgets but while the application still exists.
    SharedObjectScope sharedObjects;
    QCommandLineParser parser;
    const QCommandLineOption modeOption(QStringLiteral("mode"), QStringLiteral("light or dark"), QStringLiteral("mode"));
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("PNG file"), QStringLiteral("file"));
    parser.addOptions({modeOption, outOption});
    parser.process(app);

    // Anything but "dark", a missing option included, means light.
    const AppAppearanceMode mode = parser.value(modeOption) == QLatin1String("dark") ? AppAppearanceMode::dark
                                                                                     : AppAppearanceMode::light;
    // The desktop answers the opposite, so only the forced mode can explain the colours.
    DesktopColorScheme::installShared(std::make_unique<DesktopColorScheme>(
        mode == AppAppearanceMode::dark ? ColorScheme::light : ColorScheme::dark));
    // The store and the settings come before the window, so they outlive the widgets that are
    // handed the settings.
    InMemoryPreferencesStore store;
    AppSettings settings(store);
    settings.setAppearanceMode(mode);
    ColorThemeBridge::applyAppearance(mode);

    // The window lives on the stack and owns the tree below it. Widgets made without a parent get
    // one when the layout holding them is attached to a widget, so nothing here is deleted by
    // hand.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Quilvo theme gallery"));
    auto *stack = new QVBoxLayout(&window);
    stack->setContentsMargins(0, 0, 0, 0);
    QuilvoAccentWash *wash = QuilvoPageChrome::accentWash(settings.effectiveAccentColor(), &window);
    stack->addWidget(wash);
    auto *washLayout = new QVBoxLayout(wash);
    washLayout->setContentsMargins(0, 0, 0, 0);
    auto *page = new QuilvoThemePage(wash);
    washLayout->addWidget(page);
    QVBoxLayout *content = page->contentLayout();

    auto *header = new QuilvoPageHeader(QStringLiteral("Appearance"),
                                        QStringLiteral("Every piece of the theme in one place: cards, the pill "
                                                       "preview, the accent palette, marks and stamps."),
                                        QStringLiteral("Preview"));
    content->addWidget(header);

    // Appearance cards and the pill preview.
    auto *cardsCard = new QuilvoThemeCard(20);
    auto *cardRow = new QHBoxLayout;
    cardRow->setSpacing(12);
    // Remembered for the border probes, which use it directly, so preferencesCards() must include
    // a card that is selected in the forced mode.
    ThemePresentationCard *selectedCard = nullptr;
    for (const ThemePresentationCard::Choice &choice : ThemePresentationCard::preferencesCards()) {
        auto *card = new ThemePresentationCard(choice.mode, mode, choice.title, choice.subtitle,
                                               settings.effectiveAccentColor(), {});
        if (card->isSelected())
            selectedCard = card;
        cardRow->addWidget(card);
    }
    cardsCard->contentLayout()->addLayout(cardRow);
    cardsCard->contentLayout()->addSpacing(6);
    auto *canvas = new ThemeHUDPresentationCanvas(settings);
    cardsCard->contentLayout()->addWidget(canvas);
    content->addWidget(cardsCard);

    // Palette, switcher, marks, tray images, stamps and tabs.
    auto *controls = new QuilvoThemeCard(20);
    auto *firstRow = new QHBoxLayout;
    firstRow->setSpacing(16);
    firstRow->addWidget(new AccentColorPalettePicker(settings));
    firstRow->addStretch(1);
    firstRow->addWidget(new ThemeSwitcherButton(settings));
    controls->contentLayout()->addLayout(firstRow);
    auto *secondRow = new QHBoxLayout;
    secondRow->setSpacing(14);
    secondRow->addWidget(new QuilvoMark(48));
    auto *drawnMark = new QuilvoMeaningMark;
    drawnMark->setFixedSize(32, 32);
    secondRow->addWidget(drawnMark);
    // Both desktop schemes are drawn in either mode, because the icons depend on the desktop and
    // not on the application's appearance.
    secondRow->addWidget(trayStrip(ColorScheme::light, controls));
    secondRow->addWidget(trayStrip(ColorScheme::dark, controls));
    secondRow->addWidget(new CanadaFlagMark(18));
    secondRow->addWidget(new ProudlyCanadianStamp(settings.interfaceLanguage(), ProudlyCanadianStamp::Style::compact,
                                                  nullptr, [] { return true; }));
    auto *tabs = new QTabBar;
    for (const PreferencesTab &tab : PreferencesTab::allCases())
        tabs->addTab(tab.title());
    // Counted from 0, so this is the fifth tab. QTabBar ignores an index beyond its last tab.
    tabs->setCurrentIndex(4);
    secondRow->addStretch(1);
    controls->contentLayout()->addLayout(secondRow);
    auto *thirdRow = new QHBoxLayout;
    thirdRow->setSpacing(14);
    thirdRow->addWidget(tabs);
    auto *banner = new ProudlyCanadianStamp(settings.interfaceLanguage(), ProudlyCanadianStamp::Style::banner,
                                            nullptr, [] { return true; });
    // The stretch factor gives the banner the width that the tabs leave over.
    thirdRow->addWidget(banner, 1);
    controls->contentLayout()->addLayout(thirdRow);
    content->addWidget(controls);

    // A floating stage with a panel inside.
    auto *stage = new QuilvoFloatingStage;
    // The surface lies 18 pixels inside the stage, so 120 leaves it 84 high, and the "stage" probe
    // at y = 60 falls within it.
    stage->setFixedHeight(120);
    auto *inside = new QLabel(QStringLiteral("Floating stage"));
    inside->setContentsMargins(18, 14, 18, 14);
    stage->contentLayout()->addWidget(inside);
    content->addWidget(stage);

    window.resize(1240, 780);
    window.move(0, 0);
    window.show();
    // Waits up to 10 seconds for the display to expose the window. When the time runs out the code
    // goes on and captures whatever is on the screen.
    const QDeadlineTimer exposed(10000);
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) && !exposed.hasExpired())
        spin(20);
    // The stamps are refreshed once the window is up, and the 600 ms after that let the repaints
    // reach the screen before it is captured.
    for (auto *child : window.findChildren<ProudlyCanadianStamp *>())
        child->refresh();
    spin(600);

    // From the screen: what the display really shows.
    QScreen *screen = window.screen();
    // Window id 0 below means the whole screen, so the area to grab has to be given in screen
    // coordinates. Anything lying over the window would be captured too.
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    QPixmap shot = screen->grabWindow(0, origin.x(), origin.y(), window.width(), window.height());
    if (shot.isNull() || !shot.save(parser.value(outOption), "PNG")) {
        std::fprintf(stderr, "could not capture or save the window\n");
        return 1;
    }

    // In the canvas's coordinates, so its probe goes through pointOf() with the canvas as the
    // widget.
    const QRectF pill = canvas->pillRect();
    // The points are chosen to hit one plain colour. "cardFill" is 12 pixels from the right and 10
    // from the top, inside the card's padding of 20, where no content lies. The border points sit
    // at x = 0, halfway down a card. The unselected one is the first card, or the second if the
    // first is selected, so the row needs two cards. "accent" is not a point but the red, green
    // and blue values to compare with.
    const QJsonObject probes{
        {QStringLiteral("wash"), pointOf(&window, wash, QPoint(8, wash->height() - 8))},
        {QStringLiteral("cardFill"), pointOf(&window, controls, QPoint(controls->width() - 12, 10))},
        {QStringLiteral("selectedBorder"),
         pointOf(&window, selectedCard, QPoint(0, selectedCard->height() / 2))},
        {QStringLiteral("unselectedBorder"),
         pointOf(&window, cardRow->itemAt(selectedCard == cardRow->itemAt(0)->widget() ? 1 : 0)->widget(),
                 QPoint(0, selectedCard->height() / 2))},
        {QStringLiteral("pill"), pointOf(&window, canvas, (pill.topLeft() + QPointF(86, 6)).toPoint())},
        {QStringLiteral("stage"), pointOf(&window, stage->surface(), QPoint(stage->surface()->width() - 30, 60))},
        {QStringLiteral("accent"), QJsonArray{settings.effectiveAccentColor().red(),
                                              settings.effectiveAccentColor().green(),
                                              settings.effectiveAccentColor().blue()}},
    };
    std::printf("%s\n", QJsonDocument(probes).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    // app.exec() is not called: spin() has already handled the events the window needed.
    return 0;
}
