// The pill drawn offscreen in each state; the captures are kept under
// <build>/screenshots/RecordingHUD/ to be looked at after a run.
#include "OverlayTestSupport.h"
#include "LayoutCheck.h"
#include "TestConfig.h"

#include "Overlays/QuilvoListeningWaveform.h"
#include "Overlays/RecordingHUDController.h"
#include "Overlays/RecordingHUDPanel.h"
#include "Overlays/RecordingHUDView.h"
#include "Overlays/TranscribingSpinner.h"
#include "Platform/InMemoryPreferencesStore.h"
#include "Settings/AppSettings.h"
#include "Theme/ElidedLabel.h"

#include <QDir>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Drives one view through what it is built on: settings over an in-memory store, the expansion
// flag and a clock moved by hand. A test presents a content, flips the flag or advances the clock,
// then reads sizes, child widgets and pixels back. The collapse delay and the outline's spring run
// on that clock, so they are checked to the hundredth of a second without waiting for real time.
class RecordingHUDViewTest : public ::testing::Test {
protected:
    // Wraps a state with callbacks that report to this fixture: a clicked phrase lands in
    // `phrases`, and the translator button changes the fixture's real settings. The mode is given
    // apart from the one inside a listening state, so an edit or translate test has to pass it
    // twice.
    RecordingHUDContent content(const RecordingHUDState &state, DictationTakeMode mode = DictationTakeMode::dictate)
    {
        RecordingHUDContent c{state, mode, QStringLiteral("Notes"), {}, {}};
        c.onPhrase = [this](const QString &phrase) { phrases << phrase; };
        c.onCycleTranslator = [this] { settings.cycleTranslatorOutput(); };
        return c;
    }

    // Shows the view at its fitting size and captures it.
    QImage capture(const QString &name)
    {
        // Away from the pointer, which would expand a compact pill.
        view.setGeometry(QRect(QPoint(300, 300), view.fittingSize()));
        // The geometry is set before the view is shown, so it appears at its fitting size and has
        // no first layout at another one.
        view.show();
        clock.advance(1); // past any spring of the outline
        drainEvents();
        // A format with an alpha channel, because the tests read the clear margin and the shell's
        // opacity as well as the colours.
        QImage image = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QString folder = QStringLiteral(QUILVO_TEST_BUILD_DIR "/screenshots/RecordingHUD");
        QDir().mkpath(folder);
        // The file is for the eye; the checks read the returned image.
        image.save(folder + QLatin1Char('/') + name + QStringLiteral("-dark.png"));
        return image;
    }

    // Sends the event straight to the view, so hover does not depend on a real pointer. sendEvent
    // delivers before it returns, and a test can check the effect on the next line.
    void enter()
    {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&view, &event);
    }
    void leave()
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(&view, &event);
    }

    // The order matters: members are built from top to bottom and destroyed from bottom to top.
    // The settings take the store, and the view takes the settings, the flag and the clock, so
    // each has to be declared before the one that uses it.
    InMemoryPreferencesStore store;
    AppSettings settings{store};
    RecordingHUDExpansion expansion;
    ManualOverlayClock clock;
    RecordingHUDView view{settings, expansion, clock};
    QStringList phrases;
};

// Compares channel by channel, limits included, and ignores alpha. With a tolerance of 6, a red of
// 31 matches anything from 25 to 37.
bool near(const QColor &a, const QColor &b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Whether some opaque pixel of the region is close to the colour.
bool holdsColour(const QImage &image, const QRect &region, const QColor &colour, int tolerance = 30)
{
    // QRect's bottom() and right() are the last row and column inside it, hence `<=`: a region 34
    // high from y 14 covers rows 14 to 47. The region has to lie within the image.
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Faint pixels are passed over, as a smoothed edge could match a colour that nothing
            // was really painted in.
            if (pixel.alpha() > 200 && near(pixel, colour, tolerance))
                return true;
        }
    }
    return false;
}

} // namespace

