/*
 * Shows the state of dictation as a column: status tile and texts, a waveform or spinner, the
 * shortcut hint, the record and cancel buttons, pending recordings, a recovery error and the last
 * transcript's card. The widgets are built once in the constructor and hold no state of their own
 * about the take. Clicks go straight to the model, whose changed() signal runs refresh(), which
 * reads everything again; levelChanged() runs the much smaller refreshLevel(). Show and hide
 * events are passed on to the format chooser's model, which formats on its own only between the
 * two.
 */
#include "HomeLivePanel.h"

#include "Home/FormatChooser.h"
#include "Home/LastTranscriptCard.h"
#include "Home/LivePanelSymbols.h"
#include "Home/PendingRecordingsList.h"
#include "Home/VoiceWaveformVisualizer.h"

#include "Coordinator/DictationCoordinator.h"
#include "Localization/LocalizedStrings.h"
#include "Overlays/QuilvoListeningWaveform.h"
#include "Overlays/TranscribingSpinner.h"
#include "Theme/QuilvoBrand.h"
#include "Theme/QuilvoPageChrome.h"
#include "Theme/ThemeStyle.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace {

// The status icon: a tinted rounded tile under the brand mark (ready) or
// the status symbol, which pulses while the take records.
class StatusTile : public QWidget {
public:
    // The mark is centred by hand: (116 - 84) / 2 gives the offset of 16. The timer ticks about 30
    // times a second and only asks for a repaint; the brightness is worked out in paintEvent().
    // qOverload picks the update() that takes no arguments.
    explicit StatusTile(QWidget *parent) : QWidget(parent), m_mark(new QuilvoMark(84, this))
    {
        setObjectName(QStringLiteral("liveStatusTile"));
        setFixedSize(116, 116);
        m_mark->setGeometry(16, 16, 84, 84);
        m_pulse.setInterval(33);
        connect(&m_pulse, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    }

    // An empty symbol means the brand mark is shown instead, so the child widget and the painted
    // symbol are never visible together.
    void present(const HomeLivePanelModel::StatusDisplay &display)
    {
        m_display = display;
        m_mark->setVisible(display.symbol.isEmpty());
        setAccessibleName(display.title);
        // The timer is not started for a hidden tile, as during the panel's constructor.
        // showEvent() starts it later from the stored display, and hideEvent() stops it so that
        // nothing ticks off screen.
        if (display.pulses && isVisible())
            m_pulse.start();
        else
            m_pulse.stop();
        update();
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        if (m_display.pulses)
            m_pulse.start();
    }
    void hideEvent(QHideEvent *event) override
    {
        QWidget::hideEvent(event);
        m_pulse.stop();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 28, 28);
        painter.fillPath(tile, SemanticColors::withOpacity(m_display.color, 0.12));
        // The mark is a child widget and paints itself above the tile, so nothing more is drawn
        // here.
        if (m_display.symbol.isEmpty())
            return;
        QColor color = m_display.color;
        if (m_display.pulses) {
            // The phase comes from the clock rather than from a tick count, so late or dropped
            // ticks do not change the speed. One cycle lasts a second: the opacity is 1.0 at t =
            // 0, 0.825 at t = 0.25 and 0.65 at t = 0.5.
            const double t = QDateTime::currentMSecsSinceEpoch() / 1000.0;
            color = SemanticColors::withOpacity(color, 0.65 + 0.35 * (0.5 + 0.5 * std::cos(2 * std::numbers::pi * t)));
        }
        // Centred like the mark: (116 - 42) / 2 is 37.
        LivePanelSymbols::paint(painter, QRectF(37, 37, 42, 42), m_display.symbol, color);
    }

private:
    QuilvoMark *m_mark;
    HomeLivePanelModel::StatusDisplay m_display;
    QTimer m_pulse;
};

// A capsule of a translucent window colour behind its children.
class Capsule : public QWidget {
public:
    using QWidget::QWidget;
    QColor fill;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Half the height makes the ends full semicircles at any size, for example a radius of 22
        // at a height of 44. Without a valid fill the palette is read at each paint, so the colour
        // follows a palette change.
        const double radius = height() / 2.0;
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(shape, fill.isValid() ? fill
                                               : SemanticColors::withOpacity(
                                                     SemanticColors::windowBackground(palette()), 0.78));
    }
};

// The shortcut hint's chip: a quaternary fill in a rounded rectangle.
class Chip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 7, 7);
        painter.fillPath(shape, SemanticColors::withOpacity(SemanticColors::primary(palette()), 0.06));
    }
};

