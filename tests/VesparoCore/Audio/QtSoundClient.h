#pragma once

// Qt Multimedia connects to the sound server once per process, with the
// environment of that moment, and keeps that connection. So only the first
// test of a process that plays through Qt can choose the server; later ones
// skip (fail under CI=true). The test command runs each of them in a process
// of its own (tests/CMakeLists.txt).
inline bool claimQtSoundClient()
{
    static bool claimed = false;
    const bool first = !claimed;
    claimed = true;
    return first;
}

#define QUILVO_REQUIRE_OWN_QT_SOUND_CLIENT()                                                                         \
    do {                                                                                                             \
        if (!claimQtSoundClient()) {                                                                                 \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                                                 \
                FAIL() << "Qt's sound client of this process was set up by an earlier test";                         \
            GTEST_SKIP() << "Qt's sound client of this process was set up by an earlier test; run this test alone";  \
        }                                                                                                            \
    } while (false)
