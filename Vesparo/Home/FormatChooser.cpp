/*
 * Builds a card for choosing a writing style, with a row of style buttons, a status line and a box
 * for the finished text. The constructor creates the widgets once, and refresh() then copies the
 * model's state into them. Clicks go to the model, whose changed() signal leads back to refresh(),
 * so the widgets hold no state of their own that matters. The model is a child of the card and
 * goes with it, while the settings are held by reference and must outlive it.
 */
#include "FormatChooser.h"

#include "Home/HomeLivePanelModel.h"
#include "Home/LivePanelSymbols.h"

#include "Localization/LocalizedStrings.h"
#include "Overlays/TranscribingSpinner.h"
#include "Settings/AppSettings.h"
#include "Theme/HexColor.h"
#include "Theme/ThemeStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The result box: text background, rounded, with a faint inside border.
class ResultBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The half-pixel inset centres the one-pixel pen inside the widget: at a width of 100 the path
    // runs from 0.5 to 99.5, so the stroke fills whole pixels and is not cut off. Colours come
    // from the palette at paint time.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        painter.fillPath(shape, palette().color(QPalette::Base));
        painter.setPen(QPen(SemanticColors::withOpacity(SemanticColors::secondary(palette()), 0.12), 1));
        painter.drawPath(shape);
    }
};

// QLabel guesses the format by default and would render text that looks like markup; this shows it
// literally.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

