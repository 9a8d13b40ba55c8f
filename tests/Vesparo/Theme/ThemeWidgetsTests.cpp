#include "Common/SpeechLanguage.h"
#include "Overlays/QuilvoListeningWaveform.h"
#include "Theme/LanguagePicker.h"
#include "Theme/PreferencesTab.h"
#include "Theme/PresentationThemeViews.h"
#include "Theme/ProudlyCanadianStamp.h"
#include "Theme/ThemeSwitcherButton.h"
#include "ThemeTestSupport.h"

#include <QColorDialog>
#include <QComboBox>
#include <QGuiApplication>
#include <QPainter>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

// Preferences tabs

TEST(PreferencesTab, SixTabsFromLanguageToShortcutByExactStoredValue)
{
    const QList<PreferencesTab> tabs = PreferencesTab::allCases();
    ASSERT_EQ(tabs.size(), 6);
    EXPECT_EQ(tabs.first(), PreferencesTab::language);
    EXPECT_EQ(tabs.last(), PreferencesTab::shortcut);
    EXPECT_EQ(PreferencesTab::fromRawValue(u"Appearance"), std::nullopt);
    const std::optional<PreferencesTab> look = PreferencesTab::fromRawValue(u"appearance");
    ASSERT_TRUE(look);
    EXPECT_EQ(*look, PreferencesTab::appearance);
    EXPECT_EQ(look->title(), "Look");
}

// Flag and stamp

TEST(CanadaFlagMark, TwoThirdsAsTallAsWide)
{
    EXPECT_EQ(CanadaFlagMark::sizeFor(18), QSizeF(18, 12));
    EXPECT_DOUBLE_EQ(CanadaFlagMark::sizeFor(14).height(), 14.0 * 2 / 3);
    EXPECT_NEAR(CanadaFlagMark::sizeFor(14).height(), 9.333, 0.001);
    EXPECT_EQ(CanadaFlagMark(18).size(), QSize(18, 12));
    EXPECT_EQ(CanadaFlagMark::canadaRed().name(), "#d52b1e");
}

TEST_F(ThemeTest, StampShowsOnlyInCanadaAndTakesNoSpaceElsewhere)
{
    bool canadian = false;
    QWidget page;
    auto *row = new QHBoxLayout(&page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto *before = new QLabel(QStringLiteral("A"), &page);
    row->addWidget(before);
    auto *stamp = new ProudlyCanadianStamp(AppInterfaceLanguage(), ProudlyCanadianStamp::Style::compact, &page,
                                           [&] { return canadian; });
    row->addWidget(stamp);
    page.show();
    spinFor(20);
    EXPECT_FALSE(stamp->isVisible());
    const int widthWithout = row->sizeHint().width();
    EXPECT_EQ(widthWithout, before->sizeHint().width());

    // The region is read again when the page shows.
    canadian = true;
    page.hide();
    page.show();
    spinFor(20);
    EXPECT_TRUE(stamp->isVisible());
    EXPECT_GT(row->sizeHint().width(), widthWithout);
    EXPECT_EQ(stamp->accessibleName(), "Proudly Canadian");
    EXPECT_EQ(stamp->primaryText(), "Proudly Canadian");
    EXPECT_EQ(stamp->secondaryText(), "Made in Canada");
}

// Appearance cards

TEST(ThemePresentationCard, SelectionAndHoverDecideTheLook)
{
    const QColor accent(10, 132, 255);
    const QColor primary(29, 29, 31);
    const ThemePresentationCard::Look selected = ThemePresentationCard::look(true, 0, accent, primary);
    EXPECT_EQ(selected.border, accent);
    EXPECT_EQ(selected.borderWidth, 2);
    EXPECT_NEAR(selected.fill.alphaF(), 0.08, 0.002);
    EXPECT_NEAR(selected.glow.alphaF(), 0.2, 0.002);
    EXPECT_EQ(selected.badgeOpacity, 1);
    const ThemePresentationCard::Look hoveredSelected = ThemePresentationCard::look(true, 1, accent, primary);
    EXPECT_EQ(hoveredSelected.fill, selected.fill);
    EXPECT_EQ(hoveredSelected.border, selected.border);

    const ThemePresentationCard::Look resting = ThemePresentationCard::look(false, 0, accent, primary);
    EXPECT_NEAR(resting.fill.alphaF(), 0.02, 0.002);
    EXPECT_NEAR(resting.border.alphaF(), 0.1, 0.002);
    EXPECT_EQ(resting.borderWidth, 1);
    EXPECT_EQ(resting.glow.alpha(), 0);
    EXPECT_EQ(resting.badgeOpacity, 0);
    const ThemePresentationCard::Look hovered = ThemePresentationCard::look(false, 1, accent, primary);
    EXPECT_NEAR(hovered.fill.alphaF(), 0.05, 0.002);
    EXPECT_NEAR(hovered.border.alphaF(), 0.25, 0.002);

    // Half way to chosen: everything half way, and the glow keeps the
    // accent's colour (its blurred image is made once per colour).
    const ThemePresentationCard::Look between = ThemePresentationCard::look(0.5, 0, accent, primary);
    EXPECT_DOUBLE_EQ(between.borderWidth, 1.5);
    EXPECT_NEAR(between.badgeOpacity, 0.5, 1e-9);
    EXPECT_NEAR(between.fill.alphaF(), (0.02 + 0.08) / 2, 0.002);
    EXPECT_NEAR(between.border.alphaF(), (0.1 + 1) / 2, 0.002);
    EXPECT_NEAR(between.border.redF(), (primary.redF() + accent.redF()) / 2, 0.002);
    EXPECT_EQ(between.glow.rgb(), accent.rgb());
    EXPECT_NEAR(between.glow.alphaF(), 0.1, 0.002);
    // A spring's overshoot does not draw past the chosen look.
    const ThemePresentationCard::Look overshoot = ThemePresentationCard::look(1.05, 0, accent, primary);
    EXPECT_EQ(overshoot.borderWidth, 2);
    EXPECT_EQ(overshoot.border, accent);
}

TEST_F(ThemeTest, CardsRunTheirActionAndNameTheSystemNeutrally)
{
    int clicks = 0;
    ThemePresentationCard card(AppAppearanceMode::dark, AppAppearanceMode::dark, QStringLiteral("Dark Theme"),
                               QStringLiteral("Deep OLED obsidian"), QColor(10, 132, 255), [&] { ++clicks; });
    EXPECT_TRUE(card.isSelected());
    card.click();
    card.setCurrentMode(AppAppearanceMode::light);
    EXPECT_FALSE(card.isSelected());
    card.click();
    EXPECT_EQ(clicks, 2);

    const QList<ThemePresentationCard::Choice> cards = ThemePresentationCard::preferencesCards();
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[0].mode, AppAppearanceMode::system);
    EXPECT_EQ(cards[0].subtitle, "Follows the system");
    EXPECT_EQ(cards[1].mode, AppAppearanceMode::light);
    EXPECT_EQ(cards[2].mode, AppAppearanceMode::dark);
}

