#include "SettingsView.h"

#include "Home/HomePage.h"
#include "Home/ModelIntegrityCheck.h"
#include "MainWindow/MainWindowState.h"
#include "MainWindow/Readiness.h"
#include "MainWindow/SidebarModel.h"
#include "MainWindow/SidebarView.h"
#include "MainWindow/StartupNoticeBanner.h"
#include "MainWindow/WindowWidgets.h"

#include "Account/AuthManager.h"
#include "Integration/PermissionCenter.h"
#include "Settings/AppSettings.h"
#include "Stores/NoteStore.h"
#include "Theme/QuilvoPageChrome.h"
#include "Theme/ThemeSwitcherButton.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QStackedWidget>

namespace {

bool isKept(AppSection section)
{
    switch (section.value()) {
    case AppSection::notes:
    case AppSection::history:
    case AppSection::insights:
    case AppSection::updates:
        return false;
    default:
        return true;
    }
}

} // namespace

SettingsView::SettingsView(const MainWindowObjects &objects, MainWindowPages pages, QWidget *parent)
    : QWidget(parent), m_objects(objects), m_pages(std::move(pages))
{
    setObjectName(QStringLiteral("settingsView"));
    m_state = new MainWindowState(this);
    m_readiness = new Readiness(objects.permissionCenter, objects.settings, objects.modelInstaller, this);
    m_integrity = new ModelIntegrityCheck(objects.settings, this);
    m_context = std::make_unique<MainWindowPageContext>(MainWindowPageContext{
        m_objects, *m_state, *m_integrity, [this](const QString &text) { createNote(text); }, m_readiness});
    m_sidebarModel = new SidebarModel(objects.settings, *m_readiness, *m_state, {}, this);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = new SidebarView(*m_sidebarModel, *m_state, m_pages, this);
    row->addWidget(m_sidebar);

    m_wash = QuilvoPageChrome::accentWash(objects.settings.effectiveAccentColor(), this);
    m_wash->setObjectName(QStringLiteral("detail"));
    auto *detail = new QVBoxLayout(m_wash);
    detail->setContentsMargins(0, 0, 0, 0);
    detail->setSpacing(0);
    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(16, 4, 4, 4);
    m_title = makeLabel({}, TextStyles::headline(), false, m_wash);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    toolbar->addWidget(m_title);
    toolbar->addStretch(1);
    auto *switcher = new ThemeSwitcherButton(objects.settings, m_wash);
    switcher->setObjectName(QStringLiteral("themeSwitcher"));
    toolbar->addWidget(switcher);
    detail->addLayout(toolbar);
    if (objects.notices) {
        auto *notices = new StartupNoticeBanner(*objects.notices, m_wash);
        auto *noticeRow = new QHBoxLayout;
        noticeRow->setContentsMargins(16, 4, 16, 8);
        noticeRow->addWidget(notices);
        detail->addLayout(noticeRow);
    }
    m_stack = new QStackedWidget(m_wash);
    m_stack->setObjectName(QStringLiteral("pages"));
    detail->addWidget(m_stack, 1);
    row->addWidget(m_wash, 1);

    m_home = new HomePage(m_objects, *m_state, *m_readiness, *m_integrity, m_pages.homeLivePanel);
    m_kept.insert(int(AppSectionCase::home), m_home);
    m_stack->addWidget(m_home);

    connect(&objects.settings, &AppSettings::effectiveColorsChanged, this,
            [this] { m_wash->setAccent(m_objects.settings.effectiveAccentColor()); });
    connect(&objects.settings, &AppSettings::interfaceLanguageChanged, this, &SettingsView::updateTitle);
    connect(m_state, &MainWindowState::selectionChanged, this, &SettingsView::showSection);
    connect(m_state, &MainWindowState::supportSheetChanged, this, &SettingsView::followSupportSheet);
    m_state->follow(NavigationBus::shared());
    followAuthManager();
    showSection();
}

