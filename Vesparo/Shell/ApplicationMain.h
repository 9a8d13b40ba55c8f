#pragma once

#include <chrono>
#include <functional>
#include <optional>

class AppDelegate;

// The program: answers --version, hands a second start over to the running
// copy, or starts the application and runs it. Its end comes in a fixed
// order: the background jobs not begun are dropped (BackgroundWork::Quit),
// the delegate's shutdown, the output put back as media silencing found it,
// the background jobs under way ended, the shared objects, the application.
// A quit (SIGTERM, SIGINT, Quit, the session's end) that does not get
// through that order in time is ended by the shutdown watchdog.
class ApplicationMain {
public:
    struct Hooks {
        // After the launch sequence, before the event loop runs.
        std::function<void(AppDelegate &)> launched;
        // The shutdown watchdog's grace period instead of the build's own.
        std::optional<std::chrono::milliseconds> shutdownGrace;
    };

    static int run(int argc, char **argv, const Hooks &hooks = {});
};