TEST_F(ThemeTest, SystemCardDrawsLightThenDarkHalves)
{
    QImage image(200, 72, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    ThemePresentationCard::paintMiniWindow(painter, QRectF(0, 0, 200, 72), AppAppearanceMode::system,
                                           QColor(10, 132, 255), QGuiApplication::palette());
    painter.end();
    EXPECT_EQ(QColor(image.pixel(60, 2)), QColor(0xF5, 0xF5, 0xF7));
    EXPECT_EQ(QColor(image.pixel(160, 2)), QColor(0x1A, 0x1A, 0x18));
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(Qt::magenta)) << "clipped to the rounded corner";
}

// Listening pill preview

TEST_F(ThemeTest, PillHintNamesTheShortcutAndShrinksWithTheCanvas)
{
    ShortcutConfiguration shortcut = settings.shortcutConfig();
    shortcut.displayTitle = QStringLiteral("Right Option (⌥)");
    settings.setShortcutConfig(shortcut);
    EXPECT_EQ(ThemeHUDPresentationCanvas::hintText(shortcut), "Dictate · Esc to cancel · Right Alt to stop");

    ThemeHUDPresentationCanvas canvas(settings);
    canvas.resize(600, canvas.sizeHint().height());
    EXPECT_EQ(canvas.pillRect().width(), 380);
    EXPECT_EQ(canvas.pillRect().center().x(), 300);
    EXPECT_EQ(canvas.shownHint(), ThemeHUDPresentationCanvas::hintText(shortcut));

    canvas.resize(240, canvas.sizeHint().height());
    EXPECT_EQ(canvas.pillRect().width(), 240);
    EXPECT_NE(canvas.shownHint(), ThemeHUDPresentationCanvas::hintText(shortcut));
    EXPECT_TRUE(canvas.shownHint().endsWith(QChar(0x2026)));
    EXPECT_EQ(canvas.waveform()->size(), QSize(68, 28));
}

