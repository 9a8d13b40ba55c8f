#pragma once

#include "Platform/InMemoryPreferencesStore.h"
#include "Settings/AppSettings.h"
#include "Audio/AudioCuePlayer.h"

#include <QDate>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

#include <memory>
#include <ostream>

// A cue player that counts how often the settings configured it.
class RecordingCuePlayer : public AudioCuePlayer {
public:
    int configureCount = 0;
    QList<std::pair<SystemSoundCue, float>> played;

protected:
    void cuesConfigured() override { ++configureCount; }
    void playCue(SystemSoundCue cue, float volume) override { played.append({cue, volume}); }
};

// Settings over an in-memory store, a recording cue player and a fixed day.
struct SettingsHarness {
    InMemoryPreferencesStore store;
    RecordingCuePlayer player;
    QDate today{2026, 3, 14};
    std::unique_ptr<AppSettings> settings;

    AppSettings &load()
    {
        settings = std::make_unique<AppSettings>(store, &player, [this] { return today; });
        return *settings;
    }
};

// Counts the emissions of one signal.
struct SignalCounter {
    int n = 0;
    template <typename Signal>
    SignalCounter(const AppSettings *sender, Signal signal)
    {
        QObject::connect(sender, signal, [this] { ++n; });
    }
    int count() const { return n; }
};

// Readable failure messages for the string-backed enumerations.
template <typename T>
    requires requires(const T &t) { t.rawValue(); }
void PrintTo(const T &value, std::ostream *os)
{
    *os << value.rawValue().toStdString();
}

inline void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}
