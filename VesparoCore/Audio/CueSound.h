#pragma once

#include <QString>

#include <memory>

// One loaded cue sound. Every use of a name shares one object, so a cue that
// comes while the same sound still plays cuts it off. Main thread only.
class CueSound {
public:
    virtual ~CueSound() = default;
    virtual void stop() = 0;
    // 0.0 ... 1.0, already limited by the caller.
    virtual void setVolume(float volume) = 0;
    // Returns at once; the sound plays on its own.
    virtual void play() = 0;
};

// Where cue sounds come from: looks a sound up by its name ("Tink", "Pop", ...).
// Main thread only.
class CueSoundLibrary {
public:
    virtual ~CueSoundLibrary() = default;
    // A new sound object, or null when there is no sound of that name.
    virtual std::shared_ptr<CueSound> soundNamed(const QString &name) = 0;
};
