/*
 * Builds the appearance tab once in the constructor and then keeps it in step with the settings. A
 * control writes to the model or straight to the settings, and when the model emits changed(),
 * refresh() reads the stored values back into the widgets. withMotion() holds a curve in m_motion
 * while one change runs, and refresh() hands it to the cards and sliders. A gliding slider reports
 * its handle to refreshPreview(), which redraws the mascot without touching the settings. Sliders
 * are matched by position, so building and reading must use the same order.
 */
#include "Preferences/AppearancePreferencesView.h"

#include "Overlays/MascotArtwork.h"
#include "Overlays/QuilvoListeningWaveform.h"
#include "Preferences/PreferenceCard.h"
#include "Preferences/SteppedSlider.h"
#include "Theme/PresentationThemeViews.h"
#include "Theme/ThemeStyle.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace PreferencesControls;
using Slider = AppearancePreferencesModel::MascotSlider;

namespace {

// A box of the tab: a rounded panel in the secondary colour at 0.06.
class TintedBox : public QWidget {
public:
    TintedBox(qreal radius, QWidget *parent) : QWidget(parent), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is looked up from the palette at each paint and not stored, so a palette
        // change shows on the next repaint.
        painter.setBrush(SemanticColors::withOpacity(SemanticColors::secondary(palette()), 0.06));
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    qreal m_radius;
};

// Shared look of the two reset buttons: flat, in the caption font and the secondary text role. The
// parent owns the button; the caller sets its object name and places it in a layout.
QPushButton *quietButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFont(ThemeFonts::caption());
    button->setForegroundRole(SemanticColors::secondaryRole);
    return button;
}

} // namespace

MascotPreviewImage::MascotPreviewImage(const QPixmap &artwork, QWidget *parent) : QWidget(parent), m_artwork(artwork)
{
    setFixedSize(56, 64);
}

// Stores both values as given and schedules a repaint, so several calls before the next paint cost
// one drawing. Opacity is limited to 0...1 when painting; scale is used unchanged.
void MascotPreviewImage::setLook(double scale, double opacity)
{
    m_scale = scale;
    m_opacity = opacity;
    update();
}

