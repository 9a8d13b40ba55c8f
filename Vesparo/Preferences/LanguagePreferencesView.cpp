/*
 * Lays out the language tab as three cards, for the spoken language, the interface language and
 * the speech model, and shows in them what LanguagePreferencesModel answers. Widgets are created
 * once, many with empty texts, and refresh() fills them in. A user's choice goes to the model,
 * which changes a setting or starts work and later emits changed(), and that runs refresh() again.
 * The view holds no state of its own beyond its widgets, so refresh() can rebuild the whole
 * picture at any time.
 */
#include "Preferences/LanguagePreferencesView.h"

#include "Preferences/PreferenceCard.h"
#include "Theme/ThemeStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace PreferencesControls;

namespace {
const QColor green(52, 199, 89);
const QColor orange(255, 149, 0);
} // namespace

// No probe is passed on, so when the readiness pointer is null the model falls back to its own
// ModelManager lookup.
LanguagePreferencesView::LanguagePreferencesView(AppSettings &settings, ModelInstaller &installer,
                                                 ModelIntegrityCheck &integrity, Readiness *readiness,
                                                 QWidget *parent)
    : PreferencesTabBody(parent), m_model(settings, installer, integrity, readiness)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);

    m_spokenCard = new PreferenceCard(QString(), this);
    m_spoken = languagePicker(LanguagePreferencesModel::spokenLanguageRows(), QStringLiteral("spokenLanguagePicker"));
    // The label is created empty and handed back through the last argument, because its text
    // depends on the interface language. The Display Language and Model pickers have fixed labels
    // and need no such pointer.
    m_spokenCard->body()->addWidget(labelledPicker(QString(), m_spoken, m_spokenCard, &m_spokenLabel));
    m_spokenCaption = caption(QString(), m_spokenCard);
    m_spokenCard->body()->addWidget(m_spokenCaption);
    // Holds the second picker, its label and its caption, so that one setVisible() in refresh()
    // hides them together.
    m_automaticRow = new QWidget(m_spokenCard);
    auto *automaticLayout = new QVBoxLayout(m_automaticRow);
    automaticLayout->setContentsMargins(0, 0, 0, 0);
    m_automatic = languagePicker(LanguagePreferencesModel::automaticOutputRows(), QStringLiteral("automaticOutputPicker"));
    automaticLayout->addWidget(labelledPicker(QString(), m_automatic, m_automaticRow, &m_automaticLabel));
    m_automaticCaption = caption(QString(), m_automaticRow);
    automaticLayout->addWidget(m_automaticCaption);
    m_spokenCard->body()->addWidget(m_automaticRow);
    layout->addWidget(m_spokenCard);

    m_interfaceCard = new PreferenceCard(QString(), this);
    m_interface = languagePicker(LanguagePreferencesModel::interfaceLanguageRows(), QStringLiteral("interfaceLanguagePicker"));
    m_interfaceCard->body()->addWidget(
        labelledPicker(LanguagePreferencesModel::interfacePickerLabel(), m_interface, m_interfaceCard));
    m_interfaceCaption = caption(QString(), m_interfaceCard);
    m_interfaceCard->body()->addWidget(m_interfaceCaption);
    layout->addWidget(m_interfaceCard);

    m_modelCard = new PreferenceCard(QString(), this);
    m_speechModel = picker(LanguagePreferencesModel::modelRows(), QStringLiteral("speechModelPicker"));
    m_modelCard->body()->addWidget(labelledPicker(LanguagePreferencesModel::modelPickerLabel(), m_speechModel, m_modelCard));
    // Groups the status lines, progress and buttons under the model picker with their own spacing
    // of 8. The parts that do not apply are hidden and take no room.
    auto *availability = new QWidget(m_modelCard);
    auto *availabilityLayout = new QVBoxLayout(availability);
    availabilityLayout->setContentsMargins(0, 0, 0, 0);
    availabilityLayout->setSpacing(8);
    auto *statusRow = new QHBoxLayout;
    m_statusIcon = new QLabel(availability);
    m_status = new QLabel(availability);
    m_status->setObjectName(QStringLiteral("modelStatus"));
    m_status->setFont(ThemeFonts::caption());
    statusRow->addWidget(m_statusIcon);
    statusRow->addWidget(m_status);
    statusRow->addStretch();
    availabilityLayout->addLayout(statusRow);
    m_integrity = caption(QString(), availability);
    m_integrity->setObjectName(QStringLiteral("modelIntegrityLine"));
    availabilityLayout->addWidget(m_integrity);
    m_progress = new QProgressBar(availability);
    // The bar counts in thousandths, since QProgressBar takes whole numbers and progress arrives
    // as 0...1; a range of 100 would move in coarser steps. refresh() multiplies by the same 1000,
    // so change both together.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    availabilityLayout->addWidget(m_progress);
    m_progressStatus = caption(QString(), availability);
    availabilityLayout->addWidget(m_progressStatus);
    m_check = new QPushButton(availability);
    m_check->setObjectName(QStringLiteral("checkModelFile"));
    availabilityLayout->addWidget(m_check, 0, Qt::AlignLeft);
    m_downloadHint = caption(QString(), availability);
    m_downloadHint->setObjectName(QStringLiteral("downloadHint"));
    availabilityLayout->addWidget(m_downloadHint);
    m_download = new QPushButton(QStringLiteral("Download model"), availability);
    m_download->setObjectName(QStringLiteral("downloadModel"));
    availabilityLayout->addWidget(m_download, 0, Qt::AlignLeft);
    m_modelCard->body()->addWidget(availability);
    layout->addWidget(m_modelCard);

    LanguagePreferencesModel *model = &m_model;
    // activated reports the user's choice and stays silent when refresh() sets an index, so
    // showing a value does not choose it again.
    connect(m_spoken, &QComboBox::activated, model, &LanguagePreferencesModel::chooseSpokenLanguage);
    connect(m_automatic, &QComboBox::activated, model, &LanguagePreferencesModel::chooseAutomaticOutput);
    // Choosing a language rebuilds texts while the menu is still closing.
    connect(m_interface, &QComboBox::activated, model, &LanguagePreferencesModel::chooseInterfaceLanguage,
            Qt::QueuedConnection);
    connect(m_speechModel, &QComboBox::activated, model, &LanguagePreferencesModel::chooseModel);
    connect(m_check, &QPushButton::clicked, model, &LanguagePreferencesModel::checkModelFile);
    connect(m_download, &QPushButton::clicked, model, &LanguagePreferencesModel::downloadModel);
    // Connected and called last, because refresh() uses every widget created above without testing
    // for null.
    connect(model, &LanguagePreferencesModel::changed, this, &LanguagePreferencesView::refresh);
    refresh();
}

