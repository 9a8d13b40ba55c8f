#include "StatusMenu.h"

#include "StatusIcons.h"

#include "Localization/LocalizedStrings.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>

namespace {

QAction *addItem(QMenu &menu, const QString &name, const QString &title, const std::function<void()> &run,
                 const QKeySequence &shortcut = {})
{
    QAction *item = menu.addAction(title);
    item->setObjectName(name);
    if (!shortcut.isEmpty()) {
        item->setShortcut(shortcut);
        item->setShortcutVisibleInContextMenu(true);
    }
    if (run)
        QObject::connect(item, &QAction::triggered, item, [run] { run(); });
    return item;
}

template <typename Language>
void addLanguageItems(QMenu &submenu, const QList<Language> &languages, const Language &current,
                      const std::function<void(QAction *)> &select)
{
    auto *group = new QActionGroup(&submenu);
    for (const Language &language : languages) {
        QAction *item = submenu.addAction(language.displayName());
        item->setCheckable(true);
        item->setChecked(language.rawValue() == current.rawValue());
        item->setData(language.rawValue());
        group->addAction(item);
        if (select)
            QObject::connect(item, &QAction::triggered, item, [select, item] { select(item); });
    }
}

} // namespace

std::unique_ptr<QMenu> StatusMenu::build(const State &state, const Actions &actions)
{
    const auto tr = [&state](const char *key) { return LocalizedStrings::tr(QString::fromLatin1(key), state.interfaceLanguage); };
    auto menu = std::make_unique<QMenu>();

    QAction *header = addItem(*menu, headerName, QStringLiteral("Quilvo"), {});
    header->setEnabled(false);

    QAction *account = nullptr;
    if (state.isAuthenticated) {
        account = addItem(*menu, accountName,
                          tr("account") + QStringLiteral(": ") + state.email.value_or(signedInLabel), actions.showApp);
        account->setIcon(StatusIcons::signedIn());
    } else {
        account = addItem(*menu, accountName, tr("signInWithWeb"), actions.showApp);
        account->setIcon(StatusIcons::signedOut());
    }
    menu->addSeparator();

    addItem(*menu, dictationName, tr("menuToggleDictation"), actions.toggleDictation, QKeySequence(QStringLiteral("Ctrl+D")));

    QMenu *spoken = menu->addMenu(tr("speechLanguage") + QStringLiteral(": ") + state.selectedLanguage.displayName());
    spoken->menuAction()->setObjectName(spokenLanguageName);
    addLanguageItems(*spoken, SpeechLanguage::allCases(), state.selectedLanguage, actions.selectSpeechLanguage);

    QMenu *automatic = menu->addMenu(automaticOutputPrefix + state.automaticOutputLanguage.displayName());
    automatic->menuAction()->setObjectName(automaticOutputName);
    addLanguageItems(*automatic, AutomaticOutputLanguage::allCases(), state.automaticOutputLanguage,
                     actions.selectAutomaticOutput);
    menu->addSeparator();

    addItem(*menu, showAppName, tr("menuShowApp"), actions.showApp);
    addItem(*menu, settingsName, tr("menuSettings"), actions.openSettings, QKeySequence(QStringLiteral("Ctrl+,")));
    addItem(*menu, permissionsName, tr("menuPermissions"), actions.checkPermissions,
            QKeySequence(QStringLiteral("Ctrl+P")));
    menu->addSeparator();
    addItem(*menu, quitName, tr("menuQuit"), actions.quit, QKeySequence(QStringLiteral("Ctrl+Q")));
    return menu;
}

std::optional<SpeechLanguage> StatusMenu::speechLanguageOf(const QAction *item)
{
    if (!item || item->data().typeId() != QMetaType::QString)
        return std::nullopt;
    return SpeechLanguage::fromRawValue(item->data().toString());
}

std::optional<AutomaticOutputLanguage> StatusMenu::automaticOutputOf(const QAction *item)
{
    if (!item || item->data().typeId() != QMetaType::QString)
        return std::nullopt;
    return AutomaticOutputLanguage::fromRawValue(item->data().toString());
}