TEST_F(ThemeTest, PillFollowsTheRecordingColourAndOnlyTheBackdropFollowsTheMode)
{
    ThemeHUDPresentationCanvas canvas(settings);
    QuilvoListeningWaveform *waveform = canvas.waveform();
    ASSERT_NE(waveform, nullptr);
    EXPECT_EQ(waveform->waveformStyle().accent, QColor(0xFF, 0x3B, 0x30));
    EXPECT_EQ(waveform->waveformStyle().level, 0.42);
    EXPECT_EQ(waveform->waveformStyle().barCount, 16);
    settings.setRecordingColorTheme(RecordingIndicatorColor::matchAccent);
    settings.setAccentTheme(AppThemeColor::emeraldGreen);
    EXPECT_EQ(waveform->waveformStyle().accent, QColor(0x30, 0xD1, 0x58));

    canvas.resize(500, canvas.sizeHint().height());
    const QPoint insidePill = canvas.pillRect().topLeft().toPoint() + QPoint(90, 5);
    const QPoint backdrop(4, canvas.height() / 2);
    QColor pill[2];
    QColor around[2];
    for (const AppAppearanceMode mode : {AppAppearanceMode::light, AppAppearanceMode::dark}) {
        settings.setAppearanceMode(mode);
        ColorThemeBridge::applyAppearance(mode);
        const QImage drawn = canvas.grab().toImage();
        const int i = mode == AppAppearanceMode::dark ? 1 : 0;
        pill[i] = drawn.pixel(insidePill);
        around[i] = drawn.pixel(backdrop);
    }
    // The pill lets 4% of the backdrop through.
    EXPECT_TRUE(closeTo(pill[0], pill[1], 12));
    EXPECT_LT(pill[0].lightness(), 50);
    EXPECT_GT(around[0].lightness(), around[1].lightness() + 50);
}

// Accent palette

TEST_F(ThemeTest, CustomAccentSelectsNoSwatchAndASwatchKeepsTheCustomText)
{
    EXPECT_EQ(AccentColorPalettePicker::supportedThemes().size(), 9);
    EXPECT_EQ(AccentColorPalettePicker::supportedThemes().last(), AppThemeColor::monochrome);

    AccentColorPalettePicker::storeCustomColor(settings, QColor::fromRgbF(1.3f, 0.2f, -0.4f));
    EXPECT_EQ(settings.accentTheme(), AppThemeColor::custom);
    EXPECT_EQ(settings.customAccentHex(), "#FF3300");
    for (const AppThemeColor &theme : AccentColorPalettePicker::supportedThemes())
        EXPECT_FALSE(AccentColorPalettePicker::isSwatchSelected(settings, theme)) << theme.rawValue().toStdString();
    EXPECT_EQ(AccentColorPalettePicker::wellColor(settings), QColor(255, 51, 0));

    AccentColorPalettePicker::selectPreset(settings, AppThemeColor::systemBlue);
    EXPECT_EQ(settings.customAccentHex(), "#FF3300");
    EXPECT_EQ(settings.effectiveAccentHex(), "#0A84FF");
    EXPECT_TRUE(AccentColorPalettePicker::isSwatchSelected(settings, AppThemeColor::systemBlue));

    settings.setCustomAccentHex(QString());
    settings.setAccentTheme(AppThemeColor::custom);
    EXPECT_EQ(AccentColorPalettePicker::wellColor(settings), QColor(10, 132, 255));
}

TEST_F(ThemeTest, PaletteButtonsStoreThroughTheSettings)
{
    AccentColorPalettePicker picker(settings);
    ASSERT_EQ(picker.swatches().size(), 9);
    EXPECT_EQ(picker.swatches()[1]->toolTip(), "Electric Indigo");
    picker.swatches()[1]->click();
    EXPECT_EQ(settings.accentTheme(), AppThemeColor::electricIndigo);

    // The well opens a dialog without an opacity control; choosing stores a custom accent.
    picker.colorWell()->click();
    QColorDialog *dialog = picker.colorDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    EXPECT_EQ(dialog->currentColor(), QColor(0x5E, 0x5C, 0xE6));
    dialog->setCurrentColor(QColor(0x5E, 0x5C, 0xE6)); // a preset's colour still makes it custom
    dialog->accept();
    EXPECT_EQ(settings.accentTheme(), AppThemeColor::custom);
    EXPECT_EQ(settings.customAccentHex(), "#5E5CE6");
}

// Theme switcher

TEST_F(ThemeTest, SwitcherClickInSystemGoesOppositeOfTheDesktop)
{
    for (const ColorScheme desktop : {ColorScheme::dark, ColorScheme::light}) {
        useDesktop(desktop);
        settings.setAppearanceMode(AppAppearanceMode::system);
        ThemeSwitcherButton button(settings);
        button.click();
        const AppAppearanceMode expected = desktop == ColorScheme::dark ? AppAppearanceMode::light
                                                                        : AppAppearanceMode::dark;
        EXPECT_EQ(settings.appearanceMode(), expected);
        EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window),
                  windowColorOf(desktop == ColorScheme::dark ? ColorScheme::light : ColorScheme::dark));
        EXPECT_EQ(button.rotationAngle(), 180);
    }
}

