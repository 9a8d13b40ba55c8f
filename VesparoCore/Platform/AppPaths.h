#pragma once

#include <QString>

// Where Quilvo keeps its files on this machine. Paths are read from the
// environment on every call so tests can point them at temporary folders.
class AppPaths {
public:
    // $XDG_DATA_HOME/Vesparo (default ~/.local/share/Vesparo).
    static QString dataDirectory();
    // $XDG_CONFIG_HOME/Quilvo (default ~/.config/Quilvo).
    static QString configDirectory();

    static QString preferencesFile();        // <config>/preferences.json
    static QString databaseFile();           // <data>/Quilvo.sqlite3
    static QString modelsDirectory();        // <data>/Models
    static QString pendingRecordingsDirectory(); // <data>/PendingRecordings
    static QString historyAudioDirectory();  // <data>/HistoryAudio

    // The folder of the running program; helper programs live beside it.
    static QString executableDirectory();

    // Creates the folder and its missing parents with mode 0700. An existing
    // folder keeps its mode. Returns false when it cannot be created.
    static bool ensurePrivateDirectory(const QString &path);
};