// Sets all texts again on each change, since the interface language may be what changed. It also
// runs on each progress signal of a download, so keep slow work out of it.
void LanguagePreferencesView::refresh()
{
    m_spokenCard->setTitle(m_model.spokenCardTitle());
    m_spokenLabel->setText(m_model.spokenPickerLabel());
    // The accessible name is set with the label's text so that both change language together.
    m_spoken->setAccessibleName(m_model.spokenPickerLabel());
    m_spokenCaption->setText(m_model.spokenCaption());
    display(m_spoken, m_model.spokenLanguageIndex());
    // The row's texts and index are still updated while it is hidden, so it is correct as soon as
    // it appears.
    m_automaticRow->setVisible(m_model.showsAutomaticOutput());
    m_automaticLabel->setText(m_model.automaticOutputLabel());
    m_automatic->setAccessibleName(m_model.automaticOutputLabel());
    m_automaticCaption->setText(m_model.automaticOutputCaption());
    display(m_automatic, m_model.automaticOutputIndex());

    m_interfaceCard->setTitle(m_model.interfaceCardTitle());
    m_interfaceCaption->setText(m_model.interfaceCaption());
    display(m_interface, m_model.interfaceLanguageIndex());

    m_modelCard->setTitle(m_model.modelCardTitle());
    display(m_speechModel, m_model.modelIndex());
    // Icon and status text share one colour taken from the ready flag, while the wording comes
    // from statusText(), which may name a particular problem with the file.
    const QColor statusColor = m_model.isModelReady() ? green : orange;
    m_statusIcon->setPixmap(symbolIcon(m_model.statusSymbol(), statusColor, 12).pixmap(12, 12));
    m_status->setText(m_model.statusText());
    // Changes a copy of the label's own palette and sets it back, so the other colours are kept.
    QPalette statusPalette = m_status->palette();
    statusPalette.setColor(QPalette::WindowText, statusColor);
    m_status->setPalette(statusPalette);

    const auto line = m_model.integrityLine();
    m_integrity->setVisible(line.has_value());
    // Without a line the old text stays in the hidden label; it is replaced before the label is
    // shown again.
    if (line) {
        m_integrity->setText(line->text);
        QPalette palette = m_integrity->palette();
        // Orange is stored in both cases, but the role below decides whether it is seen: a warning
        // draws with WindowText, a plain line with the secondary role. Going from a warning back
        // to a plain line therefore needs no restoring of colours.
        palette.setColor(QPalette::WindowText, orange);
        m_integrity->setPalette(palette);
        m_integrity->setForegroundRole(line->warning ? QPalette::WindowText : SemanticColors::secondaryRole);
    }

    // One action is offered at a time, and the visibility of the progress pair, the check button
    // and the download pair all comes from this one value, so no two of them show together.
    const LanguagePreferencesModel::Action action = m_model.action();
    const bool downloading = action == LanguagePreferencesModel::Action::progress;
    m_progress->setVisible(downloading);
    m_progressStatus->setVisible(downloading);
    // The model keeps progress within 0...1, so the result fits the bar's range. The cast drops
    // the fraction: 0.4567 gives 456.7 and shows as 456, and 1000 is reached just at full
    // progress.
    m_progress->setValue(int(m_model.downloadProgress() * 1000));
    m_progressStatus->setText(m_model.downloadStatus());
    m_check->setVisible(action == LanguagePreferencesModel::Action::checkModelFile);
    m_check->setText(m_model.checkModelFileTitle());
    // During a check the button stays in place but is disabled, and the integrity line above it
    // says that a check is running.
    m_check->setEnabled(m_model.checkEnabled());
    const bool offersDownload = action == LanguagePreferencesModel::Action::downloadModel;
    m_downloadHint->setVisible(offersDownload);
    m_downloadHint->setText(m_model.downloadHint());
    m_download->setVisible(offersDownload);
}
