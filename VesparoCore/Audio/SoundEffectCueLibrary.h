#pragma once

#include "Audio/CueSound.h"

#include <chrono>
#include <memory>

// The cue sounds of the application: short tones synthesised at build time
// and compiled in as resources (":/cues/<Name>.wav"), played through
// QSoundEffect on the default output. A name without such a resource has no
// sound.
//
// The sound effects live on a thread of their own ("quilvo-cues"): a sound
// server that stops answering holds that thread, never the caller's (the
// main thread, at the end of a take). While one cue's requests are still
// waiting there, further requests for it are dropped rather than piled up.
// The destructor waits for that thread at most closeWait and otherwise
// leaves it behind.
//
// soundNamed() and the sounds' calls come from one thread (the main thread).
class SoundEffectCueLibrary : public CueSoundLibrary {
public:
    static constexpr std::chrono::milliseconds closeWait{1500};
    // Requests of one sound that may wait on the cue thread.
    static constexpr int requestLimit = 6;

    SoundEffectCueLibrary();
    ~SoundEffectCueLibrary() override;
    SoundEffectCueLibrary(const SoundEffectCueLibrary &) = delete;
    SoundEffectCueLibrary &operator=(const SoundEffectCueLibrary &) = delete;

    std::shared_ptr<CueSound> soundNamed(const QString &name) override;

    // The resource holding the sound of `name`, or empty for a name that is
    // not a plain word.
    static QString resourcePath(const QString &name);

    // A cue thread left behind still waits on the sound server; Qt
    // Multimedia's exit handler would then abort the program. Any thread.
    static bool isWaitingForSoundServer();

    class CueThread;

private:
    std::shared_ptr<CueThread> m_thread;
};
