#include "HomePage.h"

#include "Home/HomePageModel.h"
#include "Home/HomeUpdateBanner.h"
#include "Home/LanguageDashboardCard.h"
#include "Home/SetupStepsCard.h"
#include "MainWindow/MainWindowObjects.h"
#include "MainWindow/MainWindowState.h"
#include "MainWindow/WindowWidgets.h"

#include "Coordinator/DictationCoordinator.h"
#include "Settings/AppSettings.h"
#include "Theme/QuilvoBrand.h"
#include "Theme/ThemeStyle.h"
#include "Updates/UpdatesPaneModel.h"

#include <QBoxLayout>
#include <QDesktopServices>
#include <QEvent>
#include <QPushButton>

HomePage::HomePage(const MainWindowObjects &objects, MainWindowState &state, Readiness &readiness,
                   ModelIntegrityCheck &integrity, const LivePanelFactory &livePanel, QWidget *parent)
    : QuilvoThemePage(parent)
{
    setObjectName(QStringLiteral("homePage"));
    m_model = new HomePageModel(objects.settings, objects.preferences, readiness, objects.updates, state,
                                objects.noteStore, this);
    QVBoxLayout *content = contentLayout();

    m_header = new QuilvoPageHeader(m_model->headerTitle(), m_model->headerSubtitle());
    content->addWidget(m_header);

    HomePageModel *model = m_model;
    m_updateBanner = new HomeUpdateBanner(objects.updates, objects.settings, [model] { model->openUpdates(); });
    content->addWidget(m_updateBanner);

    content->addWidget(quilvoThemeCard(new LanguageDashboardCard(objects.settings, objects.coordinator), 20));

    m_welcomeBanner = makeWelcomeBanner();
    content->addWidget(m_welcomeBanner);

    DictationCoordinator &coordinator = objects.coordinator;
    m_setupCard = quilvoThemeCard(new SetupStepsCard(objects.settings, readiness, objects.modelInstaller, integrity,
                                                     state, [&coordinator] { coordinator.togglePreviewDictation(); }),
                                  20);
    m_setupCard->setObjectName(QStringLiteral("setupStepsCard"));
    content->addWidget(m_setupCard);

    QWidget *panel = livePanel ? livePanel(*m_model, objects) : nullptr;
    if (!panel) {
        panel = makeWrappingLabel(QStringLiteral("Live dictation appears here."), TextStyles::callout(), true);
        panel->setObjectName(QStringLiteral("homeLivePanelPlaceholder"));
    }
    m_livePanel = quilvoThemeCard(panel, 20);
    m_livePanel->setObjectName(QStringLiteral("homeLivePanelCard"));
    content->addWidget(m_livePanel);

    content->addWidget(makeFooter());
    content->addStretch(1);

    connect(m_model, &HomePageModel::changed, this, &HomePage::refresh);
    refresh();
}

QWidget *HomePage::makeWelcomeBanner()
{
    auto *banner = new TintedPanel(10);
    banner->setObjectName(QStringLiteral("homeWelcomeBanner"));
    m_welcomeTint = banner;
    tintWelcomeBanner();
    auto *row = new QHBoxLayout(banner);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    row->addWidget(new QuilvoMark(36, banner), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_welcomeTitle = makeLabel({}, TextStyles::headline(), false, banner);
    m_welcomeText = makeWrappingLabel({}, TextStyles::subheadline(), true, banner);
    texts->addWidget(m_welcomeTitle);
    texts->addWidget(m_welcomeText);
    row->addLayout(texts, 1);
    auto *dismiss = new QPushButton(banner);
    dismiss->setObjectName(QStringLiteral("homeWelcomeDismiss"));
    dismiss->setFlat(true);
    dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    auto *dismissLayout = new QHBoxLayout(dismiss);
    dismissLayout->setContentsMargins(6, 6, 6, 6);
    dismissLayout->addWidget(new SymbolView(QStringLiteral("xmark"), 10, palette().color(SemanticColors::secondaryRole),
                                            dismiss));
    dismiss->setFixedSize(22, 22);
    row->addWidget(dismiss, 0, Qt::AlignTop);
    connect(dismiss, &QPushButton::clicked, m_model, &HomePageModel::dismissWelcomeBanner);
    return banner;
}

QWidget *HomePage::makeFooter()
{
    auto *footer = new QWidget;
    footer->setObjectName(QStringLiteral("homeFooter"));
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    QLabel *version = makeLabel(m_model->versionText(), TextStyles::caption2(), true, footer);
    version->setObjectName(QStringLiteral("homeFooterVersion"));
    row->addWidget(version);
    if (const std::optional<QString> build = m_model->buildText()) {
        QLabel *dot = makeLabel(QStringLiteral("·"), TextStyles::caption2(), true, footer);
        QLabel *number = makeLabel(*build, TextStyles::caption2(), true, footer);
        number->setObjectName(QStringLiteral("homeFooterBuild"));
        for (QLabel *quaternary : {dot, number}) {
            QPalette faded = quaternary->palette();
            faded.setColor(QPalette::WindowText, SemanticColors::withOpacity(faded.color(SemanticColors::secondaryRole), 0.6));
            quaternary->setPalette(faded);
            quaternary->setForegroundRole(QPalette::WindowText);
        }
        row->addWidget(dot);
        row->addWidget(number);
    }
    row->addStretch(1);
    auto *notes = new QPushButton(QStringLiteral("Release notes"), footer);
    notes->setObjectName(QStringLiteral("homeReleaseNotes"));
    notes->setFlat(true);
    notes->setFont(TextStyles::caption2());
    notes->setCursor(Qt::PointingHandCursor);
    connect(notes, &QPushButton::clicked, this, [] {
        UpdatesPaneModel::openHttpsPage(HomePageModel::releaseNotesUrl(),
                                        [](const QUrl &url) { return QDesktopServices::openUrl(url); });
    });
    row->addWidget(notes);
    return footer;
}

void HomePage::tintWelcomeBanner()
{
    const QColor accent = SemanticColors::accent(palette());
    m_welcomeTint->setColors(SemanticColors::withOpacity(accent, 0.06), SemanticColors::withOpacity(accent, 0.15));
}

void HomePage::changeEvent(QEvent *event)
{
    QuilvoThemePage::changeEvent(event);
    // The palette's accent follows the chosen accent colour.
    if (event->type() == QEvent::PaletteChange && m_welcomeTint)
        tintWelcomeBanner();
}

void HomePage::refresh()
{
    m_header->subtitleLabel()->setText(m_model->headerSubtitle());
    m_updateBanner->setVisible(m_model->showsUpdateBanner());
    m_welcomeBanner->setVisible(m_model->showsWelcomeBanner());
    m_welcomeTitle->setText(m_model->welcomeTitle());
    m_welcomeText->setText(m_model->welcomeText());
    m_setupCard->setVisible(m_model->showsSetupSteps());
}
