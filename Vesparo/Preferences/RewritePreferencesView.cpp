#include "Preferences/RewritePreferencesView.h"

#include "Preferences/PreferenceCard.h"
#include "Theme/ThemeStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace PreferencesControls;

RewritePreferencesView::RewritePreferencesView(AppSettings &settings, RewriteSession &session, RewriteKeyStore &keys,
                                               LinkOpener openLink, QWidget *parent)
    : PreferencesTabBody(parent), m_model(settings, session, keys),
      m_openLink(openLink ? std::move(openLink) : LinkOpener([](const QUrl &url) {
          if (url.scheme() == QLatin1String("https"))
              QDesktopServices::openUrl(url);
      }))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *card = new PreferenceCard(QStringLiteral("Rewrite with your model"), this);
    layout->addWidget(card);
    m_enabled = new QCheckBox(QStringLiteral("Use my model for rewrite"), card);
    m_enabled->setObjectName(QStringLiteral("rewriteEnabled"));
    card->body()->addWidget(m_enabled);
    card->body()->addWidget(caption(RewritePreferencesModel::introCaption(), card));

    m_details = new QWidget(card);
    auto *details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(8);
    m_provider = picker(RewritePreferencesModel::providerRows(), QStringLiteral("providerPicker"));
    details->addWidget(labelledPicker(QStringLiteral("Provider"), m_provider, m_details));

    m_storedKey = new QLabel(m_details);
    m_storedKey->setObjectName(QStringLiteral("storedKey"));
    m_storedKey->setTextFormat(Qt::PlainText);
    m_storedKey->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = ThemeFonts::caption();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    m_storedKey->setFont(mono);
    details->addWidget(m_storedKey);
    m_keyField = new QLineEdit(m_details);
    m_keyField->setObjectName(QStringLiteral("apiKeyField"));
    m_keyField->setEchoMode(QLineEdit::Password);
    m_keyField->setPlaceholderText(QStringLiteral("API key"));
    m_keyField->setAccessibleName(QStringLiteral("API key"));
    details->addWidget(m_keyField);

    auto *buttons = new QHBoxLayout;
    m_save = new QPushButton(QStringLiteral("Save key"), m_details);
    m_save->setObjectName(QStringLiteral("saveKey"));
    m_reveal = new QPushButton(m_details);
    m_reveal->setObjectName(QStringLiteral("revealKey"));
    m_delete = new QPushButton(QStringLiteral("Delete key"), m_details);
    m_delete->setObjectName(QStringLiteral("deleteKey"));
    QPalette destructive = m_delete->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        destructive.setColor(group, QPalette::ButtonText, QColor(255, 59, 48));
    m_delete->setPalette(destructive);
    buttons->addWidget(m_save);
    buttons->addWidget(m_reveal);
    buttons->addWidget(m_delete);
    buttons->addStretch();
    details->addLayout(buttons);
    m_keyCaption = caption(QString(), m_details);
    m_keyCaption->setObjectName(QStringLiteral("keyCaption"));
    details->addWidget(m_keyCaption);
    m_test = new QPushButton(m_details);
    m_test->setObjectName(QStringLiteral("testConnection"));
    details->addWidget(m_test, 0, Qt::AlignLeft);

    m_modelFieldRow = new QWidget(m_details);
    auto *fieldLayout = new QVBoxLayout(m_modelFieldRow);
    fieldLayout->setContentsMargins(0, 0, 0, 0);
    auto *fieldRow = new QHBoxLayout;
    fieldRow->addWidget(new QLabel(QStringLiteral("Model"), m_modelFieldRow));
    m_modelField = new QLineEdit(m_modelFieldRow);
    m_modelField->setObjectName(QStringLiteral("modelField"));
    m_modelField->setAccessibleName(QStringLiteral("Model"));
    fieldRow->addWidget(m_modelField, 1);
    fieldLayout->addLayout(fieldRow);
    m_modelFieldCaption =
        caption(QStringLiteral("Model list appears after a successful test. Dictation does not wait on this."),
                m_modelFieldRow);
    fieldLayout->addWidget(m_modelFieldCaption);
    details->addWidget(m_modelFieldRow);
    m_modelMenu = picker({}, QStringLiteral("modelMenu"));
    m_modelMenuRow = labelledPicker(QStringLiteral("Model"), m_modelMenu, m_details);
    details->addWidget(m_modelMenuRow);

    m_preset = picker(RewritePreferencesModel::presetRows(), QStringLiteral("presetPicker"));
    details->addWidget(labelledPicker(QStringLiteral("Instruction"), m_preset, m_details));
    m_instruction = new QPlainTextEdit(m_details);
    m_instruction->setObjectName(QStringLiteral("customInstruction"));
    m_instruction->setPlaceholderText(QStringLiteral("Custom instruction"));
    m_instruction->setAccessibleName(QStringLiteral("Custom instruction"));
    const int line = m_instruction->fontMetrics().lineSpacing();
    m_instruction->setMinimumHeight(2 * line + 12);
    m_instruction->setMaximumHeight(4 * line + 12);
    details->addWidget(m_instruction);
    m_cost = caption(QString(), m_details);
    m_cost->setObjectName(QStringLiteral("costCaption"));
    details->addWidget(m_cost);
    m_month = caption(QString(), m_details);
    m_month->setObjectName(QStringLiteral("monthCaption"));
    details->addWidget(m_month);
    auto *privacy = new QPushButton(QStringLiteral("Provider privacy policy"), m_details);
    privacy->setObjectName(QStringLiteral("privacyLink"));
    privacy->setFlat(true);
    privacy->setFont(ThemeFonts::caption());
    privacy->setCursor(Qt::PointingHandCursor);
    QPalette link = privacy->palette();
    link.setColor(QPalette::ButtonText, link.color(QPalette::Link));
    privacy->setPalette(link);
    details->addWidget(privacy, 0, Qt::AlignLeft);
    m_status = caption(QString(), m_details);
    m_status->setObjectName(QStringLiteral("rewriteStatus"));
    details->addWidget(m_status);
    card->body()->addWidget(m_details);

    RewritePreferencesModel *model = &m_model;
    connect(m_enabled, &QCheckBox::toggled, model, &RewritePreferencesModel::setEnabled);
    connect(m_provider, &QComboBox::activated, model, &RewritePreferencesModel::chooseProvider);
    connect(m_keyField, &QLineEdit::textEdited, model, &RewritePreferencesModel::setKeyDraft);
    connect(m_save, &QPushButton::clicked, model, &RewritePreferencesModel::saveKey);
    connect(m_reveal, &QPushButton::clicked, model, &RewritePreferencesModel::toggleKeyVisible);
    connect(m_delete, &QPushButton::clicked, model, &RewritePreferencesModel::deleteKey);
    connect(m_test, &QPushButton::clicked, model, &RewritePreferencesModel::testConnection);
    connect(m_modelField, &QLineEdit::textEdited, model, &RewritePreferencesModel::setModelText);
    connect(m_modelMenu, &QComboBox::activated, model, &RewritePreferencesModel::chooseModel);
    connect(m_preset, &QComboBox::activated, model, &RewritePreferencesModel::choosePreset);
    connect(m_instruction, &QPlainTextEdit::textChanged, model, [this] {
        if (m_instruction->toPlainText() != m_model.customInstruction())
            m_model.setCustomInstruction(m_instruction->toPlainText());
    });
    connect(privacy, &QPushButton::clicked, this, [this] { m_openLink(QUrl(m_model.privacyPolicyURL())); });
    connect(model, &RewritePreferencesModel::changed, this, &RewritePreferencesView::refresh);
    refresh();
}