void MascotPreviewImage::paintEvent(QPaintEvent *)
{
    if (m_artwork.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(std::clamp(m_opacity, 0.0, 1.0));
    // Fits the whole artwork into the frame and keeps its proportions. A 100 x 100 picture in the
    // 56 x 64 frame becomes 56 x 56, since the width runs out first (0.56 against 0.64).
    const QSizeF fitted = QSizeF(m_artwork.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QPointF centre = QRectF(rect()).center();
    // Translate before scale, so the picture grows around the middle of the frame, (28, 32). With
    // the two swapped, a scale of 1.5 would also multiply the offset and put the middle at (42,
    // 48). The target rectangle below starts at minus half its size for the same reason: it is
    // centred on the new origin.
    painter.translate(centre);
    painter.scale(m_scale, m_scale);
    painter.drawPixmap(QRectF(QPointF(-fitted.width() / 2, -fitted.height() / 2), fitted), m_artwork,
                       QRectF(m_artwork.rect()));
}

// Turns a missing image into a null pixmap, which the constructor tests to hide the image widget
// and paintEvent() tests before drawing.
QPixmap AppearancePreferencesView::mascotArtwork()
{
    const std::optional<QImage> &artwork = MascotArtwork::shared().image();
    return artwork ? QPixmap::fromImage(*artwork) : QPixmap();
}

// Creates the widgets from top to bottom, connects the controls, and fills in the current values
// with the refresh() at the end. Captions created with an empty string get their text there, as
// does the checked presence segment.
AppearancePreferencesView::AppearancePreferencesView(AppSettings &settings, OverlayClock &clock, QWidget *parent)
    : PreferencesTabBody(parent), m_settings(settings), m_model(settings)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new PreferenceCard(QStringLiteral("Presentation & Appearance"), this);
    outer->addWidget(card);
    auto *content = new QWidget(card);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(14);
    card->body()->addWidget(content);

    column->addWidget(subheading(QStringLiteral("Theme Appearance"), content));
    auto *cardsRow = new QHBoxLayout;
    cardsRow->setSpacing(12);
    for (const ThemePresentationCard::Choice &choice : ThemePresentationCard::preferencesCards()) {
        // Copied out of the loop's choice because the click handler below keeps it for as long as
        // the card lives. The inner lambda captures it again for withMotion(), which runs it
        // before returning.
        const AppAppearanceMode mode = choice.mode;
        auto *presentation = new ThemePresentationCard(
            mode, settings.appearanceMode(), choice.title, choice.subtitle, settings.effectiveAccentColor(),
            [this, mode] { withMotion(cardCurve(), [this, mode] { m_model.chooseAppearance(mode); }); }, clock,
            content);
        presentation->setObjectName(QStringLiteral("appearanceCard-") + mode.rawValue());
        cardsRow->addWidget(presentation);
        // Kept so that refresh() can move the highlight between cards and recolour them.
        m_cards.append(presentation);
    }
    column->addLayout(cardsRow);

    // Presence.
    auto *presence = new QVBoxLayout;
    presence->setSpacing(12);
    presence->addWidget(subheading(QStringLiteral("While dictating, show"), content));
    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    // The button ids are the row numbers. The same number goes out through idClicked to
    // choosePresence() and comes back from presenceIndex() to find the segment to check, so ids
    // and row order must stay together.
    m_presence = new QButtonGroup(this);
    const QStringList presenceRows = AppearancePreferencesModel::presenceRows();
    for (int i = 0; i < presenceRows.size(); ++i) {
        auto *segment = new QPushButton(presenceRows.at(i), content);
        segment->setObjectName(QStringLiteral("presenceSegment"));
        makeSegment(segment);
        // The question is a separate label above the row, so a segment carries it as its
        // description for screen readers, which would otherwise announce just the answer.
        segment->setAccessibleDescription(QStringLiteral("While dictating, show"));
        m_presence->addButton(segment, i);
        segments->addWidget(segment);
    }
    segments->addStretch();
    presence->addLayout(segments);
    m_presenceCaption = caption(QString(), content);
    m_presenceCaption->setObjectName(QStringLiteral("presenceCaption"));
    presence->addWidget(m_presenceCaption);

    auto *preview = new TintedBox(10, content);
    // The member is a plain QWidget because TintedBox exists in this file alone; the header needs
    // it for showing and hiding. The other two tinted boxes are stored the same way.
    m_mascotPreview = preview;
    m_mascotPreview->setObjectName(QStringLiteral("mascotPreview"));
    auto *previewRow = new QHBoxLayout(preview);
    previewRow->setContentsMargins(10, 10, 10, 10);
    previewRow->setSpacing(12);
    const QPixmap artwork = mascotArtwork();
    m_mascotImage = new MascotPreviewImage(artwork, preview);
    // A hidden widget takes no room in the layout, so without artwork the waveform moves to the
    // left edge and leaves no gap.
    m_mascotImage->setVisible(!artwork.isNull());
    previewRow->addWidget(m_mascotImage);
    // A still sample with its level fixed at 0.4. Twelve bars of 2.5 and eleven gaps of 2.8 make
    // 60.8, which fits the fixed width of 64, and maxHeight equals the fixed height of 22. Change
    // the bars and the fixed size together.
    QuilvoListeningWaveform::Style wave;
    wave.level = 0.4;
    wave.accent = settings.effectiveRecordingColor();
    wave.secondary = QColor(221, 239, 75);
    wave.barCount = 12;
    wave.maxHeight = 22;
    wave.barWidth = 2.5;
    wave.spacing = 2.8;
    auto *waveform = new QuilvoListeningWaveform(wave, preview);
    waveform->setFixedSize(64, 22);
    previewRow->addWidget(waveform);
    previewRow->addWidget(caption(QStringLiteral("Waveform reacts while Listening"), preview));
    previewRow->addStretch();
    // Reads the present style, replaces the accent and sets it again, so level and bar sizes
    // survive a colour change. This bypasses refresh(), which does not touch the waveform. The
    // waveform is the connection's context, so the handler goes away with it.
    connect(&settings, &AppSettings::effectiveColorsChanged, waveform, [waveform, &settings] {
        QuilvoListeningWaveform::Style style = waveform->waveformStyle();
        style.accent = settings.effectiveRecordingColor();
        waveform->setStyle(style);
    });
    presence->addWidget(preview);

    auto *tuning = new TintedBox(10, content);
    m_fineTuning = tuning;
    m_fineTuning->setObjectName(QStringLiteral("mascotFineTuning"));
    auto *tuningColumn = new QVBoxLayout(tuning);
    tuningColumn->setContentsMargins(12, 12, 12, 12);
    tuningColumn->setSpacing(10);
    tuningColumn->addWidget(subheading(QStringLiteral("TUVO Fine Tuning"), tuning));
    m_animation = picker(AppearancePreferencesModel::animationRows(), QStringLiteral("animationPicker"));
    tuningColumn->addWidget(labelledPicker(QStringLiteral("Animation"), m_animation, tuning));
    m_blink = new QCheckBox(QStringLiteral("Blink"), tuning);
    m_smile = new QCheckBox(QStringLiteral("Smile often"), tuning);
    m_badge = new QCheckBox(QStringLiteral("Show name badge"), tuning);
    for (QCheckBox *box : {m_blink, m_smile, m_badge})
        tuningColumn->addWidget(box);
    // This order fixes the positions in m_sliders and m_sliderTexts: 0 size, 1 presence glow, 2
    // limb glow, 3 opacity. refresh() repeats the list and refreshPreview() uses positions 0 and
    // 3, so a reordering or an insertion has to be made in all three places.
    for (const Slider which : {Slider::size, Slider::presenceGlow, Slider::limbGlow, Slider::opacity}) {
        const AppearancePreferencesModel::Slider range = AppearancePreferencesModel::slider(which);
        auto *row = new QHBoxLayout;
        auto *title = new QLabel(range.title, tuning);
        title->setFont(ThemeFonts::callout());
        // Title and value have fixed widths and the slider takes the stretch, so the tracks line
        // up from row to row and do not shift when a value's text gets longer or shorter.
        title->setFixedWidth(120);
        row->addWidget(title);
        auto *slider = new SteppedSlider(AppearancePreferencesModel::stepCount(which), clock, tuning);
        slider->setObjectName(QStringLiteral("mascotSlider"));
        slider->setAccessibleName(range.title);
        row->addWidget(slider, 1);
        auto *value = new QLabel(tuning);
        value->setFont(ThemeFonts::callout());
        value->setForegroundRole(SemanticColors::secondaryRole);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setFixedWidth(48);
        row->addWidget(value);
        tuningColumn->addLayout(row);
        m_sliders.append(slider);
        m_sliderTexts.append(value);
        // Two signals with different jobs: stepsChanged stores a new value through the model,
        // while shownStepsChanged reports the handle's position on screen and just redraws the
        // preview. Writing settings from the second would store the in-between positions of a
        // glide.
        connect(slider, &SteppedSlider::stepsChanged, this,
                [this, which](int steps) { m_model.setSliderSteps(which, steps); });
        connect(slider, &SteppedSlider::shownStepsChanged, this, &AppearancePreferencesView::refreshPreview);
    }
    auto *resetMascotRow = new QHBoxLayout;
    resetMascotRow->addStretch();
    auto *resetMascot = quietButton(QStringLiteral("Reset TUVO Defaults"), tuning);
    resetMascot->setObjectName(QStringLiteral("resetMascot"));
    resetMascotRow->addWidget(resetMascot);
    tuningColumn->addLayout(resetMascotRow);
    presence->addWidget(tuning);
    column->addLayout(presence);

    // The pill preview.
    auto *pill = new TintedBox(12, content);
    m_pillPreview = pill;
    m_pillPreview->setObjectName(QStringLiteral("pillPreview"));
    auto *pillColumn = new QVBoxLayout(pill);
    pillColumn->setContentsMargins(14, 14, 14, 14);
    pillColumn->setSpacing(10);
    auto *pillHeader = new QHBoxLayout;
    pillHeader->addWidget(subheading(QStringLiteral("Live Dictation HUD Presentation"), pill));
    pillHeader->addStretch();
    m_pillCaption = caption(QString(), pill);
    // The caption shares its row with the heading, so it stays on one line and does not wrap into
    // a narrow column.
    m_pillCaption->setWordWrap(false);
    pillHeader->addWidget(m_pillCaption);
    pillColumn->addLayout(pillHeader);
    pillColumn->addWidget(new ThemeHUDPresentationCanvas(settings, pill));
    column->addWidget(pill);

    auto *accent = new QVBoxLayout;
    accent->setSpacing(8);
    accent->addWidget(subheading(QStringLiteral("Accent Color Palette"), content));
    accent->addWidget(new AccentColorPalettePicker(settings, content));
    column->addLayout(accent);

    m_position = picker(AppearancePreferencesModel::positionRows(), QStringLiteral("positionPicker"));
    // The row with label and picker is kept apart from the picker itself: refresh() hides the
    // whole row but sets the picker's index.
    m_positionRow = labelledPicker(QStringLiteral("Listening Indicator Position"), m_position, content);
    column->addWidget(m_positionRow);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 4, 0, 0);
    bottom->setSpacing(12);
    auto *primary = new QPushButton(QStringLiteral("Primary Button"), content);
    primary->setDefault(true);
    auto *secondary = new QPushButton(QStringLiteral("Secondary"), content);
    bottom->addWidget(primary);
    bottom->addWidget(secondary);
    bottom->addStretch();
    auto *resetTheme = quietButton(QStringLiteral("Reset to Defaults"), content);
    resetTheme->setObjectName(QStringLiteral("resetTheme"));
    bottom->addWidget(resetTheme);
    column->addLayout(bottom);

    AppearancePreferencesModel *model = &m_model;
    // idClicked and activated fire for the user's own choice and not when code changes the
    // selection, so refresh() cannot send a choice back through these connections.
    connect(m_presence, &QButtonGroup::idClicked, model, &AppearancePreferencesModel::choosePresence);
    connect(m_position, &QComboBox::activated, model, &AppearancePreferencesModel::choosePosition);
    connect(m_animation, &QComboBox::activated, model, &AppearancePreferencesModel::chooseAnimation);
    // toggled also fires when code changes a box. refresh() shows the value it has just read from
    // the settings, so an echo would write back that same value.
    connect(m_blink, &QCheckBox::toggled, &settings, &AppSettings::setTuvoBlinkEnabled);
    connect(m_smile, &QCheckBox::toggled, &settings, &AppSettings::setTuvoSmileEnabled);
    connect(m_badge, &QCheckBox::toggled, &settings, &AppSettings::setTuvoShowNameBadge);
    // Both resets run inside withMotion(), so the refresh() they set off receives the matching
    // curve. Calling the model directly would make the cards or sliders jump.
    connect(resetMascot, &QPushButton::clicked, this,
            [this] { withMotion(mascotResetCurve(), [this] { m_model.resetMascot(); }); });
    connect(resetTheme, &QPushButton::clicked, this,
            [this] { withMotion(themeResetCurve(), [this] { m_model.resetTheme(); }); });
    connect(model, &AppearancePreferencesModel::changed, this, &AppearancePreferencesView::refresh);
    refresh();
}