TEST_F(RecordingHUDViewTest, EachStateIsDrawnAtItsSizeOnTheDarkShellInAClearMargin)
{
    // One state to draw and what to expect of it. The width is exact in each case; a height of 0
    // stands for a pill whose height follows its text, which then only has to exceed 62. Without a
    // glyph colour, the glyph check is skipped.
    struct Case {
        const char *name;
        RecordingHUDState state;
        DictationTakeMode mode;
        QSize size; // an empty height: any
        std::optional<QColor> glyph;
    };
    // Sizes include the clear margin of 10 on each side: a view of 100 x 62 holds a pill of 80 x
    // 42, and one of 428 wide holds a pill of 408.
    const Case cases[] = {
        {"listening-compact", RecordingHUDState::listening(0.5, 3, DictationTakeMode::dictate, {}),
         DictationTakeMode::dictate, {100, 62}, std::nullopt},
        {"transcribing-compact", RecordingHUDState::transcribing(), DictationTakeMode::dictate, {122, 66},
         std::nullopt},
        {"complete", RecordingHUDState::complete(QStringLiteral("Inserted into Notes. How you said it: calm and clear.")),
         DictationTakeMode::dictate, {428, 0}, RecordingHUDView::successGreen()},
        {"failed", RecordingHUDState::failed(QStringLiteral("The microphone is not available.")),
         DictationTakeMode::dictate, {428, 0}, RecordingHUDView::warningOrange()},
        {"listening-edit",
         RecordingHUDState::listening(0.5, 3, DictationTakeMode::edit, DictationTakeMode(DictationTakeMode::edit).phrases()),
         DictationTakeMode::edit, {468, 0}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // With the flag down, the first two cases must come out compact, while the others must
        // come out wide by their state alone.
        expansion.setExpanded(false);
        view.present(content(c.state, c.mode));
        const QImage image = capture(QString::fromLatin1(c.name));
        EXPECT_EQ(image.width(), c.size.width());
        if (c.size.height() > 0) {
            EXPECT_EQ(image.height(), c.size.height());
        } else {
            EXPECT_GT(image.height(), 62);
        }

        // The margin is clear; the pill's shell is the dark fill.
        EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);
        EXPECT_EQ(image.pixelColor(image.width() - 3, image.height() - 3).alpha(), 0);
        const QRect pill = view.pillRect();
        // Checked against the captured image, so the pill has to fill everything but the margin:
        // 122 x 66 gives (10, 10) and 102 x 46.
        EXPECT_EQ(pill, QRect(10, 10, image.width() - 20, image.height() - 20));
        // Four pixels in at half height: past the smoothed edge, away from the rounded corners and
        // left of the glyph, which is looked for from 16 on.
        const QColor shell = image.pixelColor(pill.left() + 4, pill.center().y());
        EXPECT_TRUE(near(shell, QColor(31, 31, 33), 6)) << shell.name().toStdString();
        // Nearly opaque is enough; the fill may let a little of the background through.
        EXPECT_GT(shell.alpha(), 230);
        if (c.glyph) {
            // A square of 34 centred on the pill's height, since 17 is half of it. With the pill
            // at x 10, it spans x 26 to 59.
            const QRect glyph(pill.left() + 16, pill.center().y() - 17, 34, 34);
            EXPECT_TRUE(holdsColour(image, glyph, *c.glyph)) << "glyph colour " << c.glyph->name().toStdString();
            // The other state's colour must be absent too, so a success drawn with the warning
            // glyph, or with both, fails.
            EXPECT_FALSE(holdsColour(image, glyph, c.glyph == RecordingHUDView::successGreen()
                                                       ? RecordingHUDView::warningOrange()
                                                       : RecordingHUDView::successGreen()));
        }
    }
}

