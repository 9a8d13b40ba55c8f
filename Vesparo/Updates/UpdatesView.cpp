/*
 * Builds the Updates page once and afterwards only refills it. The constructor creates the cards,
 * most of them without text, and registers widgets in lists by what has to be renewed: interface
 * text, title icons or accent colour. refresh() then reads the model and sets texts, colours,
 * visibility and enabled states; it runs once at the end of construction and again on each
 * `changed`. Clicks go the other way, through the model to the controller.
 */
#include "UpdatesView.h"

#include "Theme/SystemSymbols.h"
#include "Theme/ThemeStyle.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr qreal cardPadding = 20;
// Space between the rows inside a card; cardPadding is the value handed to the card around them.
constexpr int cardSpacing = 14;

QFont headlineFont()
{
    return ThemeFonts::system(13, QFont::DemiBold);
}

QFont subheadlineFont(QFont::Weight weight = QFont::Normal)
{
    return ThemeFonts::system(11, weight);
}

QColor toneColor(UpdatesPaneModel::BadgeTone tone, const QColor &accent, const QPalette &palette)
{
    switch (tone) {
    case UpdatesPaneModel::BadgeTone::green:
        return QColor(52, 199, 89);
    case UpdatesPaneModel::BadgeTone::orange:
        return QColor(255, 149, 0);
    case UpdatesPaneModel::BadgeTone::accent:
        return accent;
    case UpdatesPaneModel::BadgeTone::secondary:
        break;
    }
    // The secondary tone leaves the switch by `break` and ends here, as would a value outside the
    // enum.
    return SemanticColors::secondary(palette);
}

