#pragma once

// Qt Multimedia connects to the sound server once per process, with the
// environment of that moment, and keeps that connection. So only the first
// test of a process that plays through Qt can choose the server; later ones
// skip. CTest runs every test in a process of its own, so there all of them run.
inline bool claimQtSoundClient()
{
    static bool claimed = false;
    const bool first = !claimed;
    claimed = true;
    return first;
}

#define QUILVO_REQUIRE_OWN_QT_SOUND_CLIENT()                                                                         \
    do {                                                                                                             \
        if (!claimQtSoundClient())                                                                                   \
            GTEST_SKIP() << "Qt's sound client of this process was set up by an earlier test; run this test alone";  \
    } while (false)
