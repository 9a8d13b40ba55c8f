/*
 * Ties each way of using the dictation shortcut to a raw string, a label and a sentence of help in
 * one table, which detail() reads through the inherited entry().
 */
#pragma once

#include "Common/RawValueEnum.h"

#include <array>

// Whether the dictation shortcut is held while speaking or pressed to start and stop.
enum class DictationActivationModeCase { hold, toggle };

class DictationActivationMode : public RawValueEnum<DictationActivationMode, DictationActivationModeCase> {
public:
    using enum DictationActivationModeCase;

    struct Entry {
        DictationActivationModeCase value;
        const char *rawValue;
        const char *displayName;
        const char *detail;
    };

    // The default is toggle, although hold comes first in the enum and is therefore its zero
    // value.
    constexpr DictationActivationMode(DictationActivationModeCase c = toggle) : RawValueEnum(c) {}

    QString detail() const { return QString::fromUtf8(entry().detail); }

    static constexpr const std::array<Entry, 2> &entries() { return kEntries; }

private:
    // The size 2 is repeated in the return type of entries(), so a further mode changes both.
    static constexpr std::array<Entry, 2> kEntries{{
        {DictationActivationModeCase::hold, "hold", "Hold to talk", "Hold the shortcut while speaking; release to stop"},
        {DictationActivationModeCase::toggle, "toggle", "Press to toggle", "Press once to start, press again to stop"},
    }};
};
