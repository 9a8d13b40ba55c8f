#pragma once

#include <chrono>
#include <string>

class SpeechDecoder;

// The request loop: one JSON request per input line, one reply line each,
// strictly in order. A failed request gets the error reply and the loop goes on.
class SpeechWorker {
public:
    // The least time between two progress lines of one request, unless the
    // decoder moved on to another stretch of audio.
    static constexpr std::chrono::milliseconds progressInterval{200};

    explicit SpeechWorker(SpeechDecoder &decoder) : m_decoder(decoder) {}

    // Writes the ready line, then serves requests until input ends, fails or
    // brings a line that is too long. Returns the exit status.
    int run(int inputFd, int outputFd);

    // The reply line for one request line. requestId receives the request's
    // "id" as soon as it has been read (empty before). A request with
    // "progress": true gets progress lines on the output of run() while it
    // is decoded, before this returns.
    std::string answer(const std::string &line, std::string &requestId);

private:
    SpeechDecoder &m_decoder;
    int m_outputFd = -1;
};
