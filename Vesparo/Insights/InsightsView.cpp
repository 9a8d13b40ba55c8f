/*
 * Builds the Insights page from widgets and rebuilds its body whenever the model reports new
 * figures. The page header is made once, while the sections live in m_body and are thrown away and
 * created again by rebuild(), so no section has to update itself. Showing the page asks the model
 * for fresh figures, which come back through its changed() signal. The section builders only read
 * the model and return a widget parented to m_body, which rebuild() places in order.
 */
#include "InsightsView.h"

#include "ActivityHeatmapView.h"
#include "InsightsWidgets.h"

#include "Localization/LocalizedStrings.h"
#include "Theme/QuilvoPageChrome.h"
#include "Theme/ThemeStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

const QColor kGreen(52, 199, 89);
const QColor kOrange(255, 149, 0);

// Makes each text label of the page. The parent owns the label, so callers may drop the pointer
// once it is in a layout.
QLabel *text(const QString &content, const QFont &font, QWidget *parent, bool secondary = false)
{
    auto *label = new QLabel(content, parent);
    // Without this QLabel guesses the format and could read markup in the content.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // A palette role instead of a fixed colour lets secondary text follow a palette change.
    if (secondary)
        label->setForegroundRole(SemanticColors::secondaryRole);
    return label;
}

// A rounded plate behind its content.
class Plate : public QWidget {
public:
    // For a capsule the radius argument is ignored, because the rounding then comes from the
    // height.
    Plate(const QColor &fill, qreal radius, bool capsule = false, QWidget *parent = nullptr)
        : QWidget(parent), m_fill(fill), m_radius(radius), m_capsule(capsule)
    {
    }
    // A fill in the primary colour, taken from the palette when painted.
    void setPrimaryOpacity(qreal opacity) { m_primaryOpacity = opacity; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half of the current height is worked out at each paint, so the ends stay round when font
        // or margins change the height.
        const qreal radius = m_capsule ? height() / 2.0 : m_radius;
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius, radius);
        // An opacity above 0 takes precedence over m_fill. The palette is read here, so such a
        // plate follows a change of theme without being rebuilt.
        painter.fillPath(path, m_primaryOpacity > 0
                                   ? SemanticColors::withOpacity(SemanticColors::primary(palette()), m_primaryOpacity)
                                   : m_fill);
    }

private:
    QColor m_fill;
    qreal m_radius;
    bool m_capsule;
    qreal m_primaryOpacity = 0;
};

QFont title2() { return ThemeFonts::system(17, QFont::DemiBold); }
QFont title3(QFont::Weight weight = QFont::DemiBold) { return ThemeFonts::system(15, weight); }
QFont headline() { return ThemeFonts::system(13, QFont::DemiBold); }
QFont subheadline(QFont::Weight weight = QFont::Normal) { return ThemeFonts::system(11, weight); }

} // namespace

