#pragma once

#include <memory>

class AppSettings;
class AppStyleMemory;
class DictationCoordinator;
class PersonalDictionaryStore;
class TakeHistory;

// The dictation coordinator together with the services it uses and does not
// own: recorder, recogniser, transcript processing, text inserter, media
// silencing, microphone check and clock. Destroying the engine destroys the
// coordinator first, then stops the speech worker, then the services.
// Main thread.
class DictationEngine {
public:
    // What the engine borrows from the application; all must outlive it.
    struct Inputs {
        AppSettings &settings;
        PersonalDictionaryStore &dictionaryStore;
        TakeHistory &history;
        AppStyleMemory &appStyles;
    };

    virtual ~DictationEngine() = default;
    virtual DictationCoordinator &coordinator() = 0;
};

// The engine of the running application, on the real services.
std::unique_ptr<DictationEngine> makeSystemDictationEngine(const DictationEngine::Inputs &inputs);