TEST_F(RecordingHUDViewTest, ALevelChangeRepaintsWithoutBuilding)
{
    view.present(content(RecordingHUDState::listening(0.1, 1, DictationTakeMode::dictate, {})));
    // Taken after the first present, which builds the children; what counts from here on is
    // whether the number moves.
    const int builds = view.buildCount();
    auto *waveform = view.findChild<QuilvoListeningWaveform *>();
    ASSERT_NE(waveform, nullptr);
    // The level climbs from 0 to 0.95 and the time from 1 to 1.95, while state kind, mode and
    // phrases stay the same. Such a present has to update the children in place.
    for (int i = 0; i < 20; ++i)
        view.present(content(RecordingHUDState::listening(i / 20.0, 1 + i * 0.05, DictationTakeMode::dictate, {})));
    EXPECT_EQ(view.buildCount(), builds);
    // The same address means the waveform itself was kept; a new one would start its animation
    // afresh.
    EXPECT_EQ(view.findChild<QuilvoListeningWaveform *>(), waveform);
    // The last round has i = 19, so the kept waveform must hold 0.95. Without this, a view that
    // ignored the new levels would pass.
    EXPECT_DOUBLE_EQ(waveform->waveformStyle().level, 19 / 20.0);

    // Expanded, the detail line follows the time without a rebuild either.
    expansion.setExpanded(true);
    const int expandedBuilds = view.buildCount();
    // Flipping the flag rebuilds exactly once and within the call, with no new present needed.
    EXPECT_EQ(expandedBuilds, builds + 1);
    view.present(content(RecordingHUDState::listening(0.3, 75, DictationTakeMode::dictate, {})));
    EXPECT_EQ(view.buildCount(), expandedBuilds);
    QWidget *lead = view.findChild<QWidget *>(QStringLiteral("hudLead"));
    ASSERT_NE(lead, nullptr);
    // 75 seconds read as one minute and fifteen, so the new time did reach the kept line.
    EXPECT_TRUE(lead->accessibleName().contains(QStringLiteral("01:15"))) << lead->accessibleName().toStdString();
}

TEST_F(RecordingHUDViewTest, HoverExpandsAtOnceAndCollapsesOnlyAfterTheDelay)
{
    view.present(content(RecordingHUDState::transcribing()));
    int changes = 0;
    // Counts the flag's changes, so a brief collapse and reopening between two checks would still
    // show.
    QObject::connect(&expansion, &RecordingHUDExpansion::isExpandedChanged, &view, [&changes] { ++changes; });
    enter();
    EXPECT_TRUE(expansion.isExpanded());
    EXPECT_TRUE(view.isShownExpanded());
    EXPECT_EQ(view.fittingSize().width(), 428);

    // Leaving and coming back within 0.18 s: no flicker.
    leave();
    clock.advance(0.1);
    enter();
    // By now 0.6 s have passed since the pointer left. Had coming back not cancelled the pending
    // collapse, it would have fired here and the count would be above 1.
    clock.advance(0.5);
    EXPECT_TRUE(expansion.isExpanded());
    EXPECT_EQ(changes, 1);

    // Leaving for longer collapses.
    leave();
    // Both sides of the 0.18 s limit: still open at 0.17, closed at 0.19.
    clock.advance(0.17);
    EXPECT_TRUE(expansion.isExpanded());
    clock.advance(0.02);
    EXPECT_FALSE(expansion.isExpanded());
    EXPECT_EQ(view.fittingSize(), QSize(122, 66));

    // The pointer left a listening pill and the result came within 0.18 s:
    // the flag drops when the task fires, the result stays expanded.
    view.present(content(RecordingHUDState::listening(0.2, 1, DictationTakeMode::dictate, {})));
    enter();
    leave();
    view.present(content(RecordingHUDState::complete(QStringLiteral("Done."))));
    clock.advance(0.2);
    // The flag and what is shown are two things: the flag follows the pointer, while a result is
    // shown expanded whatever the flag says. Sizes follow what is shown.
    EXPECT_FALSE(expansion.isExpanded());
    EXPECT_TRUE(view.isShownExpanded());
    EXPECT_EQ(view.fittingSize().width(), 428);

    // States that need expansion ignore hover.
    view.present(content(RecordingHUDState::listening(0.2, 1, DictationTakeMode::edit,
                                                      DictationTakeMode(DictationTakeMode::edit).phrases()),
                         DictationTakeMode::edit));
    // The flag is raised by hand, then the pointer leaves. A full second is far past the delay, so
    // no collapse was scheduled at all.
    expansion.setExpanded(true);
    leave();
    clock.advance(1);
    EXPECT_TRUE(expansion.isExpanded());
}

