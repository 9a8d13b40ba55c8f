#pragma once

class AppSettings;
class AppUpdateController;
class AppStyleStore;
class AuthManager;
class DictationCoordinator;
class ModelInstaller;
class NoteStore;
class PermissionCenter;
class PersonalDictionaryStore;
class PreferencesStore;
class StartupNotices;
class TranscriptHistoryStore;
class UpdateStatusSource;

// The shared objects a main window's pages are built with, owned by the
// application delegate and outliving every window. The pointers are set in
// the running application; a delegate built on test doubles of the stores or
// the account leaves them null, and the pages that need one are then not
// built.
struct MainWindowObjects {
    AppSettings &settings;
    // The standard preferences store (the welcome banner's flag).
    PreferencesStore &preferences;
    PersonalDictionaryStore &dictionaryStore;
    TranscriptHistoryStore *historyStore = nullptr;
    NoteStore *noteStore = nullptr;
    AppStyleStore *appStyleStore = nullptr;
    PermissionCenter &permissionCenter;
    DictationCoordinator &coordinator;
    AuthManager *authManager = nullptr;
    ModelInstaller &modelInstaller;
    UpdateStatusSource &updates;
    // The Updates page's controller; null when a test brings its own update control.
    AppUpdateController *updateController = nullptr;
    // What the start did about damaged or foreign files, above every page;
    // null: no banner.
    StartupNotices *notices = nullptr;
};
