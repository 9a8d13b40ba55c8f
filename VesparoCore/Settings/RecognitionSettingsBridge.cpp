/*
 * Answers its getters from four copied values guarded by one mutex, so readers do not go to
 * AppSettings themselves. Each of the four connected signals re-reads all the values, not just the
 * changed one, and one lock covers the whole update. A write goes to AppSettings first and then
 * comes back into the copy through refresh().
 */
#include "RecognitionSettingsBridge.h"

#include "Settings/AppSettings.h"

RecognitionSettingsBridge::RecognitionSettingsBridge(AppSettings &settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
    // Fills the copy at once, because no getter may depend on a change signal having arrived.
    refresh();
    connect(&settings, &AppSettings::selectedLanguageChanged, this, &RecognitionSettingsBridge::refresh);
    connect(&settings, &AppSettings::automaticOutputLanguageChanged, this, &RecognitionSettingsBridge::refresh);
    connect(&settings, &AppSettings::cleanupLevelChanged, this, &RecognitionSettingsBridge::refresh);
    connect(&settings, &AppSettings::selectedModelChanged, this, &RecognitionSettingsBridge::refresh);
}

void RecognitionSettingsBridge::refresh()
{
    std::lock_guard lock(m_lock);
    m_language = m_settings.selectedLanguage();
    m_outputLanguage = m_settings.automaticOutputLanguage();
    m_cleanupLevel = m_settings.cleanupLevel();
    m_model = m_settings.selectedModel();
}

SpeechLanguage RecognitionSettingsBridge::selectedLanguage() const
{
    std::lock_guard lock(m_lock);
    return m_language;
}

AutomaticOutputLanguage RecognitionSettingsBridge::automaticOutputLanguage() const
{
    std::lock_guard lock(m_lock);
    return m_outputLanguage;
}

TranscriptCleanupLevel RecognitionSettingsBridge::cleanupLevel() const
{
    std::lock_guard lock(m_lock);
    return m_cleanupLevel;
}

SpeechModel RecognitionSettingsBridge::selectedModel() const
{
    std::lock_guard lock(m_lock);
    return m_model;
}

void RecognitionSettingsBridge::setSelectedModel(SpeechModel model)
{
    // Called without m_lock held: a directly delivered change signal runs refresh() inside this
    // call, and std::mutex cannot be locked twice by one thread.
    m_settings.setSelectedModel(model);
    // The change signal refreshes the copy; this covers a signal that was not sent.
    refresh();
}
