#include "ModelDownloadCard.h"

#include "Home/ModelDownloadCardContent.h"

#include "MainWindow/Readiness.h"
#include "Recognition/ModelInstaller.h"
#include "Settings/AppSettings.h"
#include "Theme/ThemeStyle.h"

#include <QBoxLayout>
#include <cmath>
#include <QProgressBar>
#include <QPushButton>

ModelDownloadCard::ModelDownloadCard(ModelInstaller &installer, AppSettings &settings, Readiness *readiness,
                                     QWidget *parent)
    : TintedPanel(10, parent), m_installer(installer), m_settings(settings), m_readiness(readiness)
{
    setObjectName(QStringLiteral("modelDownloadCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    m_icon = new SymbolView({}, 22, {}, this);
    header->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = makeLabel({}, TextStyles::headline(), false, this);
    m_title->setObjectName(QStringLiteral("modelDownloadTitle"));
    m_status = makeWrappingLabel({}, TextStyles::subheadline(), true, this);
    m_status->setObjectName(QStringLiteral("modelDownloadStatus"));
    texts->addWidget(m_title);
    texts->addWidget(m_status);
    header->addLayout(texts, 1);
    m_percent = makeLabel({}, TextStyles::headline(), true, this);
    m_percent->setObjectName(QStringLiteral("modelDownloadPercent"));
    header->addWidget(m_percent, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("modelDownloadProgress"));
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    column->addWidget(m_progress);

    m_error = makeWrappingLabel({}, TextStyles::caption(), false, this);
    m_error->setObjectName(QStringLiteral("modelDownloadError"));
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, WindowColors::orange());
    m_error->setPalette(errorPalette);
    column->addWidget(m_error);
    m_retry = new QPushButton(QStringLiteral("Retry download"), this);
    m_retry->setObjectName(QStringLiteral("modelDownloadRetry"));
    column->addWidget(m_retry, 0, Qt::AlignLeft);
    connect(m_retry, &QPushButton::clicked, &installer, &ModelInstaller::retry);

    for (auto signal : {&ModelInstaller::phaseChanged, &ModelInstaller::progressChanged,
                        &ModelInstaller::statusTextChanged, &ModelInstaller::errorTextChanged})
        connect(&installer, signal, this, &ModelDownloadCard::refresh);
    connect(&settings, &AppSettings::interfaceLanguageChanged, this, &ModelDownloadCard::refresh);
    if (readiness)
        connect(readiness, &Readiness::changed, this, &ModelDownloadCard::refresh);
    refresh();
}

void ModelDownloadCard::refresh()
{
    std::optional<QString> unusable;
    if (const std::optional<ModelFileHealth> health = m_readiness ? m_readiness->modelHealth() : std::nullopt;
        health && !health->isUsable() && health->problem != ModelFileHealth::Problem::speechModelMissing)
        unusable = health->message();
    const ModelDownloadCardContent content = ModelDownloadCardContent::make(
        ModelDownloadCardContent::Input::of(m_installer, m_settings.interfaceLanguage()), unusable);
    setColors(SemanticColors::controlBackground(palette()), palette().color(QPalette::Mid));
    m_icon->setSymbol(content.symbol);
    m_icon->setColor(content.warning ? WindowColors::orange() : SemanticColors::accent(palette()));
    m_title->setText(content.title);
    m_status->setText(content.statusLine);
    m_percent->setVisible(content.percentText.has_value());
    m_percent->setText(content.percentText.value_or(QString()));
    m_progress->setVisible(content.progressValue.has_value());
    m_progress->setValue(int(std::lround(content.progressValue.value_or(0) * 1000)));
    m_error->setVisible(content.errorText.has_value());
    m_error->setText(content.errorText.value_or(QString()));
    m_retry->setVisible(content.offersRetry);
}