// A symbol as a small pixmap in `color`; null when no drawing of it exists.
QPixmap symbolPixmap(const QString &symbol, const QColor &color, int size, qreal ratio)
{
    // Works in device pixels: size 15 at ratio 2 gives a 30 by 30 image. The coverage serves to
    // tell whether a drawing exists and how large it came out; paint() does the colouring.
    const QImage coverage = SystemSymbols::coverage(symbol, QSize(int(size * ratio), int(size * ratio)));
    if (coverage.isNull())
        return {};
    QImage tinted(coverage.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before a symbol is painted over it.
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    SystemSymbols::paint(painter, QRectF(QPointF(0, 0), QSizeF(coverage.size())), symbol, color);
    // Finishes the drawing before the image is converted to a pixmap.
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(tinted);
    // Makes the pixmap count as its logical size again, so the 30 pixel image from the example
    // takes up 15 units and stays sharp.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// Returns the widget for a card and hands its layout back through `layout`, which must not be
// null. The layout has no margins of its own because the padding is given to quilvoThemeCard.
QWidget *cardContent(QWidget *parent, QVBoxLayout **layout)
{
    auto *content = new QWidget(parent);
    *layout = new QVBoxLayout(content);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(cardSpacing);
    return content;
}

} // namespace

// Capsule

UpdateStatusCapsule::UpdateStatusCapsule(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("statusBadge"));
    setTextFormat(Qt::PlainText);
    setFont(ThemeFonts::caption(QFont::Medium));
    // Leaves room around the text for the rounded ends that paintEvent() draws.
    setContentsMargins(8, 4, 8, 4);
    // Holds the capsule to its size hint, so it follows the label's length instead of stretching
    // with the row.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// One colour serves both parts: the palette entry colours the text that QLabel draws, and m_color
// is kept for the faint fill.
void UpdateStatusCapsule::setTone(const QColor &color)
{
    m_color = color;
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
    // QLabel knows nothing of m_color, so the repaint of the fill is requested here explicitly.
    update();
}

void UpdateStatusCapsule::paintEvent(QPaintEvent *event)
{
    {
        // The inner scope destroys this painter before QLabel::paintEvent opens its own, since a
        // widget can have only one active painter at a time. The fill comes first so that the text
        // lies on top.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(SemanticColors::withOpacity(m_color, 0.12));
        const QRectF area(rect());
        // A radius of half the height turns the ends into half circles: a height of 20 gives a
        // radius of 10.
        painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
    }
    QLabel::paintEvent(event);
}

// Page

UpdatesView::UpdatesView(AppSettings &settings, AppUpdateController &updates, UpdatesPaneModel::LinkOpener openLink,
                         QWidget *parent)
    : QuilvoThemePage(parent), m_model(settings, updates, std::move(openLink))
{
    setObjectName(QStringLiteral("updatesPage"));
    // Fetched before the blocks below, in which a local variable named `column` hides this method.
    QWidget *page = column();
    QVBoxLayout *content = contentLayout();

    // 1. Header.
    m_header = new QuilvoPageHeader(UpdatesPaneModel::pageTitle, QString(), std::nullopt, std::nullopt,
                                    QuilvoPageHeader::defaultBadgeColor(), page);
    // The subtitle starts empty; refresh() fills it, because its key depends on whether there is a
    // feed.
    m_header->subtitleLabel()->setObjectName(QStringLiteral("updatesSubtitle"));
    content->addWidget(m_header);

    // 2. Version card.
    {
        QVBoxLayout *column = nullptr;
        QWidget *inner = cardContent(page, &column);
        column->addWidget(titleRow(QStringLiteral("app.badge"), QStringLiteral("installedVersion"), inner));
        m_versionLine = new QLabel(inner);
        m_versionLine->setObjectName(QStringLiteral("installedVersionLine"));
        m_versionLine->setTextFormat(Qt::PlainText);
        m_versionLine->setFont(ThemeFonts::system(15, QFont::DemiBold));
        // Labels in this list get the current accent as their text colour on each refresh.
        m_accentLabels << m_versionLine;
        column->addWidget(m_versionLine);
        m_buildLine = new QLabel(inner);
        m_buildLine->setObjectName(QStringLiteral("buildNumber"));
        m_buildLine->setTextFormat(Qt::PlainText);
        m_buildLine->setFont(ThemeFonts::caption());
        m_buildLine->setForegroundRole(SemanticColors::secondaryRole);
        column->addWidget(m_buildLine);
        // Its text comes from the keyed list, so refresh() has no separate line for the publisher.
        m_publisherLine = keyedLabel(QStringLiteral("developerTitle"), ThemeFonts::caption(), true, inner);
        column->addWidget(m_publisherLine);
        content->addWidget(quilvoThemeCard(inner, cardPadding));
    }

    // 3. Status card.
    {
        QVBoxLayout *column = nullptr;
        QWidget *inner = cardContent(page, &column);
        auto *top = new QHBoxLayout;
        top->setContentsMargins(0, 0, 0, 0);
        top->addWidget(titleRow(QStringLiteral("arrow.down.circle"), QStringLiteral("updateStatus"), inner), 0,
                       Qt::AlignVCenter);
        // The stretch pushes the badge to the right edge, away from the title.
        top->addStretch(1);
        m_badge = new UpdateStatusCapsule(inner);
        top->addWidget(m_badge, 0, Qt::AlignVCenter);
        column->addLayout(top);

        auto *divider = new QFrame(inner);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        divider->setForegroundRole(SemanticColors::secondaryRole);
        column->addWidget(divider);

        m_sentence = new QLabel(inner);
        m_sentence->setObjectName(QStringLiteral("statusSentence"));
        // The sentence can be a message from the controller; as plain text, any markup characters
        // in it appear literally.
        m_sentence->setTextFormat(Qt::PlainText);
        m_sentence->setWordWrap(true);
        m_sentence->setFont(subheadlineFont());
        m_sentence->setForegroundRole(SemanticColors::secondaryRole);
        column->addWidget(m_sentence);

        // The note is a fixed English text, so it is set once here and refresh() changes only its
        // visibility.
        m_localCopyNote = new QLabel(UpdatesPaneModel::localCopyNote, inner);
        m_localCopyNote->setObjectName(QStringLiteral("localCopyNote"));
        m_localCopyNote->setTextFormat(Qt::PlainText);
        m_localCopyNote->setWordWrap(true);
        m_localCopyNote->setFont(ThemeFonts::caption());
        m_localCopyNote->setForegroundRole(SemanticColors::secondaryRole);
        column->addWidget(m_localCopyNote);

        m_availableVersion = new QLabel(inner);
        m_availableVersion->setObjectName(QStringLiteral("updateAvailableVersion"));
        m_availableVersion->setTextFormat(Qt::PlainText);
        m_availableVersion->setFont(subheadlineFont(QFont::Medium));
        column->addWidget(m_availableVersion);

        m_progressBar = new QProgressBar(inner);
        m_progressBar->setObjectName(QStringLiteral("downloadProgress"));
        // QProgressBar counts in integers, so the fraction is shown in thousandths; refresh() must
        // scale by the same 1000.
        m_progressBar->setRange(0, 1000);
        m_progressBar->setTextVisible(false);
        m_progressBar->setMaximumHeight(6);
        column->addWidget(m_progressBar);
        m_busyIndicator = new QProgressBar(inner);
        m_busyIndicator->setObjectName(QStringLiteral("busyIndicator"));
        // Minimum and maximum both 0 make Qt show a moving busy bar instead of a share done.
        m_busyIndicator->setRange(0, 0);
        m_busyIndicator->setTextVisible(false);
        m_busyIndicator->setFixedSize(60, 6);
        column->addWidget(m_busyIndicator, 0, Qt::AlignLeft);

        m_lastCheck = new QLabel(inner);
        m_lastCheck->setObjectName(QStringLiteral("lastUpdateCheck"));
        m_lastCheck->setTextFormat(Qt::PlainText);
        m_lastCheck->setFont(ThemeFonts::caption());
        m_lastCheck->setForegroundRole(SemanticColors::secondaryRole);
        column->addWidget(m_lastCheck);

        // switchRow() stores the new check box in the pointer passed to it, so both rows must be
        // built before the connections below use the boxes.
        m_checksRow = switchRow(QStringLiteral("automaticUpdateChecks"), QStringLiteral("automaticUpdateChecksDesc"),
                                QStringLiteral("automaticUpdateChecksSwitch"), &m_automaticChecks, inner);
        column->addWidget(m_checksRow);
        m_downloadsRow = switchRow(QStringLiteral("automaticUpdateDownloads"),
                                   QStringLiteral("automaticUpdateDownloadsDesc"),
                                   QStringLiteral("automaticUpdateDownloadsSwitch"), &m_automaticDownloads, inner);
        column->addWidget(m_downloadsRow);
        // `clicked` is emitted for the user's action but not by setChecked(), so refresh() can set
        // the boxes without writing the values back to the controller. `toggled` would fire in
        // both cases.
        connect(m_automaticChecks, &QCheckBox::clicked, this, [this](bool on) { m_model.setAutomaticChecks(on); });
        connect(m_automaticDownloads, &QCheckBox::clicked, this,
                [this](bool on) { m_model.setAutomaticDownloads(on); });

        auto *buttons = new QHBoxLayout;
        buttons->setContentsMargins(0, 0, 0, 0);
        buttons->setSpacing(10);
        // The key is both the object name and the interface key; the text itself arrives with
        // refresh(). Capturing by reference is fine because the lambda is used only within this
        // block, while `inner` and `buttons` exist.
        const auto makeButton = [&](const QString &key, const QString &symbol) {
            auto *button = new QPushButton(inner);
            button->setObjectName(key);
            const QPixmap icon = symbolPixmap(symbol, palette().color(QPalette::ButtonText), 14, devicePixelRatioF());
            // Without a drawing for the symbol the button simply keeps its text alone.
            if (!icon.isNull())
                button->setIcon(QIcon(icon));
            m_keyed << std::pair<QWidget *, QString>{button, key};
            buttons->addWidget(button, 0, Qt::AlignVCenter);
            return button;
        };
        m_restart = makeButton(QStringLiteral("restartToUpdate"), QStringLiteral("arrow.clockwise"));
        m_download = makeButton(QStringLiteral("downloadUpdate"), QStringLiteral("arrow.down.circle"));
        m_check = makeButton(QStringLiteral("checkForUpdates"), QStringLiteral("arrow.triangle.2.circlepath"));
        // Takes the remaining width, so the visible buttons stay together on the left when others
        // are hidden.
        buttons->addStretch(1);
        connect(m_restart, &QPushButton::clicked, this, [this] { m_model.restartToUpdate(); });
        // In the model this leads to the same controller call as checkNow(); the two buttons
        // differ in when they are shown and enabled.
        connect(m_download, &QPushButton::clicked, this, [this] { m_model.downloadUpdate(); });
        connect(m_check, &QPushButton::clicked, this, [this] { m_model.checkNow(); });
        column->addLayout(buttons);
        content->addWidget(quilvoThemeCard(inner, cardPadding));
    }

    // 4. Release notes card.
    {
        QVBoxLayout *column = nullptr;
        QWidget *inner = cardContent(page, &column);
        column->addWidget(titleRow(QStringLiteral("doc.text"), QStringLiteral("releaseNotes"), inner));
        m_notes = new QLabel(inner);
        m_notes->setObjectName(QStringLiteral("releaseNotesText"));
        // Notes are shown as written: markup in them would appear as characters and not be
        // rendered.
        m_notes->setTextFormat(Qt::PlainText);
        m_notes->setWordWrap(true);
        m_notes->setFont(subheadlineFont());
        m_notes->setForegroundRole(SemanticColors::secondaryRole);
        column->addWidget(m_notes);
        // Kept as a member because refresh() hides the whole card, title included, when there are
        // no notes.
        m_notesCard = quilvoThemeCard(inner, cardPadding);
        m_notesCard->setObjectName(QStringLiteral("releaseNotesCard"));
        content->addWidget(m_notesCard);
    }

    // 5. The release-notes page, outside any card.
    m_notesLink = new QPushButton(page);
    m_notesLink->setObjectName(QStringLiteral("releaseNotesLink"));
    m_notesLink->setFlat(true);
    m_notesLink->setCursor(Qt::PointingHandCursor);
    m_notesLink->setFont(ThemeFonts::callout(QFont::DemiBold));
    // Shares its key with the title of the notes card, but sits outside that card and so stays
    // visible without notes.
    m_keyed << std::pair<QWidget *, QString>{m_notesLink, QStringLiteral("releaseNotes")};
    connect(m_notesLink, &QPushButton::clicked, this, [this] { m_model.openReleaseNotesPage(); });
    content->addWidget(m_notesLink, 0, Qt::AlignLeft);

    // 6. Privacy card.
    {
        QVBoxLayout *column = nullptr;
        QWidget *inner = cardContent(page, &column);
        column->addWidget(titleRow(QStringLiteral("lock.shield"), QStringLiteral("updatePrivacyTitle"), inner));
        m_privacyBody = new QLabel(inner);
        m_privacyBody->setObjectName(QStringLiteral("updatePrivacyBody"));
        m_privacyBody->setTextFormat(Qt::PlainText);
        m_privacyBody->setFont(ThemeFonts::caption());
        m_privacyBody->setForegroundRole(SemanticColors::secondaryRole);
        m_privacyBody->setWordWrap(true);
        column->addWidget(m_privacyBody);
        content->addWidget(quilvoThemeCard(inner, cardPadding));
    }
    // Absorbs spare height, so the cards stay at the top instead of spreading out.
    content->addStretch(1);

    // refresh() touches nearly every widget member, so it may run only after all of them exist.
    // The direct call gives the page its first texts and states, since `changed` has not
    // necessarily been emitted yet.
    connect(&m_model, &UpdatesPaneModel::changed, this, &UpdatesView::refresh);
    refresh();
}

// Creates the label without text and registers it, so refresh() fills it and renews it when the
// language changes. The key doubles as the object name.
QLabel *UpdatesView::keyedLabel(const QString &key, const QFont &font, bool secondary, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (secondary)
        label->setForegroundRole(SemanticColors::secondaryRole);
    m_keyed << std::pair<QWidget *, QString>{label, key};
    return label;
}

QWidget *UpdatesView::titleRow(const QString &symbol, const QString &key, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Drawn in the accent of this moment; refresh() draws it again when the colour changes.
    const QPixmap icon = symbolPixmap(symbol, m_model.accentColor(), 15, devicePixelRatioF());
    if (!icon.isNull()) {
        auto *image = new QLabel(row);
        image->setPixmap(icon);
        // Remembers which symbol the label shows, as refresh() cannot tell that from the pixmap.
        // Titles without a drawing get no image label and are not in the list.
        image->setProperty("symbol", symbol);
        m_titleIcons << image;
        layout->addWidget(image, 0, Qt::AlignVCenter);
    }
    layout->addWidget(keyedLabel(key, headlineFont(), false, row), 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return row;
}

// Writes the new check box to `*box`, so `box` must not be null. The box has no text of its own:
// the title is a separate label, and refresh() gives the box an accessible name instead.
QWidget *UpdatesView::switchRow(const QString &titleKey, const QString &descriptionKey, const QString &name,
                                QCheckBox **box, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *labels = new QVBoxLayout;
    labels->setContentsMargins(0, 0, 0, 0);
    labels->setSpacing(2);
    labels->addWidget(keyedLabel(titleKey, subheadlineFont(QFont::Medium), false, row));
    QLabel *description = keyedLabel(descriptionKey, ThemeFonts::caption(), true, row);
    description->setWordWrap(true);
    labels->addWidget(description);
    // The stretch factor gives the texts the spare width, which puts the box at the right edge and
    // lets the description wrap.
    layout->addLayout(labels, 1);
    *box = new QCheckBox(row);
    (*box)->setObjectName(name);
    layout->addWidget(*box, 0, Qt::AlignVCenter);
    return row;
}

void UpdatesView::showEvent(QShowEvent *event)
{
    QuilvoThemePage::showEvent(event);
    // Runs on every show event, so the notice is marked as seen again each time the page
    // reappears.
    m_model.pageShown();
}

// Brings all changing parts in line with the model. It keeps nothing between calls, so it can be
// run at any time after construction, and repeating it with unchanged values gives the same page.
void UpdatesView::refresh()
{
    setWindowTitle(m_model.text(QStringLiteral("updates")));
    // Texts whose key follows the build: with or without an update feed.
    const std::pair<QLabel *, QString> stated[] = {{m_header->subtitleLabel(), m_model.subtitleKey()},
                                                   {m_privacyBody, m_model.privacyBodyKey()}};
    for (const auto &[label, key] : stated) {
        label->setText(m_model.text(key));
        // Records which key the text came from, independent of the language shown.
        label->setProperty("textKey", key);
    }
    // std::as_const keeps the loop from detaching a shared Qt container. Only labels and push
    // buttons receive text; another kind of widget in the list would be skipped silently.
    for (const auto &[widget, key] : std::as_const(m_keyed)) {
        const QString text = m_model.text(key);
        if (auto *label = qobject_cast<QLabel *>(widget))
            label->setText(text);
        else if (auto *button = qobject_cast<QPushButton *>(widget))
            button->setText(text);
    }

    const QColor accent = m_model.accentColor();
    // The size 15 has to match the one in titleRow(), or the icons would change size at the first
    // refresh.
    for (QLabel *image : std::as_const(m_titleIcons))
        image->setPixmap(symbolPixmap(image->property("symbol").toString(), accent, 15, devicePixelRatioF()));
    for (QLabel *label : std::as_const(m_accentLabels)) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, accent);
        label->setPalette(palette);
    }
    // These two buttons carry the accent as their background; the check button keeps the normal
    // palette.
    for (QPushButton *button : {m_restart, m_download}) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::Button, accent);
        // Picks readable text by HSL lightness, the mean of the largest and smallest channel. A
        // blue of (0, 122, 255) gives 0.5 and white text; a pale (200, 220, 255) gives about 0.89
        // and black.
        palette.setColor(QPalette::ButtonText, accent.lightnessF() > 0.7 ? QColor(Qt::black) : QColor(Qt::white));
        button->setPalette(palette);
    }
    QPalette linkPalette = m_notesLink->palette();
    linkPalette.setColor(QPalette::ButtonText, accent);
    m_notesLink->setPalette(linkPalette);

    m_versionLine->setText(m_model.installedVersionLine());
    const std::optional<QString> build = m_model.buildLine();
    // Optional lines follow one pattern here: no value hides the label and also clears it, so no
    // old text remains behind.
    m_buildLine->setVisible(build.has_value());
    m_buildLine->setText(build.value_or(QString()));

    m_badge->setText(m_model.statusLabel());
    m_badge->setProperty("textKey", m_model.statusLabelKey());
    m_badge->setTone(toneColor(m_model.badgeTone(), accent, palette()));
    m_sentence->setText(m_model.statusText());
    // Empty while the controller's own message is shown, as there is no key behind that text.
    m_sentence->setProperty("textKey", m_model.statusTextKey());
    m_localCopyNote->setVisible(m_model.showsLocalCopyNote());

    const std::optional<QString> available = m_model.availableVersionLine();
    m_availableVersion->setVisible(available.has_value());
    m_availableVersion->setText(available.value_or(QString()));

    const UpdatesPaneModel::Progress progress = m_model.progress();
    // The bar and the busy indicator answer to different values of one enum, so at most one is
    // visible and `none` hides both.
    m_progressBar->setVisible(progress == UpdatesPaneModel::Progress::bar);
    // Adding 0.5 rounds to the nearest step: 0.4567 becomes 457.2 and is cut to 457. A full 1.0
    // gives 1000.5 and so 1000, still within the range.
    m_progressBar->setValue(int(m_model.progressValue() * 1000 + 0.5));
    m_busyIndicator->setVisible(progress == UpdatesPaneModel::Progress::indeterminate);

    const std::optional<QString> lastCheck = m_model.lastCheckLine();
    m_lastCheck->setVisible(lastCheck.has_value());
    m_lastCheck->setText(lastCheck.value_or(QString()));

    m_checksRow->setVisible(m_model.showsAutomaticSwitches());
    m_downloadsRow->setVisible(m_model.showsAutomaticSwitches());
    // The boxes mirror what the controller holds, not the last click.
    m_automaticChecks->setChecked(m_model.automaticChecksOn());
    m_automaticChecks->setAccessibleName(m_model.text(QStringLiteral("automaticUpdateChecks")));
    m_automaticDownloads->setChecked(m_model.automaticDownloadsOn());
    // Automatic downloads depend on automatic checks, so this box is greyed out while those are
    // off but still shows its stored value.
    m_automaticDownloads->setEnabled(m_model.automaticDownloadsSwitchEnabled());
    m_automaticDownloads->setAccessibleName(m_model.text(QStringLiteral("automaticUpdateDownloads")));

    // Visibility and enabling are set separately: during installation the restart button remains
    // in place but cannot be pressed.
    m_restart->setVisible(m_model.showsRestartButton());
    m_restart->setEnabled(m_model.restartButtonEnabled());
    m_download->setVisible(m_model.showsDownloadButton());
    m_download->setEnabled(m_model.downloadButtonEnabled());
    m_check->setVisible(m_model.showsCheckButton());
    m_check->setEnabled(m_model.checkButtonEnabled());

    m_notesCard->setVisible(m_model.showsReleaseNotes());
    m_notes->setText(m_model.releaseNotes());
}
