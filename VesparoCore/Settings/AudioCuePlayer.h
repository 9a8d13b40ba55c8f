#pragma once

#include "Audio/SystemSoundCue.h"

#include <memory>

// The one player of the record-start and record-stop cues. It keeps the two
// cues and the volume that the settings push into it, limiting the volume to
// 0...1. Making sound is left to a backend: a subclass overrides playCue();
// this base plays nothing.
class AudioCuePlayer {
public:
    AudioCuePlayer() = default;
    virtual ~AudioCuePlayer() = default;
    AudioCuePlayer(const AudioCuePlayer &) = delete;
    AudioCuePlayer &operator=(const AudioCuePlayer &) = delete;

    // The process-wide player, made on first use (start Tink, stop Pop,
    // volume 1.0) unless one was installed before.
    static AudioCuePlayer &shared();
    // Replaces the process-wide player (the audio backend, at start-up); the
    // new one takes over the current cues and volume.
    static void installShared(std::unique_ptr<AudioCuePlayer> player);

    void configure(SystemSoundCue startSound, SystemSoundCue stopSound, float volume);

    SystemSoundCue startSound() const { return m_start; }
    SystemSoundCue stopSound() const { return m_stop; }
    float volume() const { return m_volume; }

    void playRecordStart() { playCue(m_start, m_volume); }
    void playRecordStop() { playCue(m_stop, m_volume); }

    // The smaller of the value and 1.0 (not a number counts as 1.0), then
    // 0.0 for a negative result.
    static float limitedVolume(float volume);

protected:
    // Plays one cue; "None" should play nothing.
    virtual void playCue(SystemSoundCue cue, float volume);
    // Called after every configure(), with the new cues and volume in place.
    virtual void cuesConfigured() {}

private:
    SystemSoundCue m_start = SystemSoundCue::tink;
    SystemSoundCue m_stop = SystemSoundCue::pop;
    float m_volume = 1.0f;
};
