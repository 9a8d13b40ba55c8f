#pragma once

class QThreadPool;

// The threads for the app's own long work that nobody waits for at once:
// reading dictionaries, warming caches, hashing model files.
//
// Not Qt's global pool: Qt's painting splits large fills across that pool
// and waits for every part, so a job of a second on each of its threads (two
// on a two-core machine) held a paint of the main window for that second.
//
// Waited for before the shared objects go (its jobs use them), and again when
// the application object goes: a quit soon after the start ends the work under
// way, no more.
class BackgroundWork {
public:
    static QThreadPool &pool();
};
