#pragma once

#include "Audio/CueSound.h"
#include "Audio/SystemSoundCue.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

// The one player of the record-start and record-stop cues. It keeps the two
// cues and the volume that the settings push into it, limiting the volume to
// 0...1, and plays cues through a sound library: each sound is looked up once
// and kept for the rest of the run (a failed lookup is not kept and is tried
// again next time). Without a library it plays nothing. Main thread only;
// nothing blocks and nothing fails.
class AudioCuePlayer {
public:
    // Loads "Tink" and "Pop", the default cues, at once.
    explicit AudioCuePlayer(std::unique_ptr<CueSoundLibrary> sounds = nullptr);
    virtual ~AudioCuePlayer();
    AudioCuePlayer(const AudioCuePlayer &) = delete;
    AudioCuePlayer &operator=(const AudioCuePlayer &) = delete;

    // The program's player (kept by the open SharedObjectScope), made on
    // first use (start Tink, stop Pop, volume 1.0, silent) unless one was
    // installed before.
    static AudioCuePlayer &shared();
    // Replaces the program's player (the application installs the one with
    // the real sounds at start-up); the new one takes over the current cues
    // and volume.
    static void installShared(std::unique_ptr<AudioCuePlayer> player);

    void configure(SystemSoundCue startSound, SystemSoundCue stopSound, float volume);

    SystemSoundCue startSound() const { return m_start; }
    SystemSoundCue stopSound() const { return m_stop; }
    float volume() const { return m_volume; }

    void playRecordStart() { playCue(m_start, m_volume); }
    void playRecordStop() { playCue(m_stop, m_volume); }
    // Plays `sound` at `volume` (limited to 0...1) or at the current volume;
    // the stored cues and volume stay as they are.
    void preview(SystemSoundCue sound, std::optional<float> volume = std::nullopt);

    // The smaller of the value and 1.0 (not a number counts as 1.0), then
    // 0.0 for a negative result.
    static float limitedVolume(float volume);

protected:
    // Plays one cue: nothing for "None" or a sound that cannot be had;
    // otherwise the sound is stopped, set to the volume and started.
    virtual void playCue(SystemSoundCue cue, float volume);
    // Called after every configure(), with the new cues and volume in place.
    virtual void cuesConfigured() {}

private:
    std::shared_ptr<CueSound> soundNamed(const QString &name);

    std::unique_ptr<CueSoundLibrary> m_sounds;
    // Only grows: a sound that was found is never loaded twice.
    QHash<QString, std::shared_ptr<CueSound>> m_soundCache;
    SystemSoundCue m_start = SystemSoundCue::tink;
    SystemSoundCue m_stop = SystemSoundCue::pop;
    float m_volume = 1.0f;
};
