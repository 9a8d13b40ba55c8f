#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// One short sentence about how a take sounded (loud or quiet, hesitant or
// quick), measured on this computer from the take's audio files.
class SpokenDelivery {
public:
    SpokenDelivery() = delete;

    // `wavFiles` are the take's recorder segments in take order: WAV, 16 kHz
    // mono 16-bit little-endian (the format chunk is not read). At most the
    // first 20 s of each file are analysed. Unreadable files are left out.
    // None when the take holds less than 0.7 s of voiced audio.
    //
    // Synchronous file reads on the caller's thread; never throws.
    static std::optional<QString> summary(const QStringList &wavFiles);
};
