#pragma once

#include <string>

// What one request asks of the decoder, with the defaults of an absent member.
struct DecodingRequest {
    std::string language = "en"; // a code the library knows, or "auto"
    std::string prompt;          // empty: no initial prompt
    bool translate = false;
    int threads = 6;             // already clamped to 1..6
};