TEST_F(RecordingHUDViewTest, OutlineSpringsBetweenCompactAndExpandedOnlyWhileShown)
{
    // The window follows the fitting size at once here, as a stand-in for the
    // panel's own eased resize.
    auto fitWindow = [this] { view.setGeometry(QRect(QPoint(300, 300), view.fittingSize())); };
    // Moves the clock one frame at a time and hands over the outline after each, so a test sees
    // every step of the spring and not just its end.
    auto stepFrames = [this](double seconds, const std::function<void(QRect)> &each) {
        for (double t = 0; t < seconds; t += RecordingHUDView::layoutFrameInterval) {
            clock.advance(RecordingHUDView::layoutFrameInterval);
            each(view.pillRect());
        }
    };
    view.present(content(RecordingHUDState::transcribing()));
    // Sized and shown while compact, because the spring runs only in a visible view and needs a
    // settled outline to start from.
    fitWindow();
    view.show();
    drainEvents();
    const QRect compact = view.pillRect();
    ASSERT_EQ(compact.size(), QSize(102, 46));
    EXPECT_FALSE(view.isLayoutAnimating());

    // Expanding grows the outline from the compact pill, never past the view.
    expansion.setExpanded(true);
    fitWindow();
    ASSERT_TRUE(view.isLayoutAnimating());
    // The view is already 428 wide, yet the outline has barely left its compact 102: it grows
    // inside the larger window.
    EXPECT_LT(view.pillRect().width(), 130);
    // Where the spring is heading: the view less its margin on both sides, 428 - 20 = 408 wide.
    const QRect expanded(QPoint(RecordingHUDView::margin, RecordingHUDView::margin),
                         view.fittingSize() - QSize(2 * RecordingHUDView::margin, 2 * RecordingHUDView::margin));
    int previousWidth = view.pillRect().width();
    stepFrames(0.1, [&](QRect pill) {
        // No overshoot into the margin, which would cut the outline off at the window's edge, and
        // no step back on the way out.
        EXPECT_TRUE(QRect(QPoint(), view.size()).adjusted(10, 10, -10, -10).contains(pill));
        EXPECT_GE(pill.width(), previousWidth);
        previousWidth = pill.width();
    });
    // Makes sure that 0.1 s really stops part of the way, between 200 and 408; otherwise the
    // reversal below would start from a finished spring.
    EXPECT_GT(previousWidth, 200);
    EXPECT_LT(previousWidth, expanded.width());

    // Collapsing half-way turns the outline round without a jump.
    expansion.setExpanded(false);
    EXPECT_TRUE(view.isLayoutAnimating());
    int largestStep = 0;
    // `previousWidth` still holds the last width of the growth, so the first step of the way back
    // is measured as well. Snapping to the compact 102 from above 200 would be a step of over 98,
    // well past the 40 allowed.
    stepFrames(1, [&](QRect pill) {
        largestStep = std::max(largestStep, std::abs(pill.width() - previousWidth));
        previousWidth = pill.width();
    });
    EXPECT_LT(largestStep, 40);
    // The view is fitted after the outline has shrunk, not before, so it stays large enough for
    // each step.
    fitWindow();
    EXPECT_FALSE(view.isLayoutAnimating());
    EXPECT_EQ(clock.pendingCount(), 0) << "no frame is left scheduled once settled";
    EXPECT_EQ(view.pillRect(), compact);
    EXPECT_DOUBLE_EQ(view.pillRadius(), 22);

    // Level changes and changes that keep the layout compact do not spring.
    view.present(content(RecordingHUDState::listening(0.4, 1, DictationTakeMode::dictate, {})));
    view.present(content(RecordingHUDState::listening(0.6, 2, DictationTakeMode::dictate, {})));
    EXPECT_FALSE(view.isLayoutAnimating());

    // Hiding mid-spring settles it; a hidden pill changes size at once.
    expansion.setExpanded(true);
    EXPECT_TRUE(view.isLayoutAnimating());
    // Nothing would be seen of the remaining frames, so hiding has to end the spring and drop its
    // scheduled frame, which the pending count confirms at the end.
    view.hide();
    EXPECT_FALSE(view.isLayoutAnimating());
    expansion.setExpanded(false);
    EXPECT_FALSE(view.isLayoutAnimating());
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(RecordingHUDViewTest, PhraseButtonsInTwoColumnsAndTheTranslatorButtonOnlyExpanded)
{
    view.present(content(RecordingHUDState::listening(0.2, 1, DictationTakeMode::edit,
                                                      DictationTakeMode(DictationTakeMode::edit).phrases()),
                         DictationTakeMode::edit));
    // Called for its side effect: the view is sized, shown and laid out, so the positions compared
    // below are real.
    capture(QStringLiteral("listening-edit-buttons"));
    QList<QPushButton *> buttons;
    // The buttons are found by number, in the order of the phrases.
    for (int i = 0; i < 4; ++i) {
        buttons << view.findChild<QPushButton *>(QStringLiteral("hudPhrase%1").arg(i));
        ASSERT_NE(buttons.last(), nullptr);
    }
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("Make this shorter"));
    // Filled row by row: 0 and 1 share the upper row, 2 and 3 the lower one.
    EXPECT_EQ(buttons[0]->y(), buttons[1]->y());
    EXPECT_EQ(buttons[2]->y(), buttons[3]->y());
    EXPECT_GT(buttons[2]->y(), buttons[0]->y());
    EXPECT_LT(buttons[0]->x(), buttons[1]->x());
    // The third button has to report the third phrase; a mix-up of index and text would show in
    // the list.
    buttons[2]->click();
    EXPECT_EQ(phrases, QStringList{QStringLiteral("Fix grammar")});

    settings.setTranslatorOutputLanguage(SpeechLanguage::french);
    // Compact first: the button must not exist at all, rather than be hidden, as a search by name
    // also finds hidden children.
    expansion.setExpanded(false);
    view.present(content(RecordingHUDState::listening(0.2, 1, DictationTakeMode::translate, {}),
                         DictationTakeMode::translate));
    EXPECT_EQ(view.findChild<QPushButton *>(QStringLiteral("hudTranslatorButton")), nullptr);
    expansion.setExpanded(true);
    auto *translator = view.findChild<QPushButton *>(QStringLiteral("hudTranslatorButton"));
    ASSERT_NE(translator, nullptr);
    // The button carries the language's own name for itself, not the interface language's word for
    // it.
    EXPECT_EQ(translator->text(), QStringLiteral("Français"));
    translator->click();
    // The click changes the settings, and the view may answer by replacing its children. Events
    // are drained and the button is looked up again, as the old pointer may no longer be valid.
    drainEvents();
    // Checks that the language moved on, not which one follows, so the order of the languages is
    // free to change.
    EXPECT_NE(settings.translatorOutputLanguage(), SpeechLanguage::french);
    translator = view.findChild<QPushButton *>(QStringLiteral("hudTranslatorButton"));
    ASSERT_NE(translator, nullptr);
    EXPECT_EQ(translator->text(), settings.translatorOutputLanguage().displayName());
}

