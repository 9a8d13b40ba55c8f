#include "SpeechDecoder.h"
#include "SpeechWorker.h"

#include <whisper.h>

#include <csignal>

#include <unistd.h>

namespace {

void discardLibraryLog(ggml_log_level, const char *, void *)
{
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// whisper.cpp is built without frame pointers, so the quick stack walk ends
// at its first frame; the leak suppressions name its load functions, which
// only a whole stack shows.
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
#endif

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    whisper_log_set(discardLibraryLog, nullptr);
    // A reader that went away must not kill the worker mid-request; the write
    // fails instead and the loop ends when input closes.
    std::signal(SIGPIPE, SIG_IGN);

    SpeechDecoder::LoadResult result = SpeechDecoder::LoadResult::loaded;
    const auto decoder = SpeechDecoder::load(argv[1], argv[2], result);
    if (result == SpeechDecoder::LoadResult::speechModelFailed)
        return 3;
    if (result == SpeechDecoder::LoadResult::vadModelFailed || !decoder)
        return 4;

    SpeechWorker worker(*decoder);
    return worker.run(STDIN_FILENO, STDOUT_FILENO);
}