void RewritePreferencesView::refresh()
{
    display(m_enabled, m_model.isEnabled());
    m_details->setVisible(m_model.isEnabled());
    display(m_provider, m_model.providerIndex());

    const bool storedShown = m_model.showsStoredKey();
    m_storedKey->setVisible(storedShown);
    m_storedKey->setText(m_model.revealedKey());
    m_keyField->setVisible(!storedShown);
    if (m_keyField->text() != m_model.keyDraft())
        m_keyField->setText(m_model.keyDraft());
    m_save->setEnabled(m_model.canSaveKey());
    m_reveal->setText(m_model.revealButtonTitle());
    m_reveal->setEnabled(m_model.canRevealKey());
    m_delete->setEnabled(m_model.canDeleteKey());
    m_keyCaption->setText(m_model.keyCaption());
    m_test->setText(m_model.testButtonTitle());
    m_test->setEnabled(m_model.canTestConnection());

    const bool menu = m_model.showsModelMenu();
    m_modelFieldRow->setVisible(!menu);
    m_modelMenuRow->setVisible(menu);
    if (m_modelField->text() != m_model.modelText())
        m_modelField->setText(m_model.modelText());
    m_modelField->setPlaceholderText(m_model.modelPlaceholder());
    const QStringList models = m_model.modelRows();
    QStringList shown;
    for (int i = 0; i < m_modelMenu->count(); ++i)
        shown.append(m_modelMenu->itemText(i));
    if (shown != models) {
        const QSignalBlocker blocker(m_modelMenu);
        m_modelMenu->clear();
        m_modelMenu->addItems(models);
    }
    display(m_modelMenu, m_model.modelIndex());

    display(m_preset, m_model.presetIndex());
    m_instruction->setVisible(m_model.showsCustomInstruction());
    if (m_instruction->toPlainText() != m_model.customInstruction()) {
        const QSignalBlocker blocker(m_instruction);
        m_instruction->setPlainText(m_model.customInstruction());
    }
    m_cost->setText(m_model.costRangeCaption());
    m_month->setText(m_model.monthCaption());
    m_status->setVisible(!m_model.statusLine().isEmpty());
    m_status->setText(m_model.statusLine());
}
