#pragma once

#include "Platform/InMemoryPreferencesStore.h"
#include "Settings/AppSettings.h"
#include "Audio/AudioCuePlayer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

// Runs the event loop until `done()` holds or the time is up; whether it held.
template <typename Predicate>
bool waitUntil(Predicate done, int timeoutMs = 5000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Lets queued calls and finished background work land, and widgets given
// up with deleteLater go.
inline void settle(int ms = 30)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
}

// A cue player that plays nothing and remembers what it was asked to play.
class RecordingCuePlayer : public AudioCuePlayer {
public:
    struct Played {
        SystemSoundCue cue;
        float volume;
    };
    QList<Played> played;

protected:
    void playCue(SystemSoundCue cue, float volume) override { played.append({cue, volume}); }
};

// Settings in memory with a silent cue player.
class SettingsTest : public ::testing::Test {
protected:
    RecordingCuePlayer cues;
    InMemoryPreferencesStore store;
    AppSettings settings{store, &cues};
};