TEST(QuilvoListeningWaveformWidget, AnimatesOnlyWhileVisible)
{
    // Twelve bars of 2.2 with eleven gaps of 2.3 between them: 26.4 + 25.3 = 51.7.
    QuilvoListeningWaveform waveform({0.2, Qt::red, Qt::green, 12, 22, 2.2, 2.3});
    EXPECT_EQ(waveform.sizeHint(), QSize(52, 22)); // 51.7 rounded up
    EXPECT_FALSE(waveform.isAnimating());
    waveform.show();
    EXPECT_TRUE(waveform.isAnimating());
    waveform.hide();
    EXPECT_FALSE(waveform.isAnimating());
    // No bars means no gaps either. Counted as bars less one, the gaps would make the width -2, so
    // zero needs its own answer.
    QuilvoListeningWaveform empty({0, Qt::red, Qt::green, 0, 22, 2, 2});
    EXPECT_EQ(empty.sizeHint(), QSize(0, 22));

    TranscribingSpinner spinner(Qt::blue);
    EXPECT_EQ(spinner.size(), QSize(26, 26));
    EXPECT_FALSE(spinner.isSpinning());
    // The spinner keeps the same rule as the waveform: it runs from show on, not from
    // construction.
    spinner.show();
    EXPECT_TRUE(spinner.isSpinning());
    EXPECT_EQ(spinner.accessibleName(), QStringLiteral("Transcribing"));
}