TEST_F(ThemeTest, SwitcherMenuItemForTheStoredModeDoesNothing)
{
    useDesktop(ColorScheme::dark);
    settings.setAppearanceMode(AppAppearanceMode::dark);
    ThemeSwitcherButton button(settings);
    int writes = 0;
    QObject::connect(&settings, &AppSettings::appearanceModeChanged, [&] { ++writes; });

    button.chooseMode(AppAppearanceMode::dark);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(button.rotationAngle(), 0);
    EXPECT_FALSE(button.isAnimating());

    button.chooseMode(AppAppearanceMode::system);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(settings.appearanceMode(), AppAppearanceMode::system);
    EXPECT_EQ(button.rotationAngle(), 180);
    EXPECT_TRUE(ColorThemeBridge::isDarkActive(settings)) << "still the moon";

    const auto items = ThemeSwitcherButton::menuItems();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].first, "Light Theme");
    EXPECT_EQ(items[1].first, "Dark Theme");
    EXPECT_FALSE(items[2].second);
    EXPECT_EQ(items[3].first, "Match System");
    EXPECT_EQ(button.makeMenu()->actions().size(), 4);
}

TEST_F(ThemeTest, TwoQuickClicksTurnAFullCircleAndSettleAtScaleOne)
{
    settings.setAppearanceMode(AppAppearanceMode::light);
    ThemeSwitcherButton button(settings);
    button.click();
    button.click();
    EXPECT_EQ(button.rotationAngle(), 360);
    EXPECT_EQ(button.scale(), 1.08);
    EXPECT_EQ(settings.appearanceMode(), AppAppearanceMode::light);
    ASSERT_TRUE(waitUntil([&] { return !button.isAnimating(); }, 4000));
    EXPECT_EQ(button.scale(), 1.0);
    EXPECT_EQ(button.shownScale(), 1.0);
    EXPECT_EQ(button.shownRotation(), 360);
}

TEST_F(ThemeTest, SwitcherTellsWhatAClickWillDo)
{
    useDesktop(ColorScheme::light);
    ThemeSwitcherButton button(settings);
    EXPECT_EQ(button.toolTip(),
              "Current: System (Default). Click to switch to Dark Theme. Right-click for Light, Dark, or System.");
    EXPECT_EQ(button.accessibleName(), "Appearance");
    EXPECT_EQ(button.accessibleDescription(), "Switches to Dark Theme");
    settings.setAppearanceMode(AppAppearanceMode::dark);
    EXPECT_EQ(button.toolTip(),
              "Current: Dark Theme. Click to switch to Light Theme. Right-click for Light, Dark, or System.");
}

// Language pickers

namespace {

// Qt's word for each installed font it opens and rejects while it looks for
// one that draws a script.
QStringList g_fontSearches;

void noteFontSearches(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (message.contains(QLatin1String("OpenType support missing")))
        g_fontSearches.append(message);
}

} // namespace

// The pickers are laid out with the main window at every start: their size
// comes without searching the installed fonts for a script none of them
// draws, which took tens of milliseconds a script. The names still show.
TEST(LanguagePicker, ItsSizeSearchesNoFontForAScriptNoFontDraws)
{
    QStringList names;
    for (const SpeechLanguage &language : SpeechLanguage::allCases())
        names.append(language.displayName());
    LanguagePicker picker;
    picker.addItems(names);
    g_fontSearches.clear();
    const QtMessageHandler previous = qInstallMessageHandler(noteFontSearches);
    const QSize size = picker.sizeHint();
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_fontSearches.size(), 0) << g_fontSearches.value(0).toStdString();

    // As wide as the widest name a font draws, as the plain picker is.
    QComboBox plain;
    plain.setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const QString &name : names) {
        if (LanguagePicker::fontsCover(name))
            plain.addItem(name);
    }
    EXPECT_EQ(size.width(), plain.sizeHint().width());
    EXPECT_EQ(picker.itemText(picker.findText(QStringLiteral("Español"))), QStringLiteral("Español"));

    const struct {
        const char *text;
        bool covered;
    } cases[] = {{"English", true}, {"Français", true}, {"Русский", true}, {"", true}};
    for (const auto &c : cases)
        EXPECT_EQ(LanguagePicker::fontsCover(QString::fromUtf8(c.text)), c.covered) << c.text;
}