// Plain text is set because QLabel otherwise guesses the format, and a text containing angle
// brackets could be read as markup.
QLabel *centredLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// Holds `content` in a column at most `maximumWidth` wide, centred, as high
// as the content needs at that width. (A wrapping label given an alignment
// in a box layout gets the height of one width and is drawn at another.)
QWidget *centredColumn(QWidget *content, int maximumWidth, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *column = new CenteredColumnLayout(maximumWidth, holder);
    column->addWidget(content);
    return holder;
}

// The language notice: a globe and the notice's text on a tinted rounded
// rectangle outlined in the accent.
class LanguageNotice : public QWidget {
public:
    // The globe keeps to the top so that it stays beside the first line when the text wraps; the
    // text takes all remaining width.
    explicit LanguageNotice(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("liveLanguageNoticeBanner"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 10, 16, 10);
        row->setSpacing(8);
        m_globe = new QLabel(this);
        m_globe->setObjectName(QStringLiteral("liveLanguageNoticeGlobe"));
        row->addWidget(m_globe, 0, Qt::AlignTop);
        m_text = centredLabel(this);
        m_text->setObjectName(QStringLiteral("liveLanguageNotice"));
        m_text->setFont(ThemeFonts::system(15, QFont::DemiBold));
        row->addWidget(m_text, 1);
    }

    QLabel *textLabel() const { return m_text; }

    void present(const QString &notice, const QColor &accent)
    {
        m_text->setText(notice);
        m_accent = accent;
        // The globe is drawn as high as one line of the text, so it follows the font. It is
        // rendered anew on each call because a pixmap keeps the colour it was made with.
        const int side = m_text->fontMetrics().height();
        m_globe->setPixmap(LivePanelSymbols::icon(QStringLiteral("globe"), SemanticColors::primary(palette()), side)
                               .pixmap(side, side));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its path, so half of the 1.5 width would fall outside the widget and
        // be cut off. The inset of 0.75 keeps the whole outline inside.
        const QRectF area = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        painter.setPen(QPen(m_accent, 1.5));
        painter.setBrush(SemanticColors::withOpacity(m_accent, 0.18));
        painter.drawRoundedRect(area, 12, 12);
    }

private:
    QLabel *m_globe;
    QLabel *m_text;
    QColor m_accent;
};

} // namespace