TEST(QuilvoListeningWaveformWidget, KeptBarImagesDrawWhatTheBarsDraw)
{
    // The widget copies kept images of its bars; they must land where the
    // bars are drawn directly, at every height, quiet glow and strong.
    for (const double level : {0.0, 0.05, 0.5, 1.0}) {
        for (const double time : {0.0, 0.31, 0.77, 1.9}) {
            SCOPED_TRACE(testing::Message() << "level " << level << " at " << time);
            const QuilvoListeningWaveform::Style style{level, QColor(255, 59, 48), QColor(221, 239, 75), 16, 28,
                                                       2.4, 2.6};
            QuilvoListeningWaveform waveform(style);
            // The widget gets the size of the images and of the rectangle given to paintBars, so
            // both ways lay the bars out in the same area.
            waveform.setFixedSize(68, 28);
            QImage kept(68, 28, QImage::Format_ARGB32_Premultiplied);
            // Both images are cleared after the copy: a new QImage has undefined contents, and
            // leftovers would count as a difference.
            QImage direct = kept;
            kept.fill(Qt::transparent);
            direct.fill(Qt::transparent);
            {
                // Each painter has a scope of its own, so it has finished with its image before
                // the pixels are read.
                QPainter painter(&kept);
                waveform.paintFrame(painter, time);
            }
            {
                QPainter painter(&direct);
                QuilvoListeningWaveform::paintBars(painter, QRectF(0, 0, 68, 28), style, time);
            }
            qint64 difference = 0;
            qint64 drawn = 0;
            for (int y = 0; y < 28; ++y) {
                for (int x = 0; x < 68; ++x) {
                    // Alpha alone is compared: it tells where and how strongly something was
                    // drawn. The bars' colours are not covered by this check.
                    const int a = qAlpha(kept.pixel(x, y));
                    const int b = qAlpha(direct.pixel(x, y));
                    difference += std::abs(a - b);
                    drawn += b;
                }
            }
            // Guards the division below and keeps two blank images from passing as equal.
            ASSERT_GT(drawn, 0);
            // Heights are kept to a quarter point: edges differ a little.
            EXPECT_LT(double(difference) / double(drawn), 0.06);
        }
    }
}

