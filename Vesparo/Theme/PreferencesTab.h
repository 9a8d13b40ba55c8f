#pragma once

#include "Common/RawValueEnum.h"

#include <array>

// The six tabs of the Preferences page, in the order of its tab bar. The
// titles are the tab bar's fixed texts, the same in every language.
enum class PreferencesTabCase { language, writing, rewrite, sound, appearance, shortcut };

class PreferencesTab : public RawValueEnum<PreferencesTab, PreferencesTabCase> {
public:
    using enum PreferencesTabCase;

    constexpr PreferencesTab(PreferencesTabCase c = language) : RawValueEnum(c) {}

    QString title() const { return displayName(); }

    static constexpr const std::array<RawValueEntry<PreferencesTabCase>, 6> &entries() { return kEntries; }

private:
    static constexpr std::array<RawValueEntry<PreferencesTabCase>, 6> kEntries{{
        {PreferencesTabCase::language, "language", "Language"},
        {PreferencesTabCase::writing, "writing", "Writing"},
        {PreferencesTabCase::rewrite, "rewrite", "Rewrite"},
        {PreferencesTabCase::sound, "sound", "Sound"},
        {PreferencesTabCase::appearance, "appearance", "Look"},
        {PreferencesTabCase::shortcut, "shortcut", "Shortcut"},
    }};
};
