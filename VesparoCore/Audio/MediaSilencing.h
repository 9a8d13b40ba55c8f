#pragma once

#include <QFuture>

// Silencing of other media while a take listens, as the dictation coordinator
// sees it. MediaPlaybackController is the real one; tests use a double.
// Callable from the main thread; the futures finish on the main thread.
class MediaSilencing {
public:
    virtual ~MediaSilencing() = default;

    // Pauses playing players and mutes the output; finishes once done (or
    // undone, when a restore or cancel came in between).
    virtual QFuture<void> silenceForDictation() = 0;
    // Gives back what the last silence changed. Returns at once.
    virtual void restoreAfterDictation() = 0;
    // Makes a silence still in flight stale, so it undoes itself.
    virtual void cancelPendingPause() = 0;
    // Never fails.
    virtual QFuture<bool> isMediaPlaying() = 0;
};
