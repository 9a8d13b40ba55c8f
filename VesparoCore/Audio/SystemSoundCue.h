#pragma once

#include "Settings/RawValueEnum.h"

#include <array>

// The named sounds usable as start and stop cues; the stored string is the sound's name.
enum class SystemSoundCueCase { tink, pop, ping, glass, bottle, submarine, hero, funk, morse, purr, basso, blow, frog, sosumi, none };

class SystemSoundCue : public RawValueEnum<SystemSoundCue, SystemSoundCueCase> {
public:
    using enum SystemSoundCueCase;

    constexpr SystemSoundCue(SystemSoundCueCase c = tink) : RawValueEnum(c) {}

    static constexpr const std::array<RawValueEntry<SystemSoundCueCase>, 15> &entries() { return kEntries; }

private:
    static constexpr std::array<RawValueEntry<SystemSoundCueCase>, 15> kEntries{{
        {SystemSoundCueCase::tink, "Tink", "Tink"},
        {SystemSoundCueCase::pop, "Pop", "Pop"},
        {SystemSoundCueCase::ping, "Ping", "Ping"},
        {SystemSoundCueCase::glass, "Glass", "Glass"},
        {SystemSoundCueCase::bottle, "Bottle", "Bottle"},
        {SystemSoundCueCase::submarine, "Submarine", "Submarine"},
        {SystemSoundCueCase::hero, "Hero", "Hero"},
        {SystemSoundCueCase::funk, "Funk", "Funk"},
        {SystemSoundCueCase::morse, "Morse", "Morse"},
        {SystemSoundCueCase::purr, "Purr", "Purr"},
        {SystemSoundCueCase::basso, "Basso", "Basso"},
        {SystemSoundCueCase::blow, "Blow", "Blow"},
        {SystemSoundCueCase::frog, "Frog", "Frog"},
        {SystemSoundCueCase::sosumi, "Sosumi", "Sosumi"},
        {SystemSoundCueCase::none, "None", "None"},
    }};
};
