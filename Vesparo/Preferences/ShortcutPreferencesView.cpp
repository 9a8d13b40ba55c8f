#include "Preferences/ShortcutPreferencesView.h"

#include "Preferences/PreferenceCard.h"
#include "Theme/SystemSymbols.h"
#include "Theme/ThemeStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace PreferencesControls;

ShortcutPreferencesView::ShortcutPreferencesView(AppSettings &settings, QWidget *parent)
    : PreferencesTabBody(parent), m_model(settings)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_card = new PreferenceCard(QString(), this);
    layout->addWidget(m_card);
    QVBoxLayout *column = m_card->body();

    m_activation = picker(ShortcutPreferencesModel::activationRows(), QStringLiteral("activationPicker"));
    column->addWidget(labelledPicker(QString(), m_activation, m_card, &m_activationLabel));
    m_activationHelp = caption(QString(), m_card);
    m_activationHelp->setObjectName(QStringLiteral("activationHelp"));
    column->addWidget(m_activationHelp);
    m_shortcut = picker({}, QStringLiteral("shortcutPicker"));
    m_shortcutRow = labelledPicker(QStringLiteral("Trigger Button"), m_shortcut, m_card);
    column->addWidget(m_shortcutRow);

    m_idleRow = new QWidget(m_card);
    auto *idle = new QHBoxLayout(m_idleRow);
    idle->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_current = new QLabel(m_idleRow);
    m_current->setObjectName(QStringLiteral("currentShortcut"));
    m_current->setTextFormat(Qt::PlainText);
    m_current->setFont(ThemeFonts::system(11, QFont::Medium));
    texts->addWidget(m_current);
    m_desktopNote = caption(QString(), m_idleRow);
    m_desktopNote->setObjectName(QStringLiteral("desktopShortcutNote"));
    m_desktopNote->setWordWrap(true);
    texts->addWidget(m_desktopNote);
    m_recordHint = caption(ShortcutPreferencesModel::recordHint(), m_idleRow);
    texts->addWidget(m_recordHint);
    idle->addLayout(texts, 1);
    auto *record = new QPushButton(QStringLiteral("Record Custom Button..."), m_idleRow);
    m_record = record;
    record->setObjectName(QStringLiteral("recordShortcut"));
    record->setIcon(SystemSymbols::accentIcon(QStringLiteral("record.circle")));
    record->setIconSize(QSize(14, 14));
    record->setDefault(true);
    idle->addWidget(record);
    m_openDesktopSettings = new QPushButton(QStringLiteral("Open Desktop Settings..."), m_idleRow);
    m_openDesktopSettings->setObjectName(QStringLiteral("openDesktopShortcutSettings"));
    idle->addWidget(m_openDesktopSettings);
    column->addWidget(m_idleRow);

    m_listeningRow = new QWidget(m_card);
    auto *listening = new QHBoxLayout(m_listeningRow);
    listening->setContentsMargins(0, 4, 0, 4);
    listening->setSpacing(8);
    auto *busy = new QProgressBar(m_listeningRow);
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedWidth(40);
    listening->addWidget(busy);
    auto *listeningText = new QLabel(ShortcutPreferencesModel::listeningText(), m_listeningRow);
    listeningText->setFont(ThemeFonts::callout(QFont::Medium));
    listeningText->setForegroundRole(QPalette::Highlight);
    listening->addWidget(listeningText, 1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), m_listeningRow);
    cancel->setObjectName(QStringLiteral("cancelRecording"));
    listening->addWidget(cancel);
    column->addWidget(m_listeningRow);

    m_reset = new QPushButton(QStringLiteral("Reset to Default (Right Alt)"), m_card);
    m_reset->setObjectName(QStringLiteral("resetShortcut"));
    m_reset->setFlat(true);
    m_reset->setFont(ThemeFonts::caption());
    m_reset->setForegroundRole(SemanticColors::secondaryRole);
    column->addWidget(m_reset, 0, Qt::AlignLeft);

    ShortcutPreferencesModel *model = &m_model;
    connect(m_activation, &QComboBox::activated, model, &ShortcutPreferencesModel::chooseActivation);
    connect(m_shortcut, &QComboBox::activated, model, &ShortcutPreferencesModel::chooseShortcut, Qt::QueuedConnection);
    connect(record, &QPushButton::clicked, model, &ShortcutPreferencesModel::startRecording);
    connect(cancel, &QPushButton::clicked, model, &ShortcutPreferencesModel::stopRecording);
    connect(m_reset, &QPushButton::clicked, model, &ShortcutPreferencesModel::resetToDefault);
    connect(m_openDesktopSettings, &QPushButton::clicked, model, &ShortcutPreferencesModel::openDesktopSettings);
    connect(model, &ShortcutPreferencesModel::changed, this, &ShortcutPreferencesView::refresh);
    refresh();
}

void ShortcutPreferencesView::refresh()
{
    m_card->setTitle(m_model.cardTitle());
    m_activationLabel->setText(m_model.activationLabel());
    m_activation->setAccessibleName(m_model.activationLabel());
    display(m_activation, m_model.activationIndex());
    m_activationHelp->setText(m_model.activationHelp());

    const QList<ShortcutPreferencesModel::ShortcutRow> rows = m_model.shortcutRows();
    QList<ShortcutConfiguration> configurations;
    for (const auto &row : rows)
        configurations.append(row.configuration);
    if (configurations != m_shownRows) {
        const QSignalBlocker blocker(m_shortcut);
        m_shortcut->clear();
        const QColor ink = SemanticColors::primary(palette());
        for (const auto &row : rows)
            m_shortcut->addItem(symbolIcon(row.iconName, ink), row.title);
        m_shownRows = configurations;
    }
    display(m_shortcut, m_model.shortcutIndex());

    m_current->setText(m_model.currentTitle());
    m_shortcutRow->setVisible(m_model.showsPicker());
    m_record->setVisible(m_model.showsPicker());
    m_recordHint->setVisible(m_model.showsPicker());
    m_desktopNote->setText(m_model.desktopNote());
    m_desktopNote->setVisible(!m_model.desktopNote().isEmpty());
    m_openDesktopSettings->setVisible(m_model.canOpenDesktopSettings());
    m_idleRow->setVisible(!m_model.isRecording());
    m_listeningRow->setVisible(m_model.isRecording());
    m_reset->setVisible(m_model.showsReset());
}
