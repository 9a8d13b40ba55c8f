#pragma once

#include "Common/SpeechLanguage.h"
#include "Localization/AppInterfaceLanguage.h"
#include "Recognition/AutomaticOutputLanguage.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;

// The tray menu, built from scratch from what it shows: header, account
// line, dictation toggle, the spoken-language and automatic-output submenus
// (checkable, each item's data the language's raw value), show app,
// settings, permissions and quit. Keyed titles are looked up in the
// interface language at build time. Main thread.
class StatusMenu {
public:
    StatusMenu() = delete;

    struct State {
        AppInterfaceLanguage interfaceLanguage;
        SpeechLanguage selectedLanguage;
        AutomaticOutputLanguage automaticOutputLanguage;
        bool isAuthenticated = false;
        std::optional<QString> email;
    };

    // What the items do; each runs on the main thread when its item is chosen.
    struct Actions {
        std::function<void()> showApp;
        std::function<void()> toggleDictation;
        std::function<void()> openSettings;
        std::function<void()> checkPermissions;
        std::function<void()> quit;
        // The chosen submenu item; its data says which language.
        std::function<void(QAction *)> selectSpeechLanguage;
        std::function<void(QAction *)> selectAutomaticOutput;
    };

    // Not translated: the title of the automatic-output item starts with it.
    static inline const QString automaticOutputPrefix = QStringLiteral("Write Automatic as: ");
    // Ends the account line when the signed-in user's address is not known.
    static inline const QString signedInLabel = QStringLiteral("Signed in");

    // Object names of the items, for whoever looks them up.
    static inline const QString headerName = QStringLiteral("header");
    static inline const QString accountName = QStringLiteral("account");
    static inline const QString dictationName = QStringLiteral("toggleDictation");
    static inline const QString spokenLanguageName = QStringLiteral("spokenLanguage");
    static inline const QString automaticOutputName = QStringLiteral("automaticOutput");
    static inline const QString showAppName = QStringLiteral("showApp");
    static inline const QString settingsName = QStringLiteral("settings");
    static inline const QString permissionsName = QStringLiteral("permissions");
    static inline const QString quitName = QStringLiteral("quit");

    static std::unique_ptr<QMenu> build(const State &state, const Actions &actions);

    // The language a submenu item stands for; none when its data is missing
    // or names no case.
    static std::optional<SpeechLanguage> speechLanguageOf(const QAction *item);
    static std::optional<AutomaticOutputLanguage> automaticOutputOf(const QAction *item);
};