// Works through the shared m_motion and not through a parameter, because refresh() is reached by a
// signal that carries no curve. Calls must not be nested: the inner one leaves the immediate curve
// behind for the rest of the outer change.
void AppearancePreferencesView::withMotion(const MotionCurve &curve, const std::function<void()> &change)
{
    // The settings change (and notify) inside `change`, so refresh() sees
    // the curve; anything that changes later jumps as before.
    m_motion = curve;
    change();
    m_motion = MotionCurve::immediate();
}

// Rereads everything shown, whichever setting changed, so it may run at any time and any number of
// times. Outside withMotion() the curve is immediate and cards and sliders go straight to their
// new state.
void AppearancePreferencesView::refresh()
{
    const QColor accent = m_settings.effectiveAccentColor();
    for (ThemePresentationCard *presentation : std::as_const(m_cards)) {
        presentation->setCurrentMode(m_settings.appearanceMode(), m_motion);
        presentation->setAccentColor(accent);
    }
    // button() gives null for an index without a segment, and then the present selection stays.
    // Checking a segment unchecks its neighbour through the exclusive group; the blocker keeps the
    // group's own signals quiet while that happens.
    if (QAbstractButton *segment = m_presence->button(m_model.presenceIndex()); segment && !segment->isChecked()) {
        const QSignalBlocker blocker(m_presence);
        segment->setChecked(true);
    }
    m_presenceCaption->setText(m_model.presenceCaption());
    m_mascotPreview->setVisible(m_model.showsMascotBoxes());
    m_fineTuning->setVisible(m_model.showsMascotBoxes());
    m_pillPreview->setVisible(m_model.showsPillPreview());
    m_pillCaption->setText(m_model.appearanceCaption());
    // The position picker follows the same condition as the pill preview, so the two appear and
    // disappear together.
    m_positionRow->setVisible(m_model.showsPillPreview());
    display(m_position, m_model.positionIndex());
    display(m_animation, m_model.animationIndex());
    display(m_blink, m_settings.tuvoBlinkEnabled());
    display(m_smile, m_settings.tuvoSmileEnabled());
    display(m_badge, m_settings.tuvoShowNameBadge());
    const Slider order[] = {Slider::size, Slider::presenceGlow, Slider::limbGlow, Slider::opacity};
    for (int i = 0; i < m_sliders.size(); ++i) {
        // The slider may still be gliding when its text is set: the text jumps to the stored value
        // at once and the handle catches up along the curve.
        m_sliders.at(i)->showSteps(m_model.sliderSteps(order[i]), m_motion);
        m_sliderTexts.at(i)->setText(m_model.sliderText(order[i]));
    }
    // Comes after the sliders have their targets, so isGliding() answers for the new move. Run
    // earlier, the preview could show the final size for a moment before the glide begins.
    refreshPreview();
}

// Also called by the sliders while they move, without a settings change. The two glow sliders
// trigger it as well, though the look it sets depends on size and opacity alone.
void AppearancePreferencesView::refreshPreview()
{
    if (m_sliders.size() < 4)
        return; // still being built
    // While a slider glides the preview follows its handle; at rest it shows
    // the stored value exactly.
    const auto shown = [this](Slider which, const SteppedSlider *slider) {
        return slider->isGliding() ? AppearancePreferencesModel::valueAtSteps(which, slider->shownSteps())
                                   : m_model.sliderValue(which);
    };
    const double size = shown(Slider::size, m_sliders.at(0));
    const double opacity = shown(Slider::opacity, m_sliders.at(3));
    m_mascotImage->setLook(AppearancePreferencesModel::previewScale(size), opacity);
}
