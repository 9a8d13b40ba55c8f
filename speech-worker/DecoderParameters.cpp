/*
 * Turns a request into the settings whisper.cpp decodes with, and supplies those of the earlier
 * speech check. The decoding settings start from the library's beam-search defaults, and the
 * fields set here override them.
 */
#include "DecoderParameters.h"

int DecoderParameters::clampThreads(double wanted)
{
    if (!(wanted >= minThreads)) // also catches NaN
        return minThreads;
    // Compared while still a double, since converting a value outside int's range is undefined.
    // 1e12 gives 6 here, and 3.9 falls through to become 3.
    if (wanted >= maxThreads)
        return maxThreads;
    return static_cast<int>(wanted);
}

whisper_full_params DecoderParameters::decoding(const DecodingRequest &request, const std::string &vadModelPath)
{
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
    params.n_threads = clampThreads(request.threads);
    // Only detected speech is translated; a named language is kept as spoken.
    params.translate = request.translate && request.language == "auto";
    params.no_context = true;
    // Nothing is printed: standard output carries only replies.
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    // The library takes a raw pointer, so this borrows the request's own buffer.
    params.initial_prompt = request.prompt.empty() ? nullptr : request.prompt.c_str();
    params.language = request.language.c_str();
    params.suppress_nst = true;
    params.temperature = 0.0f;
    // A step of 0 leaves a single pass at temperature 0. For "hi", a pass that misses the
    // thresholds below is retried at 0.2, 0.4 and so on up to 1.0.
    params.temperature_inc = request.language == "hi" ? 0.2f : 0.0f;
    params.entropy_thold = 2.4f;
    params.logprob_thold = -1.0f;
    params.no_speech_thold = 0.6f;
    params.beam_search.beam_size = beamSize;
    params.vad = true;
    params.vad_model_path = vadModelPath.c_str();
    params.vad_params.threshold = 0.55f;
    params.vad_params.min_speech_duration_ms = 280;
    params.vad_params.speech_pad_ms = 280;
    return params;
}

whisper_vad_params DecoderParameters::preCheck()
{
    whisper_vad_params params = whisper_vad_default_params();
    params.threshold = 0.5f;
    params.min_speech_duration_ms = 250;
    params.speech_pad_ms = 300;
    return params;
}
