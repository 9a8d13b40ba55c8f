#pragma once

#include <optional>
#include <string>

// The lines the worker writes: compact JSON objects with their keys in byte
// order and non-ASCII text as raw UTF-8, each ended by a line feed.
class ReplyLine {
public:
    static std::string ready();
    // Throws when text is not valid UTF-8. `decoderMs`, when given, adds the
    // decoder's time in milliseconds ("decoderMs") for latency traces.
    static std::string transcript(const std::string &id, const std::string &language, const std::string &text,
                                  std::optional<double> decoderMs = std::nullopt);
    static std::string empty(const std::string &id);
    // A sign of work on the request, how far through its audio (0 to 100);
    // sent only to a client that asked for it.
    static std::string progress(const std::string &id, int percent);
    // `outOfMemory` adds "outOfMemory": true, for a request that failed for
    // want of memory (a client that knows it then loads the model nowhere
    // else; others see the usual error).
    static std::string error(const std::string &id, bool outOfMemory = false);
};
