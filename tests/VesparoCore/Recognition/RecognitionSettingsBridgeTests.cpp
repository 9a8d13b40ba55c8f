/*
 * Checks that a bridge built over the application settings carries values both ways. It starts out
 * with the values the settings hold, later changes to the settings show through it, also on a
 * second thread, and a model chosen on the bridge ends up in the settings.
 */
#include "Platform/InMemoryPreferencesStore.h"
#include "Settings/AppSettings.h"
#include "Settings/RecognitionSettingsBridge.h"

#include <gtest/gtest.h>

#include <thread>

TEST(RecognitionSettingsBridge, FollowsTheSettingsAndChangesTheModelThroughThem)
{
    InMemoryPreferencesStore store;
    AppSettings settings(store);
    RecognitionSettingsBridge bridge(settings);
    EXPECT_EQ(bridge.selectedModel(), SpeechModel::smallMultilingual);
    EXPECT_EQ(bridge.selectedLanguage(), settings.selectedLanguage());

    settings.setSelectedLanguage(SpeechLanguage::hinglish);
    settings.setAutomaticOutputLanguage(AutomaticOutputLanguage::spoken);
    settings.setCleanupLevel(TranscriptCleanupLevel::literal);
    // Read from another thread, as the transcriber does.
    SpeechLanguage language;
    AutomaticOutputLanguage output;
    TranscriptCleanupLevel cleanup;
    std::thread reader([&] {
        language = bridge.selectedLanguage();
        output = bridge.automaticOutputLanguage();
        cleanup = bridge.cleanupLevel();
    });
    // Joining orders the reader's writes before the checks below, so the three plain locals need
    // no lock or atomic.
    reader.join();
    EXPECT_EQ(language, SpeechLanguage::hinglish);
    EXPECT_EQ(output, AutomaticOutputLanguage::spoken);
    EXPECT_EQ(cleanup, TranscriptCleanupLevel::literal);

    bridge.setSelectedModel(SpeechModel::baseEnglish);
    EXPECT_EQ(settings.selectedModel(), SpeechModel::baseEnglish);
    EXPECT_EQ(bridge.selectedModel(), SpeechModel::baseEnglish);
}