FormatChooser::FormatChooser(AppSettings &settings, DictationCoordinator &coordinator, LocalWritingSession &session,
                             FormatChooserModel::SaveNote onSaveNote, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_model(new FormatChooserModel(settings, coordinator, session, std::move(onSaveNote), this))
{
    setObjectName(QStringLiteral("formatChooser"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(16);

    // Header with the privacy badge.
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto *title = plainLabel(QStringLiteral("Make it sendable"), this);
    title->setFont(ThemeFonts::system(15, QFont::DemiBold));
    auto *subtitle = plainLabel(QStringLiteral("Choose a format. Quilvo updates the result automatically."), this);
    subtitle->setFont(ThemeFonts::system(12));
    subtitle->setForegroundRole(SemanticColors::secondaryRole);
    subtitle->setWordWrap(true);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    // The titles take the spare width, so the subtitle can wrap while the badge keeps its own size
    // at the top.
    header->addLayout(titles, 1);
    auto *badge = new QLabel(this);
    badge->setObjectName(QStringLiteral("formatChooserPrivacyBadge"));
    badge->setTextFormat(Qt::PlainText);
    badge->setText(LocalizedStrings::linuxWording(QStringLiteral("Private on this Mac")));
    badge->setFont(ThemeFonts::caption(QFont::Medium));
    // The background is the text's own green, since #34C759 is 52, 199, 89, at an alpha of 26 out
    // of 255, about a tenth.
    badge->setStyleSheet(QStringLiteral("QLabel { color: #34C759; background: rgba(52,199,89,26); border-radius: 10px;"
                                        " padding: 4px 10px; }"));
    header->addWidget(badge, 0, Qt::AlignTop);
    layout->addLayout(header);

    // The five styles.
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    for (const LocalWritingStyle &style : FormatChooserModel::buttonStyles()) {
        auto *button = new QToolButton(this);
        button->setObjectName(QStringLiteral("formatStyleButton-") + style.rawValue());
        button->setText(style.displayName());
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setFont(ThemeFonts::system(12, QFont::Medium));
        // refresh() reads this raw value back to learn which style a button stands for.
        button->setProperty("writingStyle", style.rawValue());
        // The style is captured by copy, because the loop's reference does not last until a click.
        connect(button, &QToolButton::clicked, m_model, [this, style] {
            m_model->chooseStyle(style);
            // A click toggles a checkable button by itself, so clicking the selected style would
            // uncheck it. Refreshing here restores the right state even if the model reports no
            // change.
            refresh();
        });
        buttons->addWidget(button);
        m_styleButtons << button;
    }
    layout->addLayout(buttons);

    // Status line.
    auto *status = new QHBoxLayout;
    status->setSpacing(8);
    m_spinner = new TranscribingSpinner(SemanticColors::secondary(palette()), 0.6, this);
    // Shares its place with the spinner: refresh() shows one of the two at a time.
    m_statusIcon = new QLabel(this);
    m_statusText = plainLabel(QString(), this);
    m_statusText->setObjectName(QStringLiteral("formatChooserStatus"));
    m_statusText->setFont(ThemeFonts::caption());
    m_statusText->setForegroundRole(SemanticColors::secondaryRole);
    m_statusText->setWordWrap(true);
    m_formatAgain = new QPushButton(QStringLiteral("Format again"), this);
    m_formatAgain->setObjectName(QStringLiteral("formatAgainButton"));
    m_formatAgain->setFlat(true);
    m_formatAgain->setFont(ThemeFonts::caption());
    // In a dialog, an auto-default button can take over the Enter key on focus; turning this off
    // here and on the save button leaves Enter to Copy.
    m_formatAgain->setAutoDefault(false);
    connect(m_formatAgain, &QPushButton::clicked, m_model, &FormatChooserModel::formatAgain);
    status->addWidget(m_spinner);
    status->addWidget(m_statusIcon);
    status->addWidget(m_statusText, 1);
    status->addWidget(m_formatAgain);
    layout->addLayout(status);

    // Result box.
    m_resultBox = new ResultBox(this);
    // The heading, buttons and text are children of this box, so refresh() hides them all by
    // hiding it.
    m_resultBox->setObjectName(QStringLiteral("formatChooserResult"));
    auto *box = new QVBoxLayout(m_resultBox);
    box->setContentsMargins(14, 14, 14, 14);
    box->setSpacing(10);
    auto *resultHeader = new QHBoxLayout;
    auto *ready = plainLabel(QStringLiteral("Ready to use"), m_resultBox);
    ready->setFont(ThemeFonts::system(13, QFont::DemiBold));
    auto *copy = new QPushButton(QStringLiteral("Copy"), m_resultBox);
    copy->setObjectName(QStringLiteral("formatCopyButton"));
    copy->setIcon(LivePanelSymbols::icon(QStringLiteral("doc.on.doc"), SemanticColors::primary(palette())));
    copy->setDefault(true);
    auto *save = new QPushButton(QStringLiteral("Save as Note"), m_resultBox);
    save->setObjectName(QStringLiteral("formatSaveNoteButton"));
    save->setIcon(LivePanelSymbols::icon(QStringLiteral("note.text.badge.plus"), SemanticColors::primary(palette())));
    save->setAutoDefault(false);
    connect(copy, &QPushButton::clicked, m_model, &FormatChooserModel::copyResult);
    connect(save, &QPushButton::clicked, m_model, &FormatChooserModel::saveResultAsNote);
    resultHeader->addWidget(ready);
    resultHeader->addStretch(1);
    resultHeader->addWidget(copy);
    resultHeader->addWidget(save);
    box->addLayout(resultHeader);
    m_result = new QPlainTextEdit(m_resultBox);
    m_result->setObjectName(QStringLiteral("formatChooserResultText"));
    // Read-only still allows the text to be selected.
    m_result->setReadOnly(true);
    m_result->setFrameShape(QFrame::NoFrame);
    m_result->setMinimumHeight(72);
    box->addWidget(m_result);
    layout->addWidget(m_resultBox);

    connect(m_model, &FormatChooserModel::changed, this, &FormatChooser::refresh);
    // Fills in the first state, as connecting sends no signal. It has to come last, because
    // refresh() uses the widgets without checking that they exist.
    refresh();
}

// Copies the whole model state into the widgets on each call, so it may run at any time and as
// often as needed. The accent and palette colours of the buttons are read anew as well.
void FormatChooser::refresh()
{
    const QColor accent = colorFromHex(m_settings.effectiveAccentHex());
    const LocalWritingStyle selected = m_model->selectedStyle();
    for (QToolButton *button : m_styleButtons) {
        // The stored value must be one that fromRawValue() knows, because the icon line below
        // dereferences the result. The constructor ensures this by taking the values from
        // buttonStyles().
        const auto style = LocalWritingStyle::fromRawValue(button->property("writingStyle").toString());
        const bool isSelected = style && *style == selected;
        const QColor content = isSelected ? QColor(Qt::white) : SemanticColors::primary(palette());
        // Changing the state from code does not emit clicked(), so this cannot loop back into
        // chooseStyle().
        button->setChecked(isSelected);
        button->setIcon(LivePanelSymbols::icon(FormatChooserModel::symbol(*style), content));
        const QColor border = isSelected ? accent : SemanticColors::withOpacity(SemanticColors::secondary(palette()), 0.18);
        const QColor fill = isSelected ? accent : palette().color(QPalette::Base);
        // HexArgb keeps the alpha, which the faint border of unselected buttons needs; the plain
        // name would drop it. Both states have a one-pixel border, so selecting a style does not
        // shift the layout.
        button->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3;"
                                             " border-radius: 8px; padding: 9px 6px; }")
                                  .arg(content.name(QColor::HexArgb), fill.name(QColor::HexArgb),
                                       border.name(QColor::HexArgb)));
        // Selection otherwise shows mainly as colour, so it is also put into words for screen
        // readers.
        button->setAccessibleDescription(isSelected ? QStringLiteral("selected") : QString());
    }

    const FormatChooserModel::StatusKind kind = m_model->statusKind();
    m_spinner->setVisible(kind == FormatChooserModel::StatusKind::formatting);
    m_statusIcon->setVisible(kind != FormatChooserModel::StatusKind::formatting);
    // Only a detected style gets the green check mark. The other kinds get the dashed symbol,
    // including formatting, where the icon is hidden anyway.
    if (kind == FormatChooserModel::StatusKind::detected) {
        m_statusIcon->setPixmap(LivePanelSymbols::icon(QStringLiteral("checkmark.circle.fill"),
                                                       HomeLivePanelModel::green(), 12)
                                    .pixmap(12, 12));
    } else {
        m_statusIcon->setPixmap(LivePanelSymbols::icon(QStringLiteral("app.dashed"),
                                                       SemanticColors::secondary(palette()), 12)
                                    .pixmap(12, 12));
    }
    m_statusText->setText(m_model->statusText());
    m_formatAgain->setIcon(LivePanelSymbols::icon(QStringLiteral("arrow.clockwise"), accent, 12));
    m_formatAgain->setEnabled(m_model->canFormatAgain());

    m_resultBox->setVisible(m_model->showsResult());
    // Setting the text resets the cursor, selection and scroll position, so it is replaced only
    // when it differs and a mere status change leaves the reader's selection alone.
    if (m_result->toPlainText() != m_model->resultText())
        m_result->setPlainText(m_model->resultText());
}

void FormatChooser::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    // The fill is partly transparent, so what lies behind the card shows through. Child widgets,
    // the result box among them, are painted on top afterwards.
    painter.fillPath(shape, SemanticColors::withOpacity(SemanticColors::controlBackground(palette()), 0.72));
    painter.setPen(QPen(SemanticColors::withOpacity(SemanticColors::secondary(palette()), 0.14), 1));
    painter.drawPath(shape);
}
