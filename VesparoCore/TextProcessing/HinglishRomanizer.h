#pragma once

#include <QString>

// Writes the Devanagari of a Hinglish transcript in the informal Latin
// spelling people type in chat («मैं ठीक हूँ» → «main theek hoon»). Text
// that holds no Devanagari passes through (in NFC).
//
// Static and pure; the lookup tables are built once, on first use from any
// thread, and only read afterwards, so it is safe on the transcription thread.
class HinglishRomanizer {
public:
    HinglishRomanizer() = delete;

    static QString romanize(const QString &text);
};
