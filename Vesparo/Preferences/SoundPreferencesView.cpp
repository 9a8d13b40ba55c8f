#include "Preferences/SoundPreferencesView.h"

#include "Preferences/PreferenceCard.h"
#include "Theme/SystemSymbols.h"
#include "Theme/ThemeStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

using namespace PreferencesControls;

SoundPreferencesView::SoundPreferencesView(AppSettings &settings, AudioCuePlayer &cuePlayer, QWidget *parent)
    : PreferencesTabBody(parent), m_settings(settings), m_model(settings, cuePlayer)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);

    m_cuesCard = new PreferenceCard(QString(), this);
    m_cues = new QCheckBox(m_cuesCard);
    m_cues->setObjectName(QStringLiteral("audioCuesSwitch"));
    m_cuesCard->body()->addWidget(m_cues);
    m_cuesCaption = caption(QString(), m_cuesCard);
    m_cuesCard->body()->addWidget(m_cuesCaption);

    m_cueControls = new QWidget(m_cuesCard);
    auto *controls = new QVBoxLayout(m_cueControls);
    controls->setContentsMargins(0, 0, 0, 0);
    m_theme = picker(SoundPreferencesModel::themeRows(), QStringLiteral("soundThemePicker"));
    controls->addWidget(labelledPicker(QStringLiteral("Sound Theme"), m_theme, m_cueControls));
    const auto cueRow = [this, controls](const QString &label, const QString &name, QComboBox *&box,
                                         QToolButton *&preview, const QString &tooltip) {
        box = picker(SoundPreferencesModel::cueRows(), name);
        auto *row = new QWidget(m_cueControls);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(labelledPicker(label, box, row));
        preview = new QToolButton(row);
        preview->setObjectName(name + QStringLiteral("Preview"));
        preview->setAutoRaise(true);
        preview->setToolTip(tooltip);
        preview->setAccessibleName(tooltip);
        preview->setIcon(SystemSymbols::accentIcon(QStringLiteral("play.circle.fill")));
        preview->setIconSize(QSize(20, 20));
        rowLayout->addWidget(preview);
        rowLayout->addStretch();
        controls->addWidget(row);
    };
    cueRow(QStringLiteral("Start Sound"), QStringLiteral("startSound"), m_start, m_previewStart,
           QStringLiteral("Preview start sound"));
    cueRow(QStringLiteral("Stop Sound"), QStringLiteral("stopSound"), m_stop, m_previewStop,
           QStringLiteral("Preview stop sound"));
    auto *volumeRow = new QHBoxLayout;
    volumeRow->addWidget(new QLabel(QStringLiteral("Volume"), m_cueControls));
    m_volume = new QSlider(Qt::Horizontal, m_cueControls);
    m_volume->setObjectName(QStringLiteral("volumeSlider"));
    m_volume->setAccessibleName(QStringLiteral("Volume"));
    m_volume->setRange(SoundPreferencesModel::volumeSteps(SoundPreferencesModel::minimumVolume),
                       SoundPreferencesModel::volumeSteps(SoundPreferencesModel::maximumVolume));
    volumeRow->addWidget(m_volume, 1);
    m_volumeText = new QLabel(m_cueControls);
    m_volumeText->setObjectName(QStringLiteral("volumeText"));
    m_volumeText->setForegroundRole(SemanticColors::secondaryRole);
    m_volumeText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_volumeText->setFixedWidth(42);
    QFont digits = m_volumeText->font();
    digits.setStyleHint(QFont::Monospace);
    digits.setFamily(QStringLiteral("monospace"));
    m_volumeText->setFont(digits);
    volumeRow->addWidget(m_volumeText);
    controls->addLayout(volumeRow);
    m_cuesCard->body()->addWidget(m_cueControls);
    layout->addWidget(m_cuesCard);

    auto *background = new PreferenceCard(QStringLiteral("Background audio"), this);
    m_silence = new QCheckBox(QStringLiteral("Silence speakers while dictating"), background);
    m_silence->setObjectName(QStringLiteral("silenceSwitch"));
    background->body()->addWidget(m_silence);
    m_delivery = new QCheckBox(QStringLiteral("Show how you said it"), background);
    m_delivery->setObjectName(QStringLiteral("deliverySwitch"));
    background->body()->addWidget(m_delivery);
    background->body()->addWidget(caption(
        QStringLiteral("After a take, the Listening bar can note pace and loudness (steady, quick, raised, quiet). It "
                       "is computed on this computer from the recording and is not inserted into your document."),
        background));
    background->body()->addWidget(caption(
        QStringLiteral("Recommended. When Listening starts, Quilvo mutes system output (YouTube, Music, and anything "
                       "else on the speakers) and pauses known players. When you stop or press Esc, volume and "
                       "playback come back. Turn off only if you use headphones and want media to keep playing."),
        background));
    layout->addWidget(background);

    SoundPreferencesModel *model = &m_model;
    connect(m_cues, &QCheckBox::toggled, model, &SoundPreferencesModel::setPlayAudioCues);
    connect(m_theme, &QComboBox::activated, model, &SoundPreferencesModel::chooseTheme);
    connect(m_start, &QComboBox::activated, model, &SoundPreferencesModel::chooseStartCue);
    connect(m_stop, &QComboBox::activated, model, &SoundPreferencesModel::chooseStopCue);
    connect(m_previewStart, &QToolButton::clicked, model, &SoundPreferencesModel::previewStart);
    connect(m_previewStop, &QToolButton::clicked, model, &SoundPreferencesModel::previewStop);
    connect(m_volume, &QSlider::valueChanged, model, &SoundPreferencesModel::chooseVolumeSteps);
    connect(m_silence, &QCheckBox::toggled, model, &SoundPreferencesModel::setPauseMediaWhileRecording);
    connect(m_delivery, &QCheckBox::toggled, model, &SoundPreferencesModel::setShowDeliverySense);
    connect(model, &SoundPreferencesModel::changed, this, &SoundPreferencesView::refresh);
    refresh();
}

void SoundPreferencesView::refresh()
{
    m_cuesCard->setTitle(m_model.cuesCardTitle());
    m_cues->setText(m_model.cuesSwitchTitle());
    m_cuesCaption->setText(m_model.cuesCaption());
    display(m_cues, m_settings.playAudioCues());
    m_cueControls->setVisible(m_model.showsCueControls());
    display(m_theme, m_model.themeIndex());
    display(m_start, m_model.startCueIndex());
    display(m_stop, m_model.stopCueIndex());
    m_previewStart->setEnabled(m_model.canPreviewStart());
    m_previewStop->setEnabled(m_model.canPreviewStop());
    if (m_volume->value() != m_model.volumeSliderSteps()) {
        const QSignalBlocker blocker(m_volume);
        m_volume->setValue(m_model.volumeSliderSteps());
    }
    m_volumeText->setText(m_model.volumeText());
    display(m_silence, m_settings.pauseMediaWhileRecording());
    display(m_delivery, m_settings.showDeliverySense());
}