TEST_F(RecordingHUDViewTest, TheDeliveryLineShowsWholeLinesAndEndsInAnEllipsisPastTwo)
{
    // Each summary follows the same first sentence, and `cut` tells whether it is too long for two
    // lines.
    const struct {
        const char *name;
        QString summary;
        bool cut;
    } cases[] = {
        {"one line", QStringLiteral("How you said it: calm and clear."), false},
        {"two lines", QStringLiteral("How you said it: calm and clear, at an even pace, with short pauses between."),
         false},
        {"more than two", QStringLiteral("How you said it: calm and clear, at an even pace with short pauses between "
                                         "the points, a little faster towards the end, and two fillers that were taken "
                                         "out before the text was typed."),
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        view.present(content(RecordingHUDState::complete(QStringLiteral("Inserted into Notes. ") + c.summary)));
        // The case's name becomes part of the file name, with its spaces replaced: "two lines" is
        // kept as "delivery-two-lines".
        capture(QStringLiteral("delivery-") + QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));
        auto *line = view.findChild<ElidedLabel *>(QStringLiteral("hudDelivery"));
        ASSERT_NE(line, nullptr);
        // The line holds the text after the first sentence, and holds it whole even when what is
        // shown is cut.
        EXPECT_EQ(line->fullText(), c.summary);
        EXPECT_EQ(line->isElided(), c.cut);
        // Checked both ways: the ellipsis has to be there when the text is cut and has to be
        // missing when it fits.
        EXPECT_EQ(line->text().endsWith(QStringLiteral("…")), c.cut);
        // Room for two lines and 2 pixels of slack, so a third line, even half of one, cannot
        // show.
        EXPECT_LE(line->height(), 2 * line->fontMetrics().lineSpacing() + 2);
        const QStringList faults = layoutFaults(view);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(RecordingHUDPanelWindow, FloatsWithoutFocusAndTogglesClickThroughWithoutRemapping)
{
    InMemoryPreferencesStore store;
    AppSettings settings(store);
    RecordingHUDController controller(settings);
    // An unchecked cast: it relies on the controller having made a RecordingHUDPanel.
    auto &panel = static_cast<RecordingHUDPanel &>(controller.panel());
    // Read before the first show, as the window has to be mapped with these flags from the start.
    const Qt::WindowFlags flags = panel.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Tool));
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_X11NetWmWindowTypeNotification));
    EXPECT_FALSE(panel.isVisible());

    controller.update(DictationStatus::recording(), 0.3, 1, {}, DictationTakeMode::dictate, {});
    ASSERT_TRUE(panel.isVisible());
    // Compact, as nothing hovers it. While recording, the pill takes the mouse, which hovering and
    // its buttons need.
    EXPECT_EQ(panel.size(), QSize(100, 62));
    EXPECT_FALSE(panel.isMouseTransparent());
    // The native window exists once the panel has been shown. It is kept to tell later whether it
    // is still the same one.
    QWindow *window = panel.windowHandle();
    ASSERT_NE(window, nullptr);

    controller.update(DictationStatus::completed(), 0, 0, QStringLiteral("Done."), DictationTakeMode::dictate, {});
    EXPECT_TRUE(panel.isMouseTransparent());
    // The flag has to reach the native window as well. Setting it through
    // QWidget::setWindowFlags() would hide the panel, which is why the handle and the visibility
    // are checked next.
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_EQ(panel.windowHandle(), window) << "the window was not recreated";
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.width(), 428);
    EXPECT_FALSE(QGuiApplication::focusWindow() == window);

    // Ready has nothing to show, so the pill goes away at once.
    controller.update(DictationStatus::ready(), 0, 0, {}, DictationTakeMode::dictate, {});
    EXPECT_FALSE(panel.isVisible());
}

TEST(RecordingHUDPanelWindow, APillHiddenWhileItResizesComesBackAtItsOwnSize)
{
    InMemoryPreferencesStore store;
    AppSettings settings(store);
    RecordingHUDController controller(settings);
    auto &panel = static_cast<RecordingHUDPanel &>(controller.panel());
    // Starts a take the same way both times, so any difference in size comes from what happened in
    // between.
    const auto record = [&] {
        controller.update(DictationStatus::recording(), 0.3, 1, {}, DictationTakeMode::dictate, {});
    };
    record();
    ASSERT_EQ(panel.size(), QSize(100, 62));

    // Hovered open, then left: the pill shrinks over 0.22 s, and the take
    // ends before the shrink does.
    controller.expansion().setExpanded(true);
    drainEvents();
    // Here the panel's resize runs in real time, so the test waits for the full width; a shrink
    // begun earlier would not start from 428.
    ASSERT_TRUE(waitFor([&] { return panel.width() == 428; }));
    controller.expansion().setExpanded(false);
    drainEvents();
    // Ends the take right after the shrink has begun, which leaves the hidden panel somewhere
    // between 428 and 100 wide.
    controller.update(DictationStatus::ready(), 0, 0, {}, DictationTakeMode::dictate, {});
    ASSERT_FALSE(panel.isVisible());

    record();
    // Checked without waiting: the new pill must have its own size from the start, not ease
    // towards it.
    EXPECT_EQ(panel.size(), QSize(100, 62)) << "no larger window left around the next pill";
}