InsightsView::InsightsView(TranscriptHistoryStore &historyStore, AppSettings &settings, QWidget *parent,
                           InsightsPageModel::Environment environment)
    : QWidget(parent)
    , m_model(historyStore, settings, std::move(environment))
{
    setObjectName(QStringLiteral("insightsPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *page = new QuilvoThemePage(this);
    outer->addWidget(page);
    page->contentLayout()->addWidget(new QuilvoPageHeader(
        QStringLiteral("Your voice, measured"),
        QStringLiteral("Totals come from local History only. Nothing is uploaded for insights."),
        LocalizedStrings::linuxWording(QStringLiteral("Private on this Mac")), QStringLiteral("lock.shield.fill"), kGreen, page));
    // The changing part has its own widget and layout, so rebuild() can empty it without touching
    // the header.
    m_body = new QWidget(page);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(QuilvoThemePage::itemSpacing);
    page->contentLayout()->addWidget(m_body);
    // Takes up the spare height below, so a short page stays at the top.
    page->contentLayout()->addStretch(1);

    connect(&m_model, &InsightsPageModel::changed, this, &InsightsView::rebuild);
    // The model computed its first figures in its own constructor, before the connection above
    // existed, so the first build has to be asked for.
    rebuild();
}

void InsightsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Only a show from within the program reloads the history.
    if (!event->spontaneous())
        m_model.pageShown();
}

void InsightsView::rebuild()
{
    setWindowTitle(m_model.navigationTitle());
    // takeAt() hands over the layout item but not its widget, which is still a child of m_body.
    // The item is deleted at once, and the widget through deleteLater() when control returns to
    // the event loop, so a rebuild started during one of its events does not destroy it midway.
    while (QLayoutItem *item = m_bodyLayout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // Without entries the sections would show nothing but zeros, so the hint card stands alone.
    if (m_model.isEmpty()) {
        m_bodyLayout->addWidget(emptyState());
        return;
    }
    // The order of these calls is the order on the page from top to bottom.
    m_bodyLayout->addWidget(heroMetrics());
    m_bodyLayout->addWidget(thisWeekStrip());
    m_bodyLayout->addWidget(activityPanel());
    m_bodyLayout->addWidget(weeklyRhythm());
    m_bodyLayout->addWidget(privacyNote());
}

QWidget *InsightsView::emptyState()
{
    auto *card = new QuilvoThemeCard(20, m_body);
    card->setObjectName(QStringLiteral("insightsEmptyState"));
    auto *column = new QVBoxLayout;
    column->setSpacing(18);
    column->setContentsMargins(0, 64, 0, 64);
    const QColor accent = m_model.accent();
    auto *circle = new InsightsSymbol(QStringLiteral("chart.xyaxis.line"), accent, 96, card);
    // The plate is the accent at low opacity behind a symbol in the full accent, and its 48 is
    // half of the symbol's 96. Change the two numbers together.
    circle->setPlate(SemanticColors::withOpacity(accent, 0.14), 48, true);
    circle->setSymbolSize(36);
    column->addWidget(circle, 0, Qt::AlignHCenter);
    column->addWidget(text(QStringLiteral("No insights yet"), title2(), card), 0, Qt::AlignHCenter);
    QLabel *detail = text(QStringLiteral("Dictate with History enabled. Sessions, streaks, and your activity calendar "
                                         "will appear here."),
                          ThemeFonts::callout(), card, true);
    // Wrapping and the maximum width work together: the sentence breaks into a narrow centred
    // block instead of one line across the card.
    detail->setWordWrap(true);
    detail->setAlignment(Qt::AlignHCenter);
    detail->setMaximumWidth(380);
    column->addWidget(detail, 0, Qt::AlignHCenter);
    card->contentLayout()->addLayout(column);
    return card;
}

QWidget *InsightsView::heroMetrics()
{
    auto *row = new QWidget(m_body);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    for (const InsightsPageModel::Metric &metric : m_model.heroMetrics()) {
        auto *card = new QuilvoThemeCard(22, row);
        // A common minimum keeps the cards alike in height although one may lack a unit.
        card->setMinimumHeight(168);
        QVBoxLayout *column = card->contentLayout();
        column->setSpacing(14);
        column->addWidget(new InsightsSymbol(metric.symbol, m_model.accent(), 18, card));
        auto *figure = new QHBoxLayout;
        figure->setSpacing(8);
        // Tighter spacing is set on this font alone, since the unit and label beside it use
        // ordinary text sizes.
        QFont big = ThemeFonts::system(48, QFont::Bold);
        big.setLetterSpacing(QFont::AbsoluteSpacing, -1);
        QLabel *value = text(metric.value, big, card);
        value->setObjectName(QStringLiteral("heroValue"));
        // Baseline alignment on both labels lets the small unit stand on the same line as the
        // large figure instead of at its middle.
        figure->addWidget(value, 0, Qt::AlignBaseline);
        // A duration such as "1h 5m" has no unit, and an empty label would still add the row's
        // spacing.
        if (!metric.unit.isEmpty())
            figure->addWidget(text(metric.unit, title3(QFont::Medium), card, true), 0, Qt::AlignBaseline);
        figure->addStretch(1);
        column->addLayout(figure);
        column->addWidget(text(metric.label, subheadline(), card, true));
        // The height left over from the card's minimum goes below the label, not between the
        // texts.
        column->addStretch(1);
        // Equal stretch gives the cards equal width, and the top alignment leaves each at its own
        // height.
        layout->addWidget(card, 1, Qt::AlignTop);
    }
    return row;
}

QWidget *InsightsView::thisWeekStrip()
{
    auto *card = new QuilvoThemeCard(20, m_body);
    card->setObjectName(QStringLiteral("thisWeekStrip"));
    QVBoxLayout *column = card->contentLayout();
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->addWidget(text(QStringLiteral("This week"), headline(), card));
    header->addStretch(1);
    // With no change value to show, the header holds only its title.
    if (const auto badge = m_model.changeBadge()) {
        // An unchanged week counts as rising, so 0% is green too.
        const QColor color = badge->rising ? kGreen : kOrange;
        auto *plate = new Plate(SemanticColors::withOpacity(color, 0.12), 0, true, card);
        plate->setObjectName(QStringLiteral("changeBadge"));
        auto *inside = new QHBoxLayout(plate);
        inside->setContentsMargins(8, 4, 8, 4);
        QLabel *label = text(badge->text, ThemeFonts::caption(QFont::DemiBold), plate);
        // The label's own palette is copied and one role replaced, so its other colours stay as
        // they were.
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, color);
        label->setPalette(pal);
        inside->addWidget(label);
        header->addWidget(plate);
    }
    column->addLayout(header);

    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    for (const InsightsPageModel::Tile &tile : m_model.weekTiles()) {
        // The empty fill is never painted, because the primary opacity set next replaces it.
        auto *plate = new Plate({}, 12, false, card);
        plate->setPrimaryOpacity(0.04);
        auto *inside = new QVBoxLayout(plate);
        inside->setContentsMargins(12, 12, 12, 12);
        inside->setSpacing(4);
        inside->addWidget(text(tile.value, ThemeFonts::system(22, QFont::Bold), plate));
        inside->addWidget(text(tile.label, ThemeFonts::caption(), plate, true));
        // Equal stretch keeps the tiles the same width however many digits their figures have.
        tiles->addWidget(plate, 1);
    }
    column->addLayout(tiles);

    // The whole row, symbol included, is left out when the model has no busiest day.
    if (const auto busiest = m_model.busiestDayLine()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        // This stretch and the one after the text share the spare width equally, which centres
        // symbol and line.
        row->addStretch(1);
        row->addWidget(new InsightsSymbol(QStringLiteral("flame.fill"), m_model.accent(), 14, card));
        QLabel *line = text(*busiest, ThemeFonts::callout(), card, true);
        line->setObjectName(QStringLiteral("busiestDay"));
        row->addWidget(line);
        row->addStretch(1);
        column->addLayout(row);
    }
    return card;
}

QWidget *InsightsView::activityPanel()
{
    auto *card = new QuilvoThemeCard(22, m_body);
    card->setObjectName(QStringLiteral("activityPanel"));
    QVBoxLayout *column = card->contentLayout();
    column->setSpacing(18);
    column->addWidget(text(QStringLiteral("Activity"), title3(), card));

    const QColor accent = m_model.accent();
    auto *pills = new QHBoxLayout;
    pills->setSpacing(0);
    // Dividers go before each pill but the first, so three pills get two and the row has none at
    // its edges.
    bool first = true;
    for (const InsightsPageModel::Pill &pill : m_model.streakPills()) {
        if (!first) {
            auto *divider = new QFrame(card);
            divider->setFrameShape(QFrame::VLine);
            // A fixed height keeps the line from growing with the row.
            divider->setFixedHeight(44);
            pills->addWidget(divider);
        }
        first = false;
        auto *cell = new QHBoxLayout;
        cell->setContentsMargins(8, 0, 8, 0);
        cell->setSpacing(12);
        auto *symbol = new InsightsSymbol(pill.symbol, accent, 32, card);
        symbol->setPlate(SemanticColors::withOpacity(accent, 0.14), 8);
        symbol->setSymbolSize(16);
        cell->addWidget(symbol);
        auto *figures = new QVBoxLayout;
        figures->setSpacing(2);
        figures->addWidget(text(pill.value, ThemeFonts::system(26, QFont::Bold), card));
        figures->addWidget(text(pill.label, ThemeFonts::caption(), card, true));
        cell->addLayout(figures);
        cell->addStretch(1);
        // Each pill takes an equal share of the width, while the dividers between them keep their
        // own.
        pills->addLayout(cell, 1);
    }
    column->addLayout(pills);

    auto *calendar = new QVBoxLayout;
    calendar->setSpacing(12);
    // The wording is fixed, while the number covers the heatmapWeeks columns of the grid below. A
    // different span needs a different text.
    QLabel *count = text(QString::number(m_model.activeDaysInLastYear()) + QStringLiteral(" active days in the last year"),
                         subheadline(QFont::DemiBold), card);
    count->setObjectName(QStringLiteral("activeDaysInLastYear"));
    calendar->addWidget(count);
    // The layout gets the model's stored time, calendar and locale, not new readings. A clock read
    // here could fall after midnight and move the grid by a day against the count above it.
    calendar->addWidget(new ActivityHeatmapView(
        ActivityHeatmapLayout(m_model.insights().wordsByDayStart, m_model.calendar(), InsightsPageModel::heatmapWeeks,
                              m_model.computedAt(), m_model.locale()),
        accent, card));
    column->addLayout(calendar);
    return card;
}

QWidget *InsightsView::weeklyRhythm()
{
    auto *card = new QuilvoThemeCard(22, m_body);
    card->setObjectName(QStringLiteral("weeklyRhythm"));
    QVBoxLayout *column = card->contentLayout();
    column->setSpacing(14);
    column->addWidget(text(QStringLiteral("Weekly rhythm"), title3(), card));
    // The number of weeks is written into the sentence, while the bars follow the list in the
    // model. The two have to be changed together.
    column->addWidget(text(QStringLiteral("Words saved each week for the last 12 weeks."), ThemeFonts::caption(), card, true));
    QList<WeeklyRhythmBars::Bar> bars;
    // The bars are copied in the model's order, oldest week first, into the widget's own type, so
    // the widget need not know the model.
    for (const InsightsPageModel::Bar &bar : m_model.weeklyBars())
        bars.append({bar.height, bar.tooltip});
    column->addWidget(new WeeklyRhythmBars(bars, m_model.accent(), card));
    return card;
}

QWidget *InsightsView::privacyNote()
{
    auto *plate = new Plate(SemanticColors::withOpacity(kGreen, 0.06), 12, false, m_body);
    plate->setObjectName(QStringLiteral("privacyNote"));
    auto *row = new QHBoxLayout(plate);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(10);
    // The note can wrap to several lines, and top alignment keeps the symbol beside the first of
    // them.
    row->addWidget(new InsightsSymbol(QStringLiteral("lock.shield.fill"), kGreen, 14, plate), 0, Qt::AlignTop);
    // The rate in this text is typed by hand and must match
    // InsightsPageModel::assumedWordsPerMinute, which the estimate is computed with.
    QLabel *note = text(LocalizedStrings::linuxWording(
                            QStringLiteral("Estimated speaking time assumes about 130 words per minute. History "
                                           "retention still controls how long entries stay on this Mac.")),
                        ThemeFonts::caption(), plate, true);
    note->setWordWrap(true);
    // The note takes all the width the symbol leaves, so it wraps at the edge of the plate.
    row->addWidget(note, 1);
    return plate;
}
