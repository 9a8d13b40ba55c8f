/*
 * Holds the process-wide cue player in a function-local slot and limits the settings pushed into
 * it. Both shared() and installShared() work on that slot, and configure() stores its values
 * before it calls the cuesConfigured() hook.
 */
#include "AudioCuePlayer.h"

#include <cmath>

namespace {

std::unique_ptr<AudioCuePlayer> &sharedSlot()
{
    static std::unique_ptr<AudioCuePlayer> slot;
    return slot;
}

} // namespace

AudioCuePlayer &AudioCuePlayer::shared()
{
    std::unique_ptr<AudioCuePlayer> &slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<AudioCuePlayer>();
    return *slot;
}

void AudioCuePlayer::installShared(std::unique_ptr<AudioCuePlayer> player)
{
    std::unique_ptr<AudioCuePlayer> &slot = sharedSlot();
    // The new player starts with the cues and volume already pushed into the old one.
    if (slot && player)
        player->configure(slot->m_start, slot->m_stop, slot->m_volume);
    // The old player is destroyed here, so references taken earlier from shared() must not be used
    // afterwards. A null player empties the slot, and the next shared() call makes a base player
    // with default settings.
    slot = std::move(player);
}

void AudioCuePlayer::configure(SystemSoundCue startSound, SystemSoundCue stopSound, float volume)
{
    m_start = startSound;
    m_stop = stopSound;
    m_volume = limitedVolume(volume);
    cuesConfigured();
}

float AudioCuePlayer::limitedVolume(float volume)
{
    // Without the isnan test, std::min would return the NaN and the comparison below would let it
    // through.
    const float upper = std::isnan(volume) ? 1.0f : std::min(volume, 1.0f);
    return upper < 0.0f ? 0.0f : upper;
}

void AudioCuePlayer::playCue(SystemSoundCue, float)
{
}
