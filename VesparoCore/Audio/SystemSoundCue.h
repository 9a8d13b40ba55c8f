#pragma once

#include "Common/RawValueEnum.h"

#include <array>

// The named sounds usable as start and stop cues; the stored string is the
// sound's name, the display name the label of the cue menus.
enum class SystemSoundCueCase { tink, pop, ping, glass, bottle, submarine, hero, funk, morse, purr, basso, blow, frog, sosumi, none };

class SystemSoundCue : public RawValueEnum<SystemSoundCue, SystemSoundCueCase> {
public:
    using enum SystemSoundCueCase;

    constexpr SystemSoundCue(SystemSoundCueCase c = tink) : RawValueEnum(c) {}

    // The silent choice: plays nothing and loads nothing.
    constexpr bool isMuted() const { return value() == none; }

    static constexpr const std::array<RawValueEntry<SystemSoundCueCase>, 15> &entries() { return kEntries; }

private:
    static constexpr std::array<RawValueEntry<SystemSoundCueCase>, 15> kEntries{{
        {SystemSoundCueCase::tink, "Tink", "Tink (Delicate Tap)"},
        {SystemSoundCueCase::pop, "Pop", "Pop (Subtle Click)"},
        {SystemSoundCueCase::ping, "Ping", "Ping (High Chime)"},
        {SystemSoundCueCase::glass, "Glass", "Glass (Crisp Ring)"},
        {SystemSoundCueCase::bottle, "Bottle", "Bottle (Cork Pop)"},
        {SystemSoundCueCase::submarine, "Submarine", "Submarine (Sonar Ping)"},
        {SystemSoundCueCase::hero, "Hero", "Hero (Triumph)"},
        {SystemSoundCueCase::funk, "Funk", "Funk (Percussion)"},
        {SystemSoundCueCase::morse, "Morse", "Morse (Digital Beep)"},
        {SystemSoundCueCase::purr, "Purr", "Purr (Gentle Hum)"},
        {SystemSoundCueCase::basso, "Basso", "Basso (Deep Resonance)"},
        {SystemSoundCueCase::blow, "Blow", "Blow (Soft Whoosh)"},
        {SystemSoundCueCase::frog, "Frog", "Frog (Ribbit)"},
        {SystemSoundCueCase::sosumi, "Sosumi", "Sosumi (Classic)"},
        {SystemSoundCueCase::none, "None", "None (Mute)"},
    }};
};
