#include "SpeechWorker.h"

#include "DecoderParameters.h"
#include "LineReader.h"
#include "ReplyLine.h"
#include "RequestFailure.h"
#include "SpeechDecoder.h"
#include "WavReader.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <new>
#include <stdexcept>

#include <unistd.h>

using nlohmann::json;

namespace {

struct InvalidRequest : std::runtime_error {
    InvalidRequest() : std::runtime_error("invalid request") {}
};

// A member that is present must have the expected type; null counts as wrong.
const json *member(const json &request, const char *key)
{
    const auto it = request.find(key);
    return it == request.end() ? nullptr : &*it;
}

std::string stringMember(const json &request, const char *key, const char *fallback)
{
    const json *value = member(request, key);
    if (!value)
        return fallback;
    if (!value->is_string())
        throw InvalidRequest();
    return value->get<std::string>();
}

std::string requiredString(const json &request, const char *key)
{
    const json *value = member(request, key);
    if (!value || !value->is_string())
        throw InvalidRequest();
    return value->get<std::string>();
}

bool translateMember(const json &request)
{
    const json *value = member(request, "translate");
    if (!value)
        return false;
    if (!value->is_boolean())
        throw InvalidRequest();
    return value->get<bool>();
}

// Optional asks of a newer client; anything but true is no.
bool flagMember(const json &request, const char *key)
{
    const json *value = member(request, key);
    return value && value->is_boolean() && value->get<bool>();
}

int threadsMember(const json &request)
{
    const json *value = member(request, "threads");
    if (!value)
        return DecoderParameters::maxThreads;
    if (value->is_boolean())
        return DecoderParameters::clampThreads(value->get<bool>() ? 1 : 0);
    if (!value->is_number())
        throw InvalidRequest();
    return DecoderParameters::clampThreads(value->get<double>());
}

bool writeAll(int fd, const std::string &text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace

std::string SpeechWorker::answer(const std::string &line, std::string &requestId)
{
    requestId.clear();
    try {
        // The parser stops at a NUL byte as if input ended there and skips a
        // leading byte order mark; neither may pass as part of a JSON text.
        if (line.find('\0') != std::string::npos || line.rfind("\xEF\xBB\xBF", 0) == 0)
            throw InvalidRequest();
        const json request = json::parse(line);
        if (!request.is_object())
            throw InvalidRequest();
        requestId = requiredString(request, "id");
        const std::string audio = requiredString(request, "audio");

        const std::vector<float> samples = WavReader::read(audio);

        DecodingRequest decoding;
        decoding.language = stringMember(request, "language", "en");
        decoding.prompt = stringMember(request, "prompt", "");
        SpeechDecoder::checkLanguage(decoding.language);

        if (samples.empty() || !m_decoder.hasSpeech(samples))
            return ReplyLine::empty(requestId);

        decoding.translate = translateMember(request);
        decoding.threads = threadsMember(request);
        // A client that bounds the silence of a decode, not its length, asks
        // to hear that work goes on; one that does not would take a progress
        // line for the reply.
        SpeechDecoder::Progress progress;
        int lastPercent = -1;
        auto lastLine = std::chrono::steady_clock::now();
        if (m_outputFd >= 0 && flagMember(request, "progress")) {
            progress = [&](int percent) {
                const auto now = std::chrono::steady_clock::now();
                if (percent == lastPercent && now - lastLine < progressInterval)
                    return;
                lastPercent = percent;
                lastLine = now;
                // A reader that went away shows at the reply.
                writeAll(m_outputFd, ReplyLine::progress(requestId, percent));
            };
        }
        const auto decodeStart = std::chrono::steady_clock::now();
        const auto transcript = m_decoder.decode(samples, decoding, progress);
        const std::chrono::duration<double, std::milli> decoderTime = std::chrono::steady_clock::now() - decodeStart;
        if (!transcript)
            return ReplyLine::empty(requestId);
        return ReplyLine::transcript(requestId, transcript->language, transcript->text,
                                     flagMember(request, "timing") ? std::optional(decoderTime.count()) : std::nullopt);
    } catch (const RequestFailure &failure) {
        return ReplyLine::error(requestId, failure.reason() == FailureReason::outOfMemory);
    } catch (const std::bad_alloc &) {
        return ReplyLine::error(requestId, true);
    } catch (...) {
        return ReplyLine::error(requestId);
    }
}

int SpeechWorker::run(int inputFd, int outputFd)
{
    m_outputFd = outputFd;
    writeAll(outputFd, ReplyLine::ready());

    LineReader reader(inputFd);
    std::string line;
    std::string requestId;
    while (reader.next(line) == LineReader::Result::line) {
        const std::string reply = answer(line, requestId);
        // Stdout is unbuffered here: every reply is on its way once written.
        if (!writeAll(outputFd, reply))
            writeAll(outputFd, ReplyLine::error(requestId));
    }
    return 0;
}
