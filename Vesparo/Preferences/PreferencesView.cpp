#include "Preferences/PreferencesView.h"

#include "Localization/LocalizedStrings.h"
#include "Preferences/AppearancePreferencesView.h"
#include "Preferences/LanguagePreferencesView.h"
#include "Preferences/PreferencesControls.h"
#include "Preferences/RewritePreferencesView.h"
#include "Preferences/ShortcutPreferencesView.h"
#include "Preferences/SoundPreferencesView.h"
#include "Preferences/WritingPreferencesView.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

PreferencesView::PreferencesView(const PreferencesServices &services, QWidget *parent)
    : QuilvoThemePage(parent), m_services(services)
{
    setObjectName(QStringLiteral("preferencesPage"));
    contentLayout()->addWidget(new QuilvoPageHeader(title(), subtitle(), std::nullopt, std::nullopt,
                                                    QuilvoPageHeader::defaultBadgeColor(), column()));

    auto *bar = new QWidget(column());
    bar->setObjectName(QStringLiteral("preferencesTabBar"));
    bar->setAccessibleName(QStringLiteral("Preferences section"));
    auto *segments = new QHBoxLayout(bar);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_tabs = new QButtonGroup(this);
    using PreferencesControls::makeSegment;
    const QList<PreferencesTab> tabs = PreferencesTab::allCases();
    for (int i = 0; i < tabs.size(); ++i) {
        auto *segment = new QPushButton(tabs.at(i).title(), bar);
        segment->setObjectName(QStringLiteral("preferencesTab-") + tabs.at(i).rawValue());
        makeSegment(segment);
        segment->setAccessibleDescription(QStringLiteral("Preferences section"));
        m_tabs->addButton(segment, i);
        segments->addWidget(segment, 1);
    }
    contentLayout()->addWidget(quilvoThemeCard(bar, 14));

    m_bodySlot = new QWidget(column());
    auto *slot = new QVBoxLayout(m_bodySlot);
    slot->setContentsMargins(0, 0, 0, 0);
    contentLayout()->addWidget(m_bodySlot);
    contentLayout()->addStretch();

    connect(m_tabs, &QButtonGroup::idClicked, this, [this](int index) {
        const QList<PreferencesTab> all = PreferencesTab::allCases();
        if (index >= 0 && index < all.size())
            selectTab(all.at(index));
    });
    buildBody();
}

PreferencesView::~PreferencesView()
{
    // A tab's body stops what it runs (the shortcut recorder) before it goes.
    if (m_body)
        m_body->disappeared();
}

QString PreferencesView::subtitle()
{
    return LocalizedStrings::linuxWording(
        QStringLiteral("Language, writing, rewrite, sound, look, and shortcut \u2014 all stay on this Mac."));
}

std::optional<PreferencesTab> PreferencesView::tabFor(NavigationBus::Destination destination)
{
    switch (destination) {
    case NavigationBus::Destination::preferences:
        return PreferencesTab::sound;
    case NavigationBus::Destination::preferencesAppearance:
        return PreferencesTab::appearance;
    default:
        return std::nullopt;
    }
}

QList<QAbstractButton *> PreferencesView::tabButtons() const
{
    return m_tabs->buttons();
}

void PreferencesView::selectTab(PreferencesTab tab)
{
    if (tab == m_tab && m_body) {
        // Already shown; the bar still reflects it.
        if (QAbstractButton *button = m_tabs->button(PreferencesTab::allCases().indexOf(tab)))
            button->setChecked(true);
        return;
    }
    m_tab = tab;
    buildBody();
    emit selectedTabChanged(tab);
}

void PreferencesView::buildBody()
{
    if (QAbstractButton *button = m_tabs->button(PreferencesTab::allCases().indexOf(m_tab)))
        button->setChecked(true);
    if (m_body) {
        m_body->disappeared();
        // The old body may be running the click that replaced it.
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = makeBody(m_tab);
    m_body->setParent(m_bodySlot);
    m_bodySlot->layout()->addWidget(m_body);
    if (isVisible())
        m_body->appeared();
}

PreferencesTabBody *PreferencesView::makeBody(PreferencesTab tab)
{
    const PreferencesServices &s = m_services;
    switch (tab) {
    case PreferencesTab::language:
        return new LanguagePreferencesView(s.settings, s.modelInstaller, s.modelIntegrity, s.readiness);
    case PreferencesTab::writing:
        return new WritingPreferencesView(s.settings, s.appStyles);
    case PreferencesTab::rewrite:
        return new RewritePreferencesView(s.settings, s.rewriteSession, s.rewriteKeys);
    case PreferencesTab::sound:
        return new SoundPreferencesView(s.settings, s.cuePlayer);
    case PreferencesTab::appearance:
        return new AppearancePreferencesView(s.settings);
    case PreferencesTab::shortcut:
        break;
    }
    return new ShortcutPreferencesView(s.settings);
}

void PreferencesView::showEvent(QShowEvent *event)
{
    QuilvoThemePage::showEvent(event);
    if (!event->spontaneous() && m_body)
        m_body->appeared();
}

void PreferencesView::hideEvent(QHideEvent *event)
{
    QuilvoThemePage::hideEvent(event);
    if (!event->spontaneous() && m_body)
        m_body->disappeared();
}
