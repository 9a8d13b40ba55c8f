#include "MainWindowPages.h"

#include "MainWindow/MainWindowObjects.h"

#include "AccountPages/AccountPage.h"
#include "AccountPages/HelpMenu.h"
#include "AccountPages/LegalPage.h"
#include "AccountPages/PrivacyPage.h"
#include "AccountPages/SupportTicketSheet.h"
#include "Dictionary/DictionaryPage.h"
#include "Home/HomeLivePanel.h"
#include "Home/HomePageModel.h"
#include "History/HistoryPage.h"
#include "Insights/InsightsView.h"
#include "Notes/NotesView.h"
#include "Preferences/PreferencesControls.h"
#include "Preferences/PreferencesView.h"
#include "Updates/UpdatesView.h"

#include "Audio/AudioCuePlayer.h"
#include "Audio/HistoryTakePlayer.h"
#include "Coordinator/DictationCoordinator.h"
#include "Coordinator/RewriteSession.h"
#include "Stores/TranscriptHistoryEntry.h"
#include "Writing/LocalWritingSession.h"
#include "Writing/RewriteKeyStore.h"

#include <QDialog>
#include <QPointer>

#include <memory>

const MainWindowPages::PageFactory &MainWindowPages::factory(AppSection section) const
{
    static const PageFactory none;
    switch (section.value()) {
    case AppSection::home:
        return none;
    case AppSection::notes:
        return notes;
    case AppSection::history:
        return history;
    case AppSection::insights:
        return insights;
    case AppSection::dictionary:
        return dictionary;
    case AppSection::preferences:
        return preferences;
    case AppSection::account:
        return account;
    case AppSection::updates:
        return updates;
    case AppSection::privacy:
        return privacy;
    case AppSection::legal:
        return legal;
    }
    return none;
}

MainWindowPages MainWindowPages::standard()
{
    MainWindowPages pages;
    // A page whose store or service the delegate was built without (test
    // doubles) is left as a placeholder.
    pages.notes = [](MainWindowPageContext &c) -> QWidget * {
        if (!c.objects.noteStore)
            return nullptr;
        return new NotesView(*c.objects.noteStore, c.objects.coordinator, c.objects.settings);
    };
    pages.history = [](MainWindowPageContext &c) -> QWidget * {
        if (!c.objects.historyStore)
            return nullptr;
        return new HistoryPage(*c.objects.historyStore, c.objects.dictionaryStore, c.objects.settings,
                               HistoryTakePlayer::shared(),
                               [create = c.createNote](const TranscriptHistoryEntry &entry) { create(entry.text); });
    };
    pages.insights = [](MainWindowPageContext &c) -> QWidget * {
        if (!c.objects.historyStore)
            return nullptr;
        return new InsightsView(*c.objects.historyStore, c.objects.settings);
    };
    pages.dictionary = [](MainWindowPageContext &c) -> QWidget * {
        return new DictionaryPage(c.objects.settings, c.objects.dictionaryStore);
    };
    pages.preferences = [](MainWindowPageContext &c) -> QWidget * {
        if (!c.objects.appStyleStore)
            return nullptr;
        auto *page = new PreferencesView(PreferencesServices{c.objects.settings, c.objects.modelInstaller,
                                                             c.modelIntegrity, *c.objects.appStyleStore,
                                                             RewriteSession::shared(), RewriteKeyStore::shared(),
                                                             AudioCuePlayer::shared(), c.readiness});
        // The window's tab (set by navigation and the help menu) and the
        // page's tab follow each other.
        MainWindowState &state = c.state;
        page->selectTab(state.preferencesTab());
        QObject::connect(&state, &MainWindowState::preferencesTabChanged, page,
                         [page, &state] { page->selectTab(state.preferencesTab()); });
        QObject::connect(page, &PreferencesView::selectedTabChanged, &state,
                         [&state](PreferencesTab tab) { state.setPreferencesTab(tab); });
        return page;
    };
    pages.account = [](MainWindowPageContext &c) -> QWidget * {
        if (!c.objects.authManager)
            return nullptr;
        DictationCoordinator &coordinator = c.objects.coordinator;
        auto *page = new AccountPage(*c.objects.authManager, c.objects.settings, c.objects.dictionaryStore,
                                     [&coordinator] { coordinator.togglePreviewDictation(); });
        MainWindowState &state = c.state;
        QObject::connect(page, &AccountPage::homeRequested, &state,
                         [&state] { state.select(AppSection(AppSection::home)); });
        return page;
    };
    pages.updates = [](MainWindowPageContext &c) -> QWidget * {
        if (!c.objects.updateController)
            return nullptr;
        return new UpdatesView(c.objects.settings, *c.objects.updateController);
    };
    pages.privacy = [](MainWindowPageContext &c) -> QWidget * {
        return new PrivacyPage(c.objects.settings, c.objects.permissionCenter);
    };
    pages.legal = [](MainWindowPageContext &c) -> QWidget * { return new LegalPage(c.objects.settings); };
    pages.homeLivePanel = [](HomePageModel &home, const MainWindowObjects &objects) -> QWidget * {
        auto *panel = new HomeLivePanel(objects.settings, objects.coordinator, RewriteSession::shared(),
                                        LocalWritingSession::shared(),
                                        [&home](const QString &text) { home.saveNote(text); });
        const auto follow = [panel, &home] { panel->setReady(home.isReady()); };
        QObject::connect(&home, &HomePageModel::changed, panel, follow);
        follow();
        return panel;
    };
    pages.helpButton = [](const QColor &, const SidebarHelpActions &actions) -> QWidget * {
        return new SidebarHelpButton(actions);
    };
    pages.supportSheet = [](MainWindowPageContext &c, SupportSheetKind kind, QWidget *parent) -> QDialog * {
        if (!c.objects.authManager)
            return nullptr;
        // The sheet asks to be closed; the window clears its mode when it has.
        auto closer = std::make_shared<QPointer<QDialog>>();
        auto *sheet = new SupportTicketSheet(
            *c.objects.authManager, c.objects.settings,
            kind == SupportSheetKind::issue ? SupportSheetMode::issue : SupportSheetMode::feedback,
            [closer] {
                if (*closer)
                    (*closer)->done(QDialog::Rejected);
            },
            parent);
        *closer = sheet;
        return sheet;
    };
    return pages;
}
