#include "ReplyLine.h"

#include <nlohmann/json.hpp>

namespace {

// nlohmann::json keeps object members in a std::map, so keys come out sorted
// by byte; dump() with default arguments is compact, writes UTF-8 unescaped
// and throws on invalid UTF-8.
std::string line(const nlohmann::json &object)
{
    return object.dump() + '\n';
}

} // namespace

std::string ReplyLine::ready()
{
    return line({{"ready", true}});
}

std::string ReplyLine::transcript(const std::string &id, const std::string &language, const std::string &text,
                                  std::optional<double> decoderMs)
{
    nlohmann::json reply{{"id", id}, {"language", language}, {"segments", nlohmann::json::array()}, {"text", text}};
    if (decoderMs)
        reply["decoderMs"] = *decoderMs;
    return line(reply);
}

std::string ReplyLine::empty(const std::string &id)
{
    return line({{"id", id}, {"text", ""}});
}

std::string ReplyLine::progress(const std::string &id, int percent)
{
    return line({{"id", id}, {"progress", percent}});
}

std::string ReplyLine::error(const std::string &id, bool outOfMemory)
{
    nlohmann::json reply{{"error", "speech_request_failed"}, {"id", id}};
    if (outOfMemory)
        reply["outOfMemory"] = true;
    return line(reply);
}
