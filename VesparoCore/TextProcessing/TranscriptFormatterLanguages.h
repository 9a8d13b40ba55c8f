#pragma once

#include "Common/SpeechLanguage.h"

// The language groups the cleanup stages choose their rules by.

// Automatic detection and English.
inline bool isEnglishGroup(SpeechLanguage language)
{
    return language == SpeechLanguage::automatic || language == SpeechLanguage::english;
}
