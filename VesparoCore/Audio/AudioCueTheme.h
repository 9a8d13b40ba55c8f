#pragma once

#include "Common/RawValueEnum.h"
#include "Audio/SystemSoundCue.h"

#include <array>

// A named pair of start and stop cues. The raw value is the picker's text.
enum class AudioCueThemeCase { subtle, chime, crystal, softDrop, sonar, playful, custom };

class AudioCueTheme : public RawValueEnum<AudioCueTheme, AudioCueThemeCase> {
public:
    using enum AudioCueThemeCase;

    struct Entry {
        AudioCueThemeCase value;
        const char *rawValue;
        SystemSoundCueCase start;
        SystemSoundCueCase stop;
    };

    constexpr AudioCueTheme(AudioCueThemeCase c = subtle) : RawValueEnum(c) {}

    SystemSoundCue defaultStartSound() const { return entry().start; }
    SystemSoundCue defaultStopSound() const { return entry().stop; }

    // The first theme (custom left out) whose pair is (start, stop); custom
    // when none is.
    static AudioCueTheme detectTheme(SystemSoundCue start, SystemSoundCue stop)
    {
        for (const Entry &e : kEntries) {
            if (e.value != custom && e.start == start && e.stop == stop)
                return e.value;
        }
        return custom;
    }

    static constexpr const std::array<Entry, 7> &entries() { return kEntries; }

private:
    using S = SystemSoundCueCase;
    static constexpr std::array<Entry, 7> kEntries{{
        {AudioCueThemeCase::subtle, "Subtle (Default)", S::tink, S::pop},
        {AudioCueThemeCase::chime, "Chime & Glass", S::ping, S::glass},
        {AudioCueThemeCase::crystal, "Crystal", S::glass, S::tink},
        {AudioCueThemeCase::softDrop, "Soft Drop", S::bottle, S::pop},
        {AudioCueThemeCase::sonar, "Sonar Radar", S::submarine, S::ping},
        {AudioCueThemeCase::playful, "Playful", S::hero, S::funk},
        {AudioCueThemeCase::custom, "Custom Sound...", S::tink, S::pop},
    }};
};