// The model is created in the initialiser list because the spinner and waveform below already ask
// it for the accent colour. It is a child of the panel and is deleted with it.
HomeLivePanel::HomeLivePanel(AppSettings &settings, DictationCoordinator &coordinator, RewriteSession &rewriteSession,
                             LocalWritingSession &writingSession, SaveNote onSaveNote,
                             LocalExport::Dialogs exportDialogs, QWidget *parent)
    : QWidget(parent), m_model(new HomeLivePanelModel(settings, coordinator, this))
{
    setObjectName(QStringLiteral("homeLivePanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    // Hero block.
    auto *hero = new QWidget(this);
    hero->setObjectName(QStringLiteral("liveHero"));
    auto *heroLayout = new QVBoxLayout(hero);
    heroLayout->setContentsMargins(0, 24, 0, 24);
    heroLayout->setSpacing(20);
    m_statusTile = new StatusTile(hero);
    heroLayout->addWidget(m_statusTile, 0, Qt::AlignHCenter);

    // Texts take the whole width (lines centred), so each is as high as it
    // wraps to.
    auto *titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(7);
    m_title = centredLabel(hero);
    m_title->setObjectName(QStringLiteral("liveStatusTitle"));
    m_title->setFont(ThemeFonts::system(17, QFont::DemiBold));
    auto *notice = new LanguageNotice(hero);
    // The label is kept rather than the banner; refresh() gets back to the banner through the
    // label's parent, so the label must stay a direct child of it.
    m_notice = notice->textLabel();
    m_noticeBox = centredColumn(notice, 560, hero);
    m_message = centredLabel(hero);
    m_message->setObjectName(QStringLiteral("liveStatusMessage"));
    m_message->setForegroundRole(SemanticColors::secondaryRole);
    titleBlock->addWidget(m_title);
    titleBlock->addWidget(m_noticeBox);
    titleBlock->addWidget(centredColumn(m_message, 500, hero));
    heroLayout->addLayout(titleBlock);

    m_activity = new QStackedWidget(hero);
    m_activity->setObjectName(QStringLiteral("liveActivity"));
    m_waveform = new VoiceWaveformVisualizer(m_activity);
    m_waveform->setShowRecBadge(true);
    // The stack stretches its current page over its full area. The holder takes that stretch and
    // keeps the waveform centred at its own size; the capsule below is wrapped for the same
    // reason.
    auto *waveHolder = new QWidget(m_activity);
    auto *waveLayout = new QHBoxLayout(waveHolder);
    waveLayout->setContentsMargins(0, 0, 0, 0);
    waveLayout->addWidget(m_waveform, 0, Qt::AlignCenter);
    // Must be the first page added: refresh() selects it by index 0.
    m_activity->addWidget(waveHolder);

    auto *capsule = new Capsule(m_activity);
    capsule->setObjectName(QStringLiteral("liveTranscribingCapsule"));
    auto *capsuleLayout = new QHBoxLayout(capsule);
    capsuleLayout->setContentsMargins(16, 8, 16, 8);
    capsuleLayout->setSpacing(12);
    m_spinner = new TranscribingSpinner(m_model->accentColor(), 0.7, capsule);
    m_spinner->setObjectName(QStringLiteral("liveTranscribingSpinner"));
    capsuleLayout->addWidget(m_spinner);
    QuilvoListeningWaveform::Style style;
    // A fixed level, since refreshLevel() feeds the microphone level only to the listening
    // waveform. The accent is the one part of this style that refresh() changes later.
    style.level = 0.28;
    style.accent = m_model->accentColor();
    style.secondary = QColor::fromRgbF(221 / 255.0, 239 / 255.0, 75 / 255.0);
    style.barCount = 16;
    style.maxHeight = 28;
    style.barWidth = 2.4;
    style.spacing = 2.6;
    m_transcribingWaveform = new QuilvoListeningWaveform(style, capsule);
    m_transcribingWaveform->setObjectName(QStringLiteral("liveTranscribingWaveform"));
    m_transcribingWaveform->setFixedSize(68, 28);
    capsuleLayout->addWidget(m_transcribingWaveform);
    auto *onDevice = new QLabel(LocalizedStrings::linuxWording(QStringLiteral("On this Mac…")), capsule);
    onDevice->setFont(ThemeFonts::system(13, QFont::Medium));
    onDevice->setForegroundRole(SemanticColors::secondaryRole);
    capsuleLayout->addWidget(onDevice);
    auto *capsuleHolder = new QWidget(m_activity);
    auto *capsuleHolderLayout = new QHBoxLayout(capsuleHolder);
    capsuleHolderLayout->setContentsMargins(0, 0, 0, 0);
    capsuleHolderLayout->addWidget(capsule, 0, Qt::AlignCenter);
    m_transcribing = capsuleHolder;
    m_activity->addWidget(capsuleHolder);
    heroLayout->addWidget(m_activity);

    auto *chip = new Chip(hero);
    chip->setObjectName(QStringLiteral("liveShortcutHint"));
    auto *chipLayout = new QHBoxLayout(chip);
    chipLayout->setContentsMargins(18, 10, 18, 10);
    chipLayout->setSpacing(8);
    m_hintIcon = new QLabel(chip);
    m_hint = new QLabel(chip);
    m_hint->setObjectName(QStringLiteral("liveShortcutHintText"));
    m_hint->setTextFormat(Qt::PlainText);
    m_hint->setFont(ThemeFonts::system(13, QFont::DemiBold));
    chipLayout->addWidget(m_hintIcon);
    chipLayout->addWidget(m_hint);
    heroLayout->addWidget(chip, 0, Qt::AlignHCenter);

    m_record = new QPushButton(hero);
    m_record->setObjectName(QStringLiteral("liveRecordButton"));
    m_record->setMinimumHeight(36);
    // Keeps the Return key from pressing this button when the panel sits inside a dialog.
    m_record->setAutoDefault(false);
    connect(m_record, &QPushButton::clicked, m_model, &HomeLivePanelModel::pressRecordButton);
    heroLayout->addWidget(m_record, 0, Qt::AlignHCenter);
    layout->addWidget(hero);

    m_cancel = new QPushButton(HomeLivePanelModel::cancelText, this);
    m_cancel->setObjectName(QStringLiteral("liveCancelButton"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, m_model, &HomeLivePanelModel::cancelTranscription);
    layout->addWidget(m_cancel, 0, Qt::AlignLeft);

    m_pending = new PendingRecordingsList(coordinator, this);
    layout->addWidget(m_pending);

    m_recoveryError = new QLabel(this);
    m_recoveryError->setObjectName(QStringLiteral("liveRecoveryError"));
    m_recoveryError->setTextFormat(Qt::PlainText);
    m_recoveryError->setWordWrap(true);
    // The colour is changed in a copy of the palette and has no effect until the copy is set back
    // on the label.
    QPalette red = m_recoveryError->palette();
    red.setColor(QPalette::WindowText, HomeLivePanelModel::red());
    m_recoveryError->setPalette(red);
    layout->addWidget(m_recoveryError);

    // Both callbacks are moved into the card, so the parameters must not be used after this call.
    m_card = new LastTranscriptCard(settings, coordinator, rewriteSession, writingSession, std::move(onSaveNote),
                                    std::move(exportDialogs), this);
    layout->addWidget(m_card);
    // The stretch takes the spare height, which keeps the blocks above together at the top.
    layout->addStretch(1);

    // Connected and first run at the end, because refresh() touches nearly every widget made above
    // and would meet unset pointers if it ran earlier.
    connect(m_model, &HomeLivePanelModel::changed, this, &HomeLivePanel::refresh);
    connect(m_model, &HomeLivePanelModel::levelChanged, this, &HomeLivePanel::refreshLevel);
    refresh();
}

void HomeLivePanel::refresh()
{
    const HomeLivePanelModel::StatusDisplay display = m_model->statusDisplay();
    // The cast is unchecked and holds because the constructor stores a StatusTile in this member.
    // The tile's class is local to this source file.
    static_cast<StatusTile *>(m_statusTile)->present(display);
    m_title->setText(display.title);
    const QString notice = m_model->languageNotice();
    const QColor accent = m_model->accentColor();
    // The column's holder is hidden, not just the banner, so that an empty notice leaves no extra
    // gap between the title and the message.
    m_noticeBox->setVisible(!notice.isEmpty());
    static_cast<LanguageNotice *>(m_notice->parentWidget())->present(notice, accent);
    m_spinner->setColor(accent);
    // Starts from the style in use, so the bar sizes and the level from the constructor are kept,
    // and sets it again only when the accent really differs.
    QuilvoListeningWaveform::Style waveStyle = m_transcribingWaveform->waveformStyle();
    if (waveStyle.accent != accent) {
        waveStyle.accent = accent;
        m_transcribingWaveform->setStyle(waveStyle);
    }
    m_message->setText(display.message);

    // With no activity the whole stack is hidden and the layout closes the space. Otherwise the
    // page is chosen before the stack is shown, so the previous page does not appear first.
    switch (m_model->activity()) {
    case HomeLivePanelModel::Activity::none:
        m_activity->setVisible(false);
        break;
    case HomeLivePanelModel::Activity::listening:
        m_activity->setCurrentIndex(0);
        m_waveform->setTintColor(m_model->recordingColor());
        m_activity->setVisible(true);
        break;
    case HomeLivePanelModel::Activity::transcribing:
        m_activity->setCurrentWidget(m_transcribing);
        m_activity->setVisible(true);
        break;
    }
    // Fills in the level and duration at once when listening begins, instead of waiting for the
    // next levelChanged(). In the other states it returns without doing anything.
    refreshLevel();

    // Pixmaps do not follow the palette, so the icon is made again with the current text colour on
    // each refresh.
    m_hintIcon->setPixmap(LivePanelSymbols::icon(m_model->shortcutSymbol(), SemanticColors::primary(palette()), 16)
                              .pixmap(16, 16));
    m_hint->setText(m_model->shortcutHintText());

    const QColor tint = m_model->recordButtonTint();
    m_record->setText(m_model->recordButtonText());
    m_record->setIcon(LivePanelSymbols::icon(m_model->recordButtonSymbol(), Qt::white, 16));
    m_record->setEnabled(m_model->recordButtonEnabled());
    // Both colours go into one arg() call, which replaces %1 and %2 together. HexArgb writes the
    // alpha as well; the default name() drops it, and the faded disabled background would then
    // look like the enabled one.
    m_record->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border-radius: 8px;"
                                           " padding: 8px 18px; font-weight: 600; }"
                                           " QPushButton:disabled { background: %2; }")
                                .arg(tint.name(QColor::HexArgb),
                                     SemanticColors::withOpacity(tint, 0.45).name(QColor::HexArgb)));

    m_cancel->setVisible(m_model->showsCancelButton());
    // Whether the label shows depends on the optional being set, not on its text. Without an error
    // the text is emptied too, so an old message does not linger in the hidden label.
    const std::optional<QString> error = m_model->recoveryError();
    m_recoveryError->setVisible(error.has_value());
    m_recoveryError->setText(error.value_or(QString()));
}

void HomeLivePanel::refreshLevel()
{
    // The waveform's page is on screen only while listening, so level changes in other states are
    // ignored. This path leaves the style sheet and icons alone, which matters because levels can
    // change often during a take.
    if (m_model->activity() != HomeLivePanelModel::Activity::listening)
        return;
    m_waveform->setAudioLevel(m_model->coordinator().audioLevel());
    m_waveform->setDurationText(m_model->recordingDurationText());
}

void HomeLivePanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt can send a show event again without the panel having been hidden in between. The check
    // keeps panelShown() to one call per showing, since it may change the session's style and
    // start a cleanup.
    if (!m_card->formatChooser()->model()->isPanelShown())
        m_card->formatChooser()->model()->panelShown();
}

void HomeLivePanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Needs no such check, as it only clears a flag. A cleanup already running is not stopped by
    // it, and showing the panel again can pick up its result.
    m_card->formatChooser()->model()->panelHidden();
}
