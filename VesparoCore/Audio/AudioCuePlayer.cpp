#include "Audio/AudioCuePlayer.h"

#include "Common/SharedObjectScope.h"

#include <cmath>

AudioCuePlayer::AudioCuePlayer(std::unique_ptr<CueSoundLibrary> sounds) : m_sounds(std::move(sounds))
{
    soundNamed(SystemSoundCue(SystemSoundCue::tink).rawValue());
    soundNamed(SystemSoundCue(SystemSoundCue::pop).rawValue());
}

AudioCuePlayer::~AudioCuePlayer() = default;

AudioCuePlayer &AudioCuePlayer::shared()
{
    return SharedObjectScope::instance<AudioCuePlayer>([] { return std::make_unique<AudioCuePlayer>(); });
}

void AudioCuePlayer::installShared(std::unique_ptr<AudioCuePlayer> player)
{
    // The new player starts with the cues and volume already pushed into the old one.
    if (const AudioCuePlayer *previous = SharedObjectScope::existing<AudioCuePlayer>(); previous && player)
        player->configure(previous->m_start, previous->m_stop, previous->m_volume);
    SharedObjectScope::install(std::move(player));
}

void AudioCuePlayer::configure(SystemSoundCue startSound, SystemSoundCue stopSound, float volume)
{
    m_start = startSound;
    m_stop = stopSound;
    m_volume = limitedVolume(volume);
    cuesConfigured();
}

void AudioCuePlayer::preview(SystemSoundCue sound, std::optional<float> volume)
{
    playCue(sound, volume ? limitedVolume(*volume) : m_volume);
}

float AudioCuePlayer::limitedVolume(float volume)
{
    const float upper = std::isnan(volume) ? 1.0f : std::min(volume, 1.0f);
    return upper < 0.0f ? 0.0f : upper;
}

void AudioCuePlayer::playCue(SystemSoundCue cue, float volume)
{
    if (cue.isMuted())
        return;
    const std::shared_ptr<CueSound> sound = soundNamed(cue.rawValue());
    if (!sound)
        return;
    // Stopping first restarts a sound that still plays instead of overlapping it.
    sound->stop();
    sound->setVolume(volume);
    sound->play();
}

std::shared_ptr<CueSound> AudioCuePlayer::soundNamed(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String("None") || !m_sounds)
        return nullptr;
    if (const auto cached = m_soundCache.constFind(name); cached != m_soundCache.constEnd())
        return cached.value();
    std::shared_ptr<CueSound> sound = m_sounds->soundNamed(name);
    if (sound)
        m_soundCache.insert(name, sound);
    return sound;
}
