#include "RecordingHUDView.h"

#include "Overlays/QuilvoListeningWaveform.h"
#include "Overlays/RecordingHUDExpansion.h"
#include "Overlays/RecordingHUDTexts.h"
#include "Overlays/TranscribingSpinner.h"
#include "Settings/AppSettings.h"
#include "Theme/ElidedLabel.h"
#include "Theme/SystemSymbols.h"
#include "Theme/ThemeStyle.h"

#include <QBoxLayout>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QPixmap>
#include <QPushButton>

#include <cmath>

namespace {

// One line of text that shrinks to a fraction of its size before it is
// cut with an ellipsis.
class ShrinkingLine : public QWidget {
public:
    ShrinkingLine(const QFont &font, const QColor &color, double minimumScale, QWidget *parent)
        : QWidget(parent), m_font(font), m_color(color), m_minimumScale(minimumScale)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(QFontMetrics(m_font).height());
    }

    void setText(const QString &text)
    {
        if (text == m_text)
            return;
        m_text = text;
        setAccessibleName(text);
        update();
    }
    const QString &text() const { return m_text; }
    QSize sizeHint() const override
    {
        return QSize(QFontMetrics(m_font).horizontalAdvance(m_text), QFontMetrics(m_font).height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont font = m_font;
        const double natural = QFontMetricsF(m_font).horizontalAdvance(m_text);
        if (natural > width() && natural > 0) {
            const double scale = std::max(m_minimumScale, width() / natural);
            font.setPixelSize(std::max(1, int(std::floor(m_font.pixelSize() * scale))));
        }
        painter.setFont(font);
        painter.setPen(m_color);
        const QString shown = QFontMetrics(font).elidedText(m_text, Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }

private:
    QFont m_font;
    QColor m_color;
    double m_minimumScale;
    QString m_text;
};

// The tinted circle with a check mark or a warning sign.
class ResultGlyph : public QWidget {
public:
    ResultGlyph(const QString &symbol, const QColor &color, QWidget *parent)
        : QWidget(parent), m_symbol(symbol), m_color(color)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(34, 34);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor wash = m_color;
        wash.setAlphaF(0.18f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawEllipse(rect());
        SystemSymbols::paint(painter, QRectF(9, 9, 16, 16), m_symbol, m_color);
    }

private:
    QString m_symbol;
    QColor m_color;
};

QFont pixelFont(int size, QFont::Weight weight)
{
    return ThemeFonts::system(size, weight);
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

QuilvoListeningWaveform *makeWaveform(const QuilvoListeningWaveform::Style &style, QSize frame, QWidget *parent)
{
    auto *waveform = new QuilvoListeningWaveform(style, parent);
    waveform->setFixedSize(frame);
    return waveform;
}

// The spinner and a quiet waveform, for a take being transcribed.
QWidget *transcribingGlyph(const QColor &accent, bool compact, QWidget *parent)
{
    auto *glyph = new QWidget(parent);
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *row = new QHBoxLayout(glyph);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(compact ? 8 : 10);
    row->addWidget(new TranscribingSpinner(accent, compact ? 0.85 : 1.0, glyph), 0, Qt::AlignVCenter);
    // The waveform at 0.9 opacity: its colours carry it, no effect layer.
    QuilvoListeningWaveform::Style style{0.28, withAlpha(accent, 0.9), withAlpha(RecordingHUDView::lime(), 0.9),
                                         compact ? 10 : 12, compact ? 18.0 : 24.0, compact ? 2.0 : 2.2,
                                         compact ? 2.2 : 2.4};
    row->addWidget(makeWaveform(style, compact ? QSize(40, 18) : QSize(52, 24), glyph), 0, Qt::AlignVCenter);
    return glyph;
}

QString borderedButtonSheet(int fontPixels, int verticalPadding, bool leading)
{
    return QStringLiteral("QPushButton { color: white; background: rgba(255,255,255,0.12);"
                          " border: 1px solid rgba(255,255,255,0.22); border-radius: 6px;"
                          " padding: %1px 8px; font-size: %2px; text-align: %3; }"
                          "QPushButton:hover { background: rgba(255,255,255,0.2); }"
                          "QPushButton:pressed { background: rgba(255,255,255,0.28); }")
        .arg(verticalPadding)
        .arg(fontPixels)
        .arg(leading ? QStringLiteral("left") : QStringLiteral("center"));
}

} // namespace

// The pill itself: the rounded shell behind the content. The shell is
// drawn once per size into a pixmap, so the waveform's 30 repaints a second
// only copy the part behind it.
class RecordingHUDPill : public QWidget {
public:
    RecordingHUDPill(double radius, QWidget *parent) : QWidget(parent), m_layoutRadius(radius), m_radius(radius)
    {
        setAttribute(Qt::WA_TranslucentBackground);
    }
    // The corner radius of the layout the pill was built for.
    double layoutRadius() const { return m_layoutRadius; }
    // The radius drawn now.
    void setRadius(double radius)
    {
        if (radius == m_radius)
            return;
        m_radius = radius;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        const qreal ratio = devicePixelRatioF();
        const QSize pixels = (QSizeF(size()) * ratio).toSize();
        if (m_shell.size() != pixels || m_shellRadius != m_radius || m_shell.devicePixelRatio() != ratio) {
            m_shell = QPixmap(pixels);
            m_shell.setDevicePixelRatio(ratio);
            m_shell.fill(Qt::transparent);
            QPainter shell(&m_shell);
            shell.setRenderHint(QPainter::Antialiasing);
            const QRectF outline = QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4);
            shell.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.1f), 0.8));
            shell.setBrush(RecordingHUDView::shellFill());
            shell.drawRoundedRect(outline, m_radius, m_radius);
            m_shellRadius = m_radius;
        }
        QPainter painter(this);
        const QRect dirty = event->rect();
        painter.drawPixmap(dirty, m_shell, QRectF(QPointF(dirty.topLeft()) * ratio, QSizeF(dirty.size()) * ratio));
    }

