#include "SpeechDecoder.h"
#include "SpeechWorker.h"
#include "WorkerExitStatus.h"

#include <whisper.h>

#include <csignal>
#include <cstdlib>

#include <unistd.h>

namespace {

void discardLibraryLog(ggml_log_level, const char *, void *)
{
}

} // namespace

int main(int argc, char **argv)
{
    // ggml starts a debugger against a process that aborts, to print its
    // stack, unless this is set; it reads it at the abort.
    ::setenv("GGML_NO_BACKTRACE", "1", 0);
    if (argc != 3)
        return WorkerExitStatus::usage;
    whisper_log_set(discardLibraryLog, nullptr);
    // A reader that went away must not kill the worker mid-request; the write
    // fails instead and the loop ends when input closes.
    std::signal(SIGPIPE, SIG_IGN);

    SpeechDecoder::LoadResult result = SpeechDecoder::LoadResult::loaded;
    const auto decoder = SpeechDecoder::load(argv[1], argv[2], result);
    switch (result) {
    case SpeechDecoder::LoadResult::loaded:
        break;
    case SpeechDecoder::LoadResult::speechModelFailed:
        return WorkerExitStatus::speechModelFailed;
    case SpeechDecoder::LoadResult::speechModelUnreadable:
        return WorkerExitStatus::speechModelUnreadable;
    case SpeechDecoder::LoadResult::vadModelFailed:
        return WorkerExitStatus::vadModelFailed;
    case SpeechDecoder::LoadResult::vadModelUnreadable:
        return WorkerExitStatus::vadModelUnreadable;
    case SpeechDecoder::LoadResult::outOfMemory:
        return WorkerExitStatus::outOfMemory;
    }
    if (!decoder)
        return WorkerExitStatus::vadModelFailed;

    SpeechWorker worker(*decoder);
    return worker.run(STDIN_FILENO, STDOUT_FILENO);
}
