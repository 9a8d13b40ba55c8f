#include "HomeUpdateBanner.h"

#include "Home/HomeUpdateBannerModel.h"

#include "Settings/AppSettings.h"
#include "Theme/ThemeStyle.h"

#include <QBoxLayout>
#include <cmath>
#include <QProgressBar>
#include <QPushButton>

HomeUpdateBanner::HomeUpdateBanner(UpdateStatusSource &updates, AppSettings &settings,
                                   std::function<void()> onOpenUpdates, QWidget *parent)
    : TintedPanel(12, parent), m_settings(settings)
{
    setObjectName(QStringLiteral("homeUpdateBanner"));
    m_model = new HomeUpdateBannerModel(updates, settings, std::move(onOpenUpdates), this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    m_icon = new SymbolView({}, 22, {}, this);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    m_title = makeLabel({}, TextStyles::headline(), false, this);
    m_detail = makeWrappingLabel({}, TextStyles::subheadline(), true, this);
    m_detail->setObjectName(QStringLiteral("homeUpdateBannerDetail"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("homeUpdateBannerProgress"));
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(280);
    column->addWidget(m_title);
    column->addWidget(m_detail);
    column->addWidget(m_progress);
    row->addLayout(column, 1);
    row->addSpacing(12);
    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("homeUpdateBannerAction"));
    m_action->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_action, 0, Qt::AlignVCenter);
    connect(m_action, &QPushButton::clicked, m_model, &HomeUpdateBannerModel::runAction);
    connect(m_model, &HomeUpdateBannerModel::changed, this, &HomeUpdateBanner::refresh);
    connect(&settings, &AppSettings::effectiveColorsChanged, this, &HomeUpdateBanner::refresh);
    refresh();
}

void HomeUpdateBanner::refresh()
{
    const QColor accent = m_settings.effectiveAccentColor();
    setColors(SemanticColors::withOpacity(accent, 0.12), SemanticColors::withOpacity(accent, 0.3));
    m_icon->setSymbol(m_model->symbol());
    m_icon->setColor(accent);
    m_title->setText(m_model->title());
    m_detail->setText(m_model->detail());
    const std::optional<double> progress = m_model->progress();
    m_progress->setVisible(progress.has_value());
    m_progress->setValue(int(std::lround(progress.value_or(0) * 1000)));
    m_action->setText(m_model->actionTitle());
    // The restart is the prominent, default action.
    m_action->setDefault(m_model->isReady());
}
