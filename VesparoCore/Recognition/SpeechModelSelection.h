#pragma once

#include "Recognition/SpeechModel.h"

// Where the chosen model is read and, by the installer, changed. The settings
// object stands behind it in the application; tests use a plain value. The
// transcriber's model manager reads it from the transcription thread.
class SpeechModelSelection {
public:
    virtual ~SpeechModelSelection() = default;
    virtual SpeechModel selectedModel() const = 0;
    virtual void setSelectedModel(SpeechModel model) = 0;
};