private:
    const double m_layoutRadius;
    double m_radius;
    QPixmap m_shell;
    double m_shellRadius = -1;
};

QColor RecordingHUDView::shellFill()
{
    return QColor::fromRgbF(0.12f, 0.12f, 0.13f, 0.96f);
}

QColor RecordingHUDView::lime()
{
    return QColor(221, 239, 75);
}

QColor RecordingHUDView::successGreen()
{
    return QColor::fromRgbF(0.35f, 0.85f, 0.55f);
}

QColor RecordingHUDView::warningOrange()
{
    // The standard orange as drawn on dark surfaces.
    return QColor(0xFF, 0x9F, 0x0A);
}

QColor RecordingHUDView::amber()
{
    return QColor::fromRgbF(1.0f, 0.78f, 0.35f);
}

RecordingHUDView::RecordingHUDView(AppSettings &settings, RecordingHUDExpansion &expansion, OverlayClock &clock,
                                   QWidget *parent)
    : QWidget(parent), m_settings(settings), m_expansion(expansion), m_clock(clock)
{
    setObjectName(QStringLiteral("recordingHUDView"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover, false);
    ensureThemeResources();
    connect(&m_expansion, &RecordingHUDExpansion::isExpandedChanged, this, [this] {
        if (m_content && isShownExpanded() != m_builtExpanded)
            rebuild();
    });
    // Colours, languages and the shortcut are read from the settings.
    connect(&m_settings, &AppSettings::settingsChanged, this, [this] {
        if (m_content)
            rebuild();
    });
}

RecordingHUDView::~RecordingHUDView() = default;

bool RecordingHUDView::isShownExpanded() const
{
    return m_expansion.isExpanded() || (m_content && m_content->state.needsExpansion());
}

void RecordingHUDView::present(const RecordingHUDContent &content)
{
    const bool sameLayout = m_content && m_pill && m_content->state.sameLayoutAs(content.state)
        && m_content->sessionMode == content.sessionMode && m_content->targetApp == content.targetApp
        && m_builtExpanded == (m_expansion.isExpanded() || content.state.needsExpansion());
    m_content = content;
    if (sameLayout)
        refreshLive();
    else
        rebuild();
}

void RecordingHUDView::refreshLive()
{
    const RecordingHUDState &state = m_content->state;
    const RecordingHUDTextContext context =
        RecordingHUDTextContext::from(m_settings, m_content->sessionMode, m_content->targetApp);
    if (m_liveWaveform && state.kind() == RecordingHUDState::Kind::listening)
        m_liveWaveform->setLevel(state.level());
    if (m_leadLine)
        static_cast<ShrinkingLine *>(m_leadLine.data())->setText(RecordingHUDText::hudLead(state, context));
    if (m_pill)
        m_pill->setAccessibleName(RecordingHUDText::accessibilitySummary(state, context));
}

void RecordingHUDView::rebuild()
{
    const bool hadPill = m_pill != nullptr;
    const bool wasExpanded = m_builtExpanded;
    const QSize fromSize = hadPill ? m_pill->size() : QSize();
    const double fromRadius = pillRadius();
    // A button of the old pill may be the one whose click led here: it goes
    // later, once its signal has returned.
    if (m_pill) {
        QWidget *old = m_pill;
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    m_pillContent = nullptr;
    m_liveWaveform = nullptr;
    m_leadLine = nullptr;
    if (!m_content) {
        settleLayout();
        return;
    }
    ++m_buildCount;
    const RecordingHUDState &state = m_content->state;
    const RecordingHUDTextContext context =
        RecordingHUDTextContext::from(m_settings, m_content->sessionMode, m_content->targetApp);
    const QColor recording = m_settings.effectiveRecordingColor();
    const QColor accent = m_settings.effectiveAccentColor();
    const bool expanded = isShownExpanded();
    const bool phrases = state.hasPhrases();
    m_builtExpanded = expanded;

    auto *pill = new RecordingHUDPill(expanded ? (phrases ? 20 : 28) : 22, this);
    pill->setObjectName(QStringLiteral("recordingHUDPill"));
    pill->setPalette(themePalette(ColorScheme::dark, accent));
    pill->setAccessibleName(RecordingHUDText::accessibilitySummary(state, context));
    m_pill = pill;
    // The content has its own widget so that its layout keeps the final
    // size while the outline around it springs.
    auto *body = new QWidget(pill);
    body->setObjectName(QStringLiteral("recordingHUDPillContent"));
    body->setAttribute(Qt::WA_TranslucentBackground);
    m_pillContent = body;

    if (!expanded) {
        auto *row = new QHBoxLayout(body);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(0);
        if (state.kind() == RecordingHUDState::Kind::listening) {
            m_liveWaveform =
                makeWaveform({state.level(), recording, lime(), 12, 22, 2.2, 2.3}, QSize(52, 22), body);
            row->addWidget(m_liveWaveform, 0, Qt::AlignCenter);
        } else {
            row->addWidget(transcribingGlyph(accent, true, body), 0, Qt::AlignCenter);
        }
    } else {
        auto *column = new QVBoxLayout(body);
        const int vertical = phrases ? 14 : 12;
        column->setContentsMargins(16, vertical, 16, vertical);
        column->setSpacing(8);
        auto *header = new QHBoxLayout;
        header->setSpacing(12);
        column->addLayout(header);

        switch (state.kind()) {
        case RecordingHUDState::Kind::listening:
            m_liveWaveform =
                makeWaveform({state.level(), recording, lime(), 16, 28, 2.4, 2.6}, QSize(68, 28), body);
            header->addWidget(m_liveWaveform, 0, Qt::AlignVCenter);
            break;
        case RecordingHUDState::Kind::transcribing:
            header->addWidget(transcribingGlyph(accent, false, body), 0, Qt::AlignVCenter);
            break;
        case RecordingHUDState::Kind::complete:
            header->addWidget(new ResultGlyph(QStringLiteral("checkmark.circle.fill"), successGreen(), body), 0,
                              Qt::AlignVCenter);
            break;
        case RecordingHUDState::Kind::failed:
            header->addWidget(new ResultGlyph(QStringLiteral("exclamationmark.triangle.fill"), warningOrange(), body),
                              0, Qt::AlignVCenter);
            break;
        }

        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new ShrinkingLine(pixelFont(13, QFont::DemiBold), Qt::white, 1.0, body);
        title->setObjectName(QStringLiteral("hudTitle"));
        title->setText(RecordingHUDText::title(state));
        texts->addWidget(title);
        auto *lead = new ShrinkingLine(pixelFont(11, QFont::Normal), QColor::fromRgbF(1, 1, 1, 0.58f), 0.82, body);
        lead->setObjectName(QStringLiteral("hudLead"));
        lead->setText(RecordingHUDText::hudLead(state, context));
        texts->addWidget(lead);
        m_leadLine = lead;
        if (const std::optional<QString> delivery = RecordingHUDText::deliveryLine(state)) {
            // At most two lines, ending in "…" rather than half a line.
            auto *line = new ElidedLabel(2, body);
            line->setObjectName(QStringLiteral("hudDelivery"));
            line->setFont(pixelFont(12, QFont::DemiBold));
            QPalette palette = line->palette();
            palette.setColor(QPalette::WindowText, amber());
            line->setPalette(palette);
            line->setFullText(*delivery);
            line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
            texts->addWidget(line);
        }
        header->addLayout(texts, 1);

        if (state.kind() == RecordingHUDState::Kind::listening && state.mode() == DictationTakeMode::translate) {
            auto *translator = new QPushButton(m_settings.translatorOutputLanguage().displayName(), body);
            translator->setObjectName(QStringLiteral("hudTranslatorButton"));
            translator->setFocusPolicy(Qt::NoFocus);
            translator->setStyleSheet(borderedButtonSheet(11, 3, false));
            connect(translator, &QPushButton::clicked, this, [this] {
                if (m_content && m_content->onCycleTranslator)
                    m_content->onCycleTranslator();
            });
            header->addWidget(translator, 0, Qt::AlignVCenter);
        }

        if (phrases) {
            auto *grid = new QGridLayout;
            grid->setHorizontalSpacing(6);
            grid->setVerticalSpacing(6);
            const int contentWidth = expandedWidthWithPhrases - 32;
            const int columns = std::max(1, (contentWidth + 6) / (140 + 6));
            int index = 0;
            for (const QString &phrase : state.phrases()) {
                auto *button = new QPushButton(phrase, body);
                button->setObjectName(QStringLiteral("hudPhrase%1").arg(index));
                button->setFocusPolicy(Qt::NoFocus);
                button->setStyleSheet(borderedButtonSheet(10, 2, true));
                button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
                connect(button, &QPushButton::clicked, this, [this, phrase] {
                    if (m_content && m_content->onPhrase)
                        m_content->onPhrase(phrase);
                });
                grid->addWidget(button, index / columns, index % columns);
                ++index;
            }
            for (int c = 0; c < columns; ++c)
                grid->setColumnStretch(c, 1);
            column->addLayout(grid);
        }
        body->setFixedWidth(phrases ? expandedWidthWithPhrases : expandedWidth);
    }
    startLayoutSpring(fromSize, fromRadius, hadPill && wasExpanded != expanded);
    placePill();
    pill->show();
}

QSize RecordingHUDView::pillTargetSize() const
{
    return fittingSize() - QSize(2 * margin, 2 * margin);
}

void RecordingHUDView::startLayoutSpring(QSize from, double fromRadius, bool expandedChanged)
{
    const QSize to = pillTargetSize();
    const double radius = m_pill ? m_pill->layoutRadius() : 22;
    // A hidden pill has nothing to animate; one already springing retargets
    // from where it is, keeping its speed.
    if (!isVisible() || (!expandedChanged && !isLayoutAnimating()) || from.isEmpty()) {
        settleLayout();
        return;
    }
    if (!isLayoutAnimating()) {
        m_pillWidth.jumpTo(from.width());
        m_pillHeight.jumpTo(from.height());
        m_pillCorner.jumpTo(fromRadius);
        m_lastLayoutStep = m_clock.now();
        m_layoutFrame = m_clock.after(layoutFrameInterval, [this] { stepLayout(); });
    }
    m_pillWidth.animateTo(to.width(), layoutSpringResponse, layoutSpringDamping);
    m_pillHeight.animateTo(to.height(), layoutSpringResponse, layoutSpringDamping);
    m_pillCorner.animateTo(radius, layoutSpringResponse, layoutSpringDamping);
}

void RecordingHUDView::stepLayout()
{
    const double now = m_clock.now();
    const double elapsed = std::max(0.0, now - m_lastLayoutStep);
    m_lastLayoutStep = now;
    bool moving = m_pillWidth.advance(elapsed);
    moving = m_pillHeight.advance(elapsed) || moving;
    moving = m_pillCorner.advance(elapsed) || moving;
    if (moving)
        m_layoutFrame = m_clock.after(layoutFrameInterval, [this] { stepLayout(); });
    else
        m_layoutFrame.reset();
    placePill();
}

void RecordingHUDView::settleLayout()
{
    m_layoutFrame.reset();
    const QSize to = m_pill ? pillTargetSize() : QSize();
    m_pillWidth.jumpTo(to.width());
    m_pillHeight.jumpTo(to.height());
    m_pillCorner.jumpTo(m_pill ? m_pill->layoutRadius() : 22);
}

QRect RecordingHUDView::pillRect() const
{
    QSize size = pillTargetSize();
    if (isLayoutAnimating()) {
        // The window eases to its new size on its own: the outline never
        // outgrows it, so nothing is cut off whichever is faster.
        size = QSize(int(std::lround(m_pillWidth.value())), int(std::lround(m_pillHeight.value())))
                   .boundedTo(QSize(width() - 2 * margin, height() - 2 * margin))
                   .expandedTo(QSize(0, 0));
    }
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

double RecordingHUDView::pillRadius() const
{
    if (isLayoutAnimating())
        return std::max(0.0, m_pillCorner.value());
    return m_pill ? m_pill->layoutRadius() : 22;
}

QSize RecordingHUDView::fittingSize() const
{
    if (!m_pillContent || !m_pillContent->layout())
        return QSize(2 * margin, 2 * margin);
    QLayout *layout = m_pillContent->layout();
    layout->activate();
    QSize pill;
    if (m_builtExpanded) {
        const int width = m_pillContent->minimumWidth();
        const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                       : layout->totalSizeHint().height();
        pill = QSize(width, height);
    } else {
        pill = layout->totalSizeHint();
        pill.setWidth(std::max(pill.width(), compactMinimumWidth));
    }
    return pill + QSize(2 * margin, 2 * margin);
}

void RecordingHUDView::placePill()
{
    if (!m_pill)
        return;
    const QRect pill = pillRect();
    m_pill->setGeometry(pill);
    m_pill->setRadius(pillRadius());
    if (m_pillContent) {
        const QSize content = pillTargetSize();
        m_pillContent->setGeometry(QRect(QPoint((pill.width() - content.width()) / 2,
                                                (pill.height() - content.height()) / 2),
                                         content));
    }
    emit pillGeometryChanged();
}

void RecordingHUDView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    settleLayout();
    placePill();
}

void RecordingHUDView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placePill();
}

void RecordingHUDView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    pendingHover(true);
}

void RecordingHUDView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    pendingHover(false);
}

void RecordingHUDView::pendingHover(bool inside)
{
    if (!m_content)
        return;
    const RecordingHUDState &state = m_content->state;
    const bool hoverable = state.kind() == RecordingHUDState::Kind::transcribing
        || (state.kind() == RecordingHUDState::Kind::listening && !state.hasPhrases());
    if (!hoverable)
        return;
    m_collapseTask.reset();
    if (inside) {
        m_expansion.setExpanded(true);
        return;
    }
    m_collapseTask = m_clock.after(collapseDelay, [this] { m_expansion.setExpanded(false); });
}