SettingsView::~SettingsView()
{
    if (m_sheet)
        delete m_sheet.data();
}

QWidget *SettingsView::currentPage() const
{
    return m_stack->currentWidget();
}

QString SettingsView::pageTitle() const
{
    return m_title->text();
}

void SettingsView::createNote(const QString &text)
{
    if (!m_objects.noteStore)
        return;
    m_objects.noteStore->createFromTranscript(text, QDateTime::currentDateTime());
    m_state->select(AppSection::notes);
}

void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_objects.permissionCenter.refresh();
}

QWidget *SettingsView::placeholder(AppSection section)
{
    auto *page = new QuilvoThemePage;
    page->contentLayout()->addWidget(new QuilvoPageHeader(section.title(m_objects.settings.interfaceLanguage()),
                                                          QStringLiteral("This page is not available yet.")));
    page->contentLayout()->addStretch(1);
    page->setObjectName(QStringLiteral("placeholderPage"));
    return page;
}

QWidget *SettingsView::pageFor(AppSection section)
{
    if (QWidget *kept = m_kept.value(int(section.value())))
        return kept;
    const MainWindowPages::PageFactory &factory = m_pages.factory(section);
    QWidget *page = factory ? factory(*m_context) : nullptr;
    if (!page)
        page = placeholder(section);
    page->setProperty("appSection", section.rawValue());
    if (isKept(section))
        m_kept.insert(int(section.value()), page);
    m_stack->addWidget(page);
    return page;
}

void SettingsView::showSection()
{
    const AppSection section = m_state->shownSection();
    QWidget *previous = m_transient;
    QWidget *page = pageFor(section);
    m_transient = isKept(section) ? nullptr : page;
    m_stack->setCurrentWidget(page);
    // A page built for one showing goes once it is off screen.
    if (previous && previous != page) {
        m_stack->removeWidget(previous);
        previous->hide();
        previous->deleteLater();
    }
    updateTitle();
}

void SettingsView::updateTitle()
{
    QWidget *page = m_stack->currentWidget();
    const QString own = page && page != m_home ? page->windowTitle() : QString();
    m_title->setText(own.isEmpty() ? m_state->shownSection().title(m_objects.settings.interfaceLanguage()) : own);
}

void SettingsView::followSupportSheet()
{
    const std::optional<SupportSheetKind> kind = m_state->supportSheet();
    if (m_sheet && m_sheetKind == kind)
        return;
    if (m_sheet) {
        QDialog *old = m_sheet;
        m_sheet = nullptr;
        disconnect(old, nullptr, this, nullptr);
        old->close();
        old->deleteLater();
    }
    m_sheetKind = kind;
    if (!kind)
        return;
    QDialog *sheet = m_pages.supportSheet ? m_pages.supportSheet(*m_context, *kind, this) : nullptr;
    if (!sheet) {
        sheet = new QDialog(this);
        auto *layout = new QVBoxLayout(sheet);
        layout->addWidget(makeWrappingLabel(QStringLiteral("Support requests are not available yet."),
                                            TextStyles::body()));
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, sheet);
        connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
        layout->addWidget(buttons);
    }
    sheet->setObjectName(QStringLiteral("supportSheet"));
    sheet->setWindowModality(Qt::WindowModal);
    m_sheet = sheet;
    // However the sheet ends, the mode is cleared, so the next request opens a new one.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_sheet != sheet)
            return;
        m_sheet = nullptr;
        m_sheetKind.reset();
        sheet->deleteLater();
        m_state->setSupportSheet(std::nullopt);
    });
    sheet->open();
}

void SettingsView::followAuthManager()
{
    AuthManager *manager = m_objects.authManager;
    if (!manager)
        return;
    const auto update = [this, manager] {
        const std::optional<SupabaseUser> &user = manager->currentUser();
        m_sidebarModel->setProfileName(user ? std::optional<QString>(user->displayName()) : std::nullopt);
    };
    connect(manager, &AuthManager::currentUserChanged, this, update);
    update();
}
