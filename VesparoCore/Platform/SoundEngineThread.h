#pragma once

#include <functional>

class QAudioDevice;
class QThread;

// The thread of Qt's sound engine. Qt 6.4 runs every PulseAudio stream
// through one engine (a connection to the sound server with a main loop of
// its own, apart from the one that lists the devices), made on the thread
// that first opens a stream and living there. When the connection fails, the
// engine tells the streams (on their own threads, so later) and at once
// frees its main loop on its thread; a stream that holds the loop's lock on
// another thread in that moment makes libpulse abort the program. It also
// connects again from its thread, which must therefore run for good.
//
// So the engine is made here, on a thread that never ends, and a stream that
// is open lives here too: the engine's notice reaches it directly, before
// the loop is freed, and nothing else here holds the lock meanwhile. Streams
// are opened elsewhere, as the server may hold an open for good.
class SoundEngineThread {
public:
    // Started on first use; never ends. Any thread.
    static QThread *thread();

    // Makes Qt's engine on the thread, through an open of `device` that
    // starts no stream, unless it is made; returns once it is (false when it
    // is not: a null device). Every thread that opens a stream calls it
    // before its first open. It waits as long as the server keeps Qt from
    // connecting (up to 30 s on a stopped server), so never on the main
    // thread; nor on the engine's thread.
    static bool makeEngine(const QAudioDevice &device);

    // For a stream on the thread that Qt stopped as its engine lost the
    // server. The engine tries to connect again 3 s later; when the server
    // is not back by then (its socket gone, as when nothing starts it on
    // demand), that try fails at once and Qt never tries again. So the
    // thread, unless the server is back shortly before that try, waits until
    // `answers` says it is (asked twice a second). On the engine's thread.
    static void holdEngineUntilServerAnswers(std::function<bool()> answers);
};
