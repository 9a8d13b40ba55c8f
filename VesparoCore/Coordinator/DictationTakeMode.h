#pragma once

#include "Common/RawValueEnum.h"

#include <QStringList>

#include <array>

// What a take does with the speech: insert it, edit the selection with it,
// or translate it.
enum class DictationTakeModeCase { dictate, edit, translate };

class DictationTakeMode : public RawValueEnum<DictationTakeMode, DictationTakeModeCase> {
public:
    using enum DictationTakeModeCase;

    constexpr DictationTakeMode(DictationTakeModeCase c = dictate) : RawValueEnum(c) {}

    static constexpr const std::array<RawValueEntry<DictationTakeModeCase>, 3> &entries() { return kEntries; }

    // The spoken edit instructions the HUD suggests in edit mode.
    QStringList phrases() const
    {
        if (value() != edit)
            return {};
        return {QStringLiteral("Make this shorter"), QStringLiteral("Make this friendlier"),
                QStringLiteral("Fix grammar"), QStringLiteral("Turn this into a bulleted list")};
    }

private:
    static constexpr std::array<RawValueEntry<DictationTakeModeCase>, 3> kEntries{{
        {DictationTakeModeCase::dictate, "dictate", "Dictate"},
        {DictationTakeModeCase::edit, "edit", "Edit"},
        {DictationTakeModeCase::translate, "translate", "Translator"},
    }};
};
