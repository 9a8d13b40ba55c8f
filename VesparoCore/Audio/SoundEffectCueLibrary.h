#pragma once

#include "Audio/CueSound.h"

// The cue sounds of the application: short tones synthesised at build time
// and compiled in as resources (":/cues/<Name>.wav"), played through
// QSoundEffect on the default output. A name without such a resource has no
// sound. Main thread only (QSoundEffect objects live there).
class SoundEffectCueLibrary : public CueSoundLibrary {
public:
    std::shared_ptr<CueSound> soundNamed(const QString &name) override;

    // The resource holding the sound of `name`, or empty for a name that is
    // not a plain word.
    static QString resourcePath(const QString &name);
};
